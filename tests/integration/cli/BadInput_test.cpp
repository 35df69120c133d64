// Damaged and hostile input from every side the program reads: the settings
// file, the database file, settings values, the citation table and the
// exchange's answers. Each ends in a clear message (and a failing status
// where it ends the command), never in a crash, and what is stored stays.
#include "Sandbox.h"
#include "analysis/CitationIndex.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <tuple>

namespace harvolen::test {
namespace {

using nlohmann::json;

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// harvolen-cli with a settings file; standard input from the given text.
CliResult RunCli(const TempDir& dir, const std::string& ini, const std::string& args,
                 const std::string& input = "") {
    WriteFile(dir.File("cli.in"), input);
    const int rc = std::system((std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli --config " + ini +
                                " " + args + " < " + dir.File("cli.in") + " > " +
                                dir.File("cli.out") + " 2> " + dir.File("cli.err"))
                                   .c_str());
    CliResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
    r.out = ReadFile(dir.File("cli.out"));
    r.err = ReadFile(dir.File("cli.err"));
    return r;
}

// A crash of any kind: a signal, or a report of the address, leak or
// undefined-behaviour checks of a sanitizer build (which exit with 1 or 23).
void ExpectNoCrash(const CliResult& r) {
    EXPECT_LT(r.status, 3) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

std::string Garbage(size_t size) {
    std::mt19937 rng(1515);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(rng() & 0xff);
    }
    return bytes;
}

// The settings file of a TestDatabase without its [DB] section.
std::string WithoutDbSection(const std::string& ini) {
    return ini.substr(0, ini.find("[DB]"));
}

TEST(BadInput, DamagedSettingsFileGivesDefaultsAndAClearDatabaseMessage) {
    TestDatabase db;
    const std::string good = ReadFile(db.IniPath());
    struct Case {
        std::string name;
        std::string ini;
        bool opensDatabase;
        std::string maxExtLink;  // as "settings show" prints it
    };
    const std::vector<Case> cases = {
        {"binary garbage", Garbage(64 * 1024), false, "7"},
        {"a huge line", "[system]\nNote=" + std::string(16 << 20, 'x') + "\nMaxExtLink=9\n" + good,
         true, "9"},
        {"a huge line without its end", good + "[proxy]\nserver=" + std::string(4 << 20, '\xff'),
         true, "7"},
        {"no [DB] section", WithoutDbSection(good) + "MaxExtLink=0x10\n", false, "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ini = db.Dir().File("case.ini");
        WriteFile(ini, c.ini);

        const CliResult show = RunCli(db.Dir(), ini, "settings show");
        ExpectNoCrash(show);
        EXPECT_EQ(show.status, 0);
        EXPECT_NE(show.out.find("\nMaxExtLink=" + c.maxExtLink + "\n"), std::string::npos);

        const CliResult list = RunCli(db.Dir(), ini, "accounts list");
        ExpectNoCrash(list);
        if (c.opensDatabase) {
            EXPECT_EQ(list.status, 0) << list.err;
            EXPECT_EQ(list.out.rfind("ID\t", 0), 0u) << list.out;
        } else {
            // The default database name, which does not exist here, is named.
            EXPECT_EQ(list.status, 1);
            EXPECT_NE(list.err.find("sape.fdb"), std::string::npos) << list.err;
        }
        // Reading never rewrites the file.
        EXPECT_TRUE(ReadFile(ini) == c.ini);
    }
}

TEST(BadInput, FileThatIsNotADatabaseIsNamedAndLeftAsItWas) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"text", "this is not a database\n"},
        {"garbage", Garbage(256 * 1024)},
        // A page-sized header of zeros, as a file cut short while copied.
        {"zeros", std::string(16384, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(c.name + ".fdb");
        WriteFile(file, c.content);
        const std::string ini = dir.File("harvolen.ini");
        WriteFile(ini, "[DB]\nDBServer=" + file + "\nDBUser=SYSDBA\nDBPass=masterkey\n");
        const CliResult r = RunCli(dir, ini, "accounts list");
        ExpectNoCrash(r);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
        EXPECT_TRUE(ReadFile(file) == c.content);
    }
}

TEST(BadInput, ReadOnlyDatabaseListsButRefusesChangesWithAMessage) {
    TestDatabase db;
    WriteFile(db.Dir().File("insert.sql"),
              "INSERT INTO account (id, login, md5, f_full, f_seo, f_wm) "
              "VALUES (501, 'kept', 'D41D8CD98F00B204E9800998ECF8427E', 1, 1, 1); commit;\n");
    const std::string isql = "isql-fb -q -user SYSDBA -password masterkey -i " +
                             db.Dir().File("insert.sql") + " " + db.DbPath();
    ASSERT_EQ(std::system(isql.c_str()), 0) << isql;
    const std::string gfix = "gfix -mode read_only -user SYSDBA -password masterkey " + db.DbPath();
    ASSERT_EQ(std::system(gfix.c_str()), 0) << gfix;
    const CliResult before = RunCli(db.Dir(), db.IniPath(), "accounts list");
    ASSERT_EQ(before.status, 0) << before.err;
    ASSERT_NE(before.out.find("501\tkept\t"), std::string::npos) << before.out;

    for (const char* change : {"accounts role 501 seo off", "--yes accounts delete 501"}) {
        SCOPED_TRACE(change);
        const CliResult r = RunCli(db.Dir(), db.IniPath(), change);
        ExpectNoCrash(r);
        // The statement helpers' fixed line says that the change failed.
        EXPECT_NE(r.out.find("Сбой во время выполнения QueryCloseExecCommit"), std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(RunCli(db.Dir(), db.IniPath(), "accounts list").out, before.out);
    }
}

TEST(BadInput, OverflowingSettingValuesReadAsTheirDefaults) {
    TestDatabase db(
        "MaxExtLink=99999999999\nMinTextSize=-2147483649\nMinSitePages=0x1FFFFFFFF\n"
        "MaxNoResponce=2147483647\nMaxDelayIndex=-2147483648\nConnectTimeout=$FFFFFFFF\n"
        "CheckExtLink=18446744073709551616\n");
    const CliResult r = RunCli(db.Dir(), db.IniPath(), "settings show");
    ExpectNoCrash(r);
    ASSERT_EQ(r.status, 0) << r.err;
    // Out of 32 bits: the default. In range, however extreme: the value.
    for (const char* line :
         {"MaxExtLink=7\n", "MinTextSize=1000\n", "MinSitePages=2\n", "MaxNoResponce=2147483647\n",
          "MaxDelayIndex=-2147483648\n", "ConnectTimeout=-1\n", "CheckExtLink=0\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
    // The page check judges with the extreme limits and says what it found.
    WriteFile(db.Dir().File("page.html"), "<html><body><p>text</p></body></html>");
    const CliResult page =
        RunCli(db.Dir(), db.IniPath(),
               "page check --file " + db.Dir().File("page.html") + " donor.test/page.html");
    ExpectNoCrash(page);
    EXPECT_EQ(page.status, 0) << page.err;
}

TEST(BadInput, CitationTableWithBadLinesKeepsTheBuiltInTable) {
    TempDir dir;
    const std::string good = "0\t" + std::string(32, 'A') + "\n";
    struct Case {
        std::string name;
        std::string content;
        std::string message;  // part of the first line logged
    };
    const std::vector<Case> cases = {
        {"a value beyond every integer", good + "99999999999999999999999999\n", "строка 2"},
        {"a huge line", good + std::string(8 << 20, '7') + "\n", "строка 2"},
        {"a NUL inside a digest",
         "10\t" + std::string(16, 'B') + std::string(1, '\0') + std::string(15, 'B') + "\n",
         "строка 1"},
        {"binary garbage", Garbage(4096), "строка 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("cy_digests.txt");
        WriteFile(path, c.content);
        std::vector<std::string> messages;
        const CitationTable table = LoadCitationTable(path, messages);
        EXPECT_EQ(table.KnownCount(), CitationTable::BuiltIn().KnownCount());
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.front().find(c.message), std::string::npos) << messages.front();
        EXPECT_NE(messages.back().find("действует встроенная таблица ТИЦ"), std::string::npos);
        for (const std::string& m : messages) {
            EXPECT_LT(m.size(), 400u);
        }
    }
    // A folder where the file should be.
    std::filesystem::remove(dir.File("cy_digests.txt"));
    std::filesystem::create_directory(dir.File("cy_digests.txt"));
    std::vector<std::string> messages;
    const CitationTable table = LoadCitationTable(dir.File("cy_digests.txt"), messages);
    EXPECT_EQ(table.KnownCount(), CitationTable::BuiltIn().KnownCount());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Не удалось прочитать ", 0), 0u) << messages[0];
}

// An answer that is well-formed XML but no XML-RPC answer, as a proxy's or a
// maintenance page's XHTML would be.
const std::string kNotXmlRpc =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html><body><p>Service is down for "
    "maintenance</p></body></html>";

json Account(const json& faults) {
    return {{"accounts",
             json::array({{{"id", 501},
                           {"login", "user"},
                           {"password", "secret"},
                           {"full", true},
                           {"balance", 12.5},
                           {"sites", json::array({{{"id", 7}, {"url", "http://wm.test"}}})}}})},
            {"faults", faults}};
}

json NotXmlRpcFor(const std::string& method, int after) {
    return {{"method", method}, {"action", "malformed"}, {"body", kNotXmlRpc}, {"after", after}};
}

TEST(BadInput, ExchangeAnswerThatIsXmlButNotXmlRpcLosesNothing) {
    // The login itself: no account is stored.
    {
        sandbox::Sandbox exchange(Account(json::array({NotXmlRpcFor("sape.login", 0)})).dump());
        const int port = exchange.Start();
        TestDatabase db("[hosts]\nExchange=127.0.0.1:" + std::to_string(port));
        const CliResult add =
            RunCli(db.Dir(), db.IniPath(), "accounts add user --seo --wm", "secret\n");
        ExpectNoCrash(add);
        EXPECT_EQ(add.status, 1);
        EXPECT_EQ(add.out, "Ошибка авторизации или сервер SAPE недоступен!\n");
        EXPECT_EQ(RunCli(db.Dir(), db.IniPath(), "accounts list").out.find("501"),
                  std::string::npos);
    }
    // The webmaster sites and the balance, after one good answer each.
    sandbox::Sandbox exchange(Account(json::array({NotXmlRpcFor("sape.get_sites", 1),
                                                   NotXmlRpcFor("sape.get_balance", 1)}))
                                  .dump());
    const int port = exchange.Start();
    TestDatabase db("[hosts]\nExchange=127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(RunCli(db.Dir(), db.IniPath(), "accounts add user --seo --wm", "secret\n").status, 0);
    ASSERT_EQ(RunCli(db.Dir(), db.IniPath(), "wm import").status, 0);
    ASSERT_EQ(RunCli(db.Dir(), db.IniPath(), "accounts balance").status, 0);
    const std::string sites = RunCli(db.Dir(), db.IniPath(), "wm list").out;
    ASSERT_NE(sites.find("http://wm.test"), std::string::npos) << sites;

    const CliResult import = RunCli(db.Dir(), db.IniPath(), "wm import");
    ExpectNoCrash(import);
    EXPECT_FALSE(import.err.empty()) << import.out;
    EXPECT_EQ(RunCli(db.Dir(), db.IniPath(), "wm list").out, sites);
    // A balance that cannot be read is stored as -1, as the account list shows it.
    const CliResult balance = RunCli(db.Dir(), db.IniPath(), "accounts balance");
    ExpectNoCrash(balance);
    EXPECT_EQ(balance.status, 0);
    EXPECT_NE(balance.out.find("501\tuser\t(set)\t1\t1\t1\t-1\t"), std::string::npos)
        << balance.out;
    EXPECT_EQ(RunCli(db.Dir(), db.IniPath(), "wm list").out, sites);
}

}  // namespace
}  // namespace harvolen::test
