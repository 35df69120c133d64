/*
 * Checks the schema through the test database: the column defaults, the columns of the two views,
 * the inclusive new-price filter, harvolen-init's creation of the database and settings, and
 * harvolen-cli's settings display. The programs are run through std::system from the build's
 * binary folder, and their files are read back with ReadFile.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace harvolen::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(Schema, DefaultsFillWhatTheInsertsLeaveOut) {
    TestModule m;
    // Neither insert gives an id, ticold or indexold. The expected ids 1 and 2 and the zeros for
    // ticold and indexold come from the schema.
    m.Exec(
        "insert into sites (url, wave, ip, indexcurrent, ticcurrent) values ('a.test', 1, "
        "'1.2.3.4', 5, 6)");
    m.Exec(
        "insert into sites (url, wave, ip, indexcurrent, ticcurrent) values ('b.test', 1, "
        "'1.2.3.4', 5, 6)");
    EXPECT_EQ(m.Query("select id, ticold, indexold from sites order by id"),
              (Rows{{"1", "0", "0"}, {"2", "0", "0"}}));
    m.Exec("insert into seourl (id, project_id, url, name) values (1, 1, 'u', 'n')");
    EXPECT_EQ(m.Scalar("select id_status from seourl"), "1");
    // siteindex gets an id and a lastup, and pagesnoresp a checkdate. Each timestamp is checked to
    // fall within the last minute.
    m.Exec("insert into siteindex (url, indexed) values ('donor.test', 3)");
    m.Exec("insert into pagesnoresp (id) values (10)");
    EXPECT_EQ(m.Scalar("select count(*) from siteindex where id is not null and "
                       "lastup > dateadd(-1 minute to current_timestamp)"),
              "1");
    EXPECT_EQ(m.Scalar("select count(*) from pagesnoresp where "
                       "checkdate > dateadd(-1 minute to current_timestamp)"),
              "1");
}

TEST(Schema, ViewsReturnTheirListedColumns) {
    TestModule m;
    m.Exec(
        "insert into account (id, login, md5, f_full, f_seo, f_wm) values (1, 'seo', 'X', 1, 1, "
        "1)");
    m.Exec(
        "insert into siteswm (id, id_account, url, cy, pr, status, in_yaca, in_dmoz, "
        "nof_yandex, nof_google, amount_today, amount_yesterday) "
        "values (5, 1, 'wm.test', '10', '2', 'OK', 1, 0, '100', '200', 1.5, 2.25)");
    m.Exec("insert into seoproject (id, id_account, name) values (7, 1, 'Проект')");
    m.Exec(
        "insert into seourl (id, project_id, url, name, amount_today, amount_yesterday, "
        "amount_total) "
        "values (9, 7, 'http://my.test/', 'Главная', 1, 2, 3)");
    // Each listed column must exist in the view, since FieldIndex is negative for a name it lacks.
    auto wm = m.dm->NewDataset("Select * from GET_SITESWM");
    ASSERT_FALSE(m.dm->QueryCloseOpen(wm, ""));
    for (const char* c : {"LOGIN", "URL", "AMOUNT_TODAY", "AMOUNT_YESTERDAY", "CY", "PR", "STATUS",
                          "IN_YACA", "IN_DMOZ", "NOF_YANDEX", "NOF_GOOGLE"}) {
        EXPECT_GE(wm->FieldIndex(c), 0) << c;
    }
    EXPECT_EQ(wm->AsText("LOGIN"), "seo");
    EXPECT_EQ(wm->AsText("AMOUNT_YESTERDAY"), "2.25");

    auto seo = m.dm->NewDataset("SELECT * FROM SEOURLS");
    ASSERT_FALSE(m.dm->QueryCloseOpen(seo, ""));
    for (const char* c : {"ID", "URL", "NAME", "NAME1", "LOGIN", "AMOUNT_TODAY", "AMOUNT_YESTERDAY",
                          "AMOUNT_TOTAL", "ID_STATUS"}) {
        EXPECT_GE(seo->FieldIndex(c), 0) << c;
    }
    // In SEOURLS, NAME1 carries the project's name and NAME the url's own name.
    EXPECT_EQ(seo->AsText("NAME1"), "Проект");
    EXPECT_EQ(seo->AsText("NAME"), "Главная");
    EXPECT_EQ(seo->AsInt("ID_STATUS"), 1);

    // COLOR is f_seo + 2 × f_wm = 1 + 2 × 1 = 3.
    auto acc = m.dm->NewDataset("Select ACCOUNT.*, (f_seo + 2 * f_wm) as color  from ACCOUNT");
    ASSERT_FALSE(m.dm->QueryCloseOpen(acc, ""));
    EXPECT_EQ(acc->AsInt("COLOR"), 3);
}

TEST(Schema, NewPriceThresholdIsInclusive) {
    TestModule m;
    m.Exec(
        "insert into SEONEWLINK (id, \"DATE\", price, date_price_changed, price_new) "
        "values (1, '2009-12-31', '2', '2009-12-31', '1.5')");
    m.Exec(
        "insert into SEONEWLINK (id, \"DATE\", price, date_price_changed, price_new) "
        "values (2, '2009-12-31', '2', '2009-12-31', '1.51')");
    // A price_new of 1.5 passes the <= 1.5 filter and 1.51 does not, so only row 1 is returned.
    EXPECT_EQ(m.Query("Select id from SEONEWLINK where price_new<=1.5"), (Rows{{"1"}}));
}

TEST(HarvolenInit, CreatesDatabaseAndSettingsAndRefusesToOverwrite) {
    TempDir dir;
    const std::string init = std::string(HARVOLEN_BIN_DIR) + "/harvolen-init";
    const std::string cmd =
        init + " --config-dir " + dir.File("cfg") + " --set system.MinDelay=0 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string ini = ReadFile(dir.File("cfg/harvolen.ini"));
    EXPECT_NE(ini.find("DBServer=" + dir.File("cfg/sape.fdb")), std::string::npos) << ini;
    EXPECT_NE(ini.find("MinDelay=0"), std::string::npos);

    // isql-fb sees the ten tables and the two views.
    const std::string isql =
        "echo \"select count(*) from rdb\\$relations where rdb\\$system_flag = 0 "
        "and rdb\\$view_blr is null; select count(*) from rdb\\$relations "
        "where rdb\\$view_blr is not null;\" | isql-fb -q -user SYSDBA " +
        dir.File("cfg/sape.fdb") + " > " + dir.File("out.txt") + " 2>&1";
    ASSERT_EQ(std::system(isql.c_str()), 0);
    const std::string out = ReadFile(dir.File("out.txt"));
    // The leading spaces match isql's right-aligned count column, so "10" inside another number
    // cannot match.
    EXPECT_NE(out.find("                   10"), std::string::npos) << out;
    EXPECT_NE(out.find("                    2"), std::string::npos) << out;

    // A second run changes nothing and says so.
    const std::string before = ReadFile(dir.File("cfg/harvolen.ini"));
    // A second run on the same folder exits non-zero and leaves the settings text unchanged.
    EXPECT_NE(std::system((init + " --config-dir " + dir.File("cfg") + " 2>/dev/null").c_str()), 0);
    EXPECT_EQ(ReadFile(dir.File("cfg/harvolen.ini")), before);
    WriteFile(dir.File("other/harvolen.ini.keep"), "");
    // Pointing --db at the database the first run created also fails, and no settings file appears
    // in the other folder.
    EXPECT_NE(std::system((init + " --config-dir " + dir.File("other") + " --db " +
                           dir.File("cfg/sape.fdb") + " 2>/dev/null")
                              .c_str()),
              0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("other/harvolen.ini")));
}

TEST(HarvolenCli, SettingsShowHidesPasswordsAndMissingFileEndsWithItsMessage) {
    TestDatabase db("[proxy]\npass=secret\n");
    const std::string cli = std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli";
    TempDir out;
    ASSERT_EQ(
        std::system(
            (cli + " --config " + db.IniPath() + " settings show > " + out.File("o.txt")).c_str()),
        0);
    const std::string shown = ReadFile(out.File("o.txt"));
    // Both passwords show only as "(set)", and neither password's text appears anywhere in the
    // output.
    EXPECT_NE(shown.find("ProxyPass=(set)\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("DBPass=(set)\n"), std::string::npos);
    EXPECT_EQ(shown.find("secret"), std::string::npos);
    EXPECT_EQ(shown.find("masterkey"), std::string::npos);
    // ConnectTimeout shows its default of 30000 although the test settings do not set it.
    EXPECT_NE(shown.find("ConnectTimeout=30000\n"), std::string::npos);

    const int rc = std::system(
        (cli + " --config " + out.File("none.ini") + " settings show 2> " + out.File("e.txt"))
            .c_str());
    // A settings path that does not exist exits with 1 and writes only the missing-settings
    // message to standard error.
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    EXPECT_EQ(ReadFile(out.File("e.txt")),
              "Инициализационный файл отсутсвует! Обратитесь в службу технической поддержки.\n");
    // An unknown command exits with 2.
    EXPECT_EQ(WEXITSTATUS(std::system(
                  (cli + " --config " + db.IniPath() + " no such 2>/dev/null").c_str())),
              2);
}

}  // namespace
}  // namespace harvolen::test
