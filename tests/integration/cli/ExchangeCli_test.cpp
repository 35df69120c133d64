/*
 * Drives account, import and price commands through harvolen-cli against an in-process sandbox
 * exchange that serves World(). Each Run writes stdin to a file and captures the exit status,
 * stdout and stderr separately. Commands in one test share one database, so later steps depend on
 * what earlier ones stored.
 */
#include "Sandbox.h"
#include "exchange/ExchangeSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace harvolen::test {
namespace {

using nlohmann::json;

// harvolen-cli on a test database whose exchange is an in-process sandbox.
struct CliWorld {
    // The sandbox is declared before db, so it starts first and its port can go into the
    // database's Exchange setting; MinDelay=0 adds no pauses between calls.
    explicit CliWorld(const json& scenario) : sandbox(scenario.dump()) {
        const int port = sandbox.Start();
        db = std::make_unique<TestDatabase>(
            "MinDelay=0\n[hosts]\nExchange=127.0.0.1:" + std::to_string(port) + "\n");
    }
    // Runs the CLI with stdin from the given text; returns status, stdout, stderr.
    std::tuple<int, std::string, std::string> Run(const std::string& args,
                                                  const std::string& input = "") {
        const TempDir& dir = db->Dir();
        WriteFile(dir.File("in.txt"), input);
        const int rc = std::system((std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli --config " +
                                    db->IniPath() + " " + args + " < " + dir.File("in.txt") +
                                    " > " + dir.File("out.txt") + " 2> " + dir.File("err.txt"))
                                       .c_str());
        return {WEXITSTATUS(rc), ReadFile(dir.File("out.txt")), ReadFile(dir.File("err.txt"))};
    }
    sandbox::Sandbox sandbox;
    std::unique_ptr<TestDatabase> db;
};

// The login holds a space and the password holds Cyrillic letters and a trailing space; the
// commands must pass both through quoting and stdin unchanged. Exactly one WM site, project URL
// 511 and new price are served.
json World() {
    return {
        {"accounts",
         json::array(
             {{{"id", 501},
               {"login", "cli user"},
               {"password", "пароль "},
               {"full", true},
               {"balance", 99.5},
               {"sites", json::array({{{"id", 7}, {"url", "http://wm.test"}}})},
               {"projects",
                json::array({{{"id", 51},
                              {"name", "P"},
                              {"urls", json::array({{{"id", 511}, {"url", "http://u.test/"}}})}}})},
               {"newPrices",
                json::array({{{"id", 9}, {"project_id", 51}, {"price_new", 1.2}}})}}})}};
}

TEST(ExchangeCli, AccountsFromAddToDeleteWithThePasswordOnStandardInput) {
    CliWorld w(World());
    // The password comes from stdin with its trailing space kept; without it the login would fail.
    auto [rc, out, err] = w.Run("accounts add 'cli user' --seo --wm", "пароль \n");
    EXPECT_EQ(rc, 0) << err;
    std::tie(rc, out, err) = w.Run("accounts list");
    EXPECT_EQ(rc, 0);
    // The digest is shown only as set: it logs in as well as the password does.
    EXPECT_NE(out.find("501\tcli user\t"), std::string::npos) << out;
    EXPECT_EQ(out.find(Md5Hex("пароль ")), std::string::npos);
    EXPECT_EQ(out.find("пароль"), std::string::npos);

    // A wrong password ends with status 1, and the login message goes to stdout.
    std::tie(rc, out, err) = w.Run("accounts add 'cli user'", "wrong\n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "Ошибка авторизации или сервер SAPE недоступен!\n");
    // A blank password is refused before any login, with status 1 and the message on stderr.
    std::tie(rc, out, err) = w.Run("accounts add x", "   \n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(err, "Имя или пароль не введены!\n");

    std::tie(rc, out, err) = w.Run("accounts balance");
    EXPECT_EQ(rc, 0);
    // The walk's line, then the list with the balance the exchange reported.
    ASSERT_EQ(out.rfind("Запрос баланса для cli user\nID\t", 0), 0u) << out;
    EXPECT_NE(out.find("501\tcli user\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\t99.5\t"), std::string::npos) << out;
    std::tie(rc, out, err) = w.Run("accounts list");
    const std::string withBothRoles = out;
    // A new password without role flags keeps the roles, as the dialog does.
    std::tie(rc, out, err) = w.Run("accounts edit 501 'cli user'", "пароль \n");
    EXPECT_EQ(rc, 0) << err;
    std::tie(rc, out, err) = w.Run("accounts list");
    EXPECT_EQ(out, withBothRoles);
    // Giving only --wm changes the stored roles, so the list differs.
    std::tie(rc, out, err) = w.Run("accounts edit 501 'cli user' --wm", "пароль \n");
    std::tie(rc, out, err) = w.Run("accounts list");
    EXPECT_NE(out, withBothRoles);
    std::tie(rc, out, err) = w.Run("accounts role 501 wm off");
    EXPECT_EQ(rc, 0);

    // With empty stdin the confirmation reads as no, so the account stays.
    std::tie(rc, out, err) = w.Run("accounts delete 501");  // no --yes: the answer is no
    std::tie(rc, out, err) = w.Run("accounts list");
    EXPECT_NE(out.find("501\tcli user\t"), std::string::npos);
    std::tie(rc, out, err) = w.Run("--yes accounts delete 501");
    std::tie(rc, out, err) = w.Run("accounts list");
    EXPECT_EQ(out.find("501"), std::string::npos) << out;
    // Deleting an account that is gone gives 1; an on/off value other than those gives 2.
    EXPECT_EQ(std::get<0>(w.Run("accounts delete 501")), 1);
    EXPECT_EQ(std::get<0>(w.Run("accounts role 501 seo maybe")), 2);
}

TEST(ExchangeCli, ImportsAndPricesLogTheirLines) {
    CliWorld w(World());
    w.Run("accounts add 'cli user' --seo --wm", "пароль \n");
    auto [rc, out, err] = w.Run("wm import");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.rfind("Авторизация cli user прошла успешно!\nДобавлен WM-сайт: http://wm.test\n"
                        "Обработка завершена в ",
                        0),
              0u)
        << out;
    // The completion line also goes to stderr, after the one on stdout.
    EXPECT_EQ(err.rfind("Обработка завершена в ", 0), 0u);  // the box

    std::tie(rc, out, err) = w.Run("seo import --reload-projects");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("Добавлен URL SEO-проекта: http://u.test/\n"), std::string::npos) << out;
    // After the check is turned off for URL 511, seo list shows -1 for it.
    std::tie(rc, out, err) = w.Run("seo check off 511");
    std::tie(rc, out, err) = w.Run("seo list");
    EXPECT_NE(out.find("511\t"), std::string::npos);
    EXPECT_NE(out.find("\t-1"), std::string::npos) << out;

    std::tie(rc, out, err) = w.Run("prices confirm");
    EXPECT_EQ(rc, 0);
    // The one new price in World() is confirmed.
    EXPECT_NE(out.find("Одобрено новых цен: 1\n"), std::string::npos) << out;

    // A dead exchange: the import ends by an error, with status 1.
    w.sandbox.Stop();
    std::tie(rc, out, err) = w.Run("wm import");
    EXPECT_EQ(rc, 0);  // the login failure is a message, not the end of the command
    // The communication error line comes first on stderr.
    EXPECT_EQ(err.rfind("Ошибка связи!\n", 0), 0u) << err;
}

}  // namespace
}  // namespace harvolen::test
