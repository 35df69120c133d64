/*
 * Runs harvolen-cli "links send" through the shell against a sandboxed exchange, with standard
 * output and standard error captured in separate files. LinksWorld stores two accounts, one with
 * f_full set and one without, and five cached seolink rows with different id_status values, then
 * the tests compare the printed lines, the seolink ids that remain and the decisions the sandbox
 * recorded. Stopping the sandbox first turns the same setup into a connection failure.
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

// Builds one scenario account with one project and one URL, both reusing the account id, and count
// placements with consecutive ids from first: Account(602, "dry", false, 7001, 2) gives placements
// 7001 and 7002 on pages /7001 and /7002.
json Account(int64_t id, const std::string& login, bool full, int64_t first, int count) {
    json placements = json::array();
    for (int i = 0; i < count; ++i) {
        placements.push_back({{"id", first + i},
                              {"site_url", "http://donor.test"},
                              {"page_uri", "/" + std::to_string(first + i)}});
    }
    return {{"id", id},
            {"login", login},
            {"password", "pw"},
            {"full", full},
            {"projects", json::array({{{"id", id},
                                       {"name", "P"},
                                       {"urls", json::array({{{"id", id},
                                                              {"url", "http://shop.test/"},
                                                              {"placements", placements}}})}}})}};
}

// harvolen-cli on a database with two optimizer accounts whose decisions an
// earlier run left behind.
struct LinksWorld {
    LinksWorld()
        : sandbox(json{{"accounts", json::array({Account(601, "full", true, 6001, 3),
                                                 Account(602, "dry", false, 7001, 2)})}}
                      .dump()) {
        const int port = sandbox.Start();
        db = std::make_unique<TestDatabase>(
            "MinDelay=0\n[hosts]\nExchange=127.0.0.1:" + std::to_string(port) + "\n");
        // ui and pacing are declared after db but are already constructed when the body runs, so
        // the data module may use them here.
        Tdm dm(ui, db->IniPath(), pacing);
        EXPECT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::Ok);
        const auto exec = [&dm](const std::string& sql) {
            auto st = dm.NewStatement();
            // A false return from QueryCloseExecCommit is treated as success.
            EXPECT_FALSE(dm.QueryCloseExecCommit(st, sql)) << sql;
        };
        exec("insert into account (id, login, md5, f_full, f_seo, f_wm) values (601, 'full', '" +
             Md5Hex("pw") + "', 1, 1, 0)");
        exec("insert into account (id, login, md5, f_full, f_seo, f_wm) values (602, 'dry', '" +
             Md5Hex("pw") + "', 0, 1, 0)");
        const auto cache = [&exec](int64_t id, int64_t account, int status) {
            exec(
                "insert into seolink (id, account_id, site_url, page_uri, status, id_status) "
                "values (" +
                std::to_string(id) + ", " + std::to_string(account) + ", 'http://donor.test', '/" +
                std::to_string(id) + "', 'WAIT_SEO', " + std::to_string(status) + ")");
        };
        cache(6001, 601, -9);
        cache(6002, 601, 3);
        cache(6003, 601, 1);  // not decided yet: stays
        cache(7001, 602, -9);
        cache(7002, 602, 3);
    }

    std::tuple<int, std::string, std::string> Run(const std::string& args) {
        const TempDir& dir = db->Dir();
        const int rc = std::system((std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli --config " +
                                    db->IniPath() + " " + args + " < /dev/null > " +
                                    dir.File("out.txt") + " 2> " + dir.File("err.txt"))
                                       .c_str());
        // std::system returns a wait status; WEXITSTATUS extracts the exit code. args is pasted
        // unquoted, so the shell splits it into words, and stdin from /dev/null keeps the CLI from
        // waiting on the terminal.
        return {WEXITSTATUS(rc), ReadFile(dir.File("out.txt")), ReadFile(dir.File("err.txt"))};
    }

    // Returns the seolink ids in id order, each followed by a blank, e.g. "6003 " when only that
    // row is left.
    std::string Remaining() {
        Tdm dm(ui, db->IniPath(), pacing);
        EXPECT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::Ok);
        auto ds = dm.NewDataset("select id from seolink order by id");
        EXPECT_FALSE(dm.QueryCloseOpen(ds, ""));
        std::string ids;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            ids += ds->AsText("ID") + " ";
        }
        return ids;
    }

    sandbox::Sandbox sandbox;
    std::unique_ptr<TestDatabase> db;
    RecordingUi ui;
    RecordingPacing pacing;
};

TEST(LinksCli, SendDeliversTheDecidedRowsOfEveryOptimizerAccount) {
    LinksWorld w;
    auto [rc, out, err] = w.Run("links send");
    EXPECT_EQ(rc, 0) << err;
    // Only the full account's lines report what the exchange deleted and approved; the dry
    // account's rows still leave the cache, but the exchange gets no call for them.
    EXPECT_EQ(out,
              "Авторизация full прошла успешно!\n"
              "Sape сообщил, что удалил 1 ссылок из 1\n"
              "После проверки удалено из кеша 1 BAD-ссылок.\n"
              "Sape сообщил, что одобрил 1 ссылок.\n"
              "После проверки удалено из кеша 1 ОК-ссылок.\n"
              "Сеанс отправки данных в SAPE завершен.\n"
              "Авторизация dry прошла успешно!\n"
              "После проверки удалено из кеша 1 BAD-ссылок.\n"
              "После проверки удалено из кеша 1 ОК-ссылок.\n"
              "Сеанс отправки данных в SAPE завершен.\n");
    EXPECT_EQ(w.Remaining(), "6003 ");
    const json decisions = w.sandbox.State()["decisions"];
    // Exactly two decisions reach the exchange, in this order: 6001 as a delete and 6002 as an
    // accept; 6003 stays in the cache.
    ASSERT_EQ(decisions.size(), 2u);
    EXPECT_EQ(decisions[0]["id"], 6001);
    EXPECT_EQ(decisions[0]["kind"], "delete");
    EXPECT_EQ(decisions[1]["id"], 6002);
    EXPECT_EQ(decisions[1]["kind"], "accept");
}

TEST(LinksCli, AnExchangeThatFailsLeavesTheRowsAndEndsWithStatusOne) {
    LinksWorld w;
    // With the sandbox stopped, every connection fails: the error text appears twice on standard
    // error, nothing goes to standard output, and all five cache rows remain.
    w.sandbox.Stop();
    auto [rc, out, err] = w.Run("links send");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Ошибка связи!\nОшибка связи!\n");
    EXPECT_EQ(w.Remaining(), "6001 6002 6003 7001 7002 ");
}

TEST(LinksCli, SendTakesNoArguments) {
    LinksWorld w;
    // An extra word after "links send" is a usage error with status 2, and the message names the
    // command.
    auto [rc, out, err] = w.Run("links send now");
    EXPECT_EQ(rc, 2);
    EXPECT_NE(err.find("links send"), std::string::npos) << err;
}

}  // namespace
}  // namespace harvolen::test
