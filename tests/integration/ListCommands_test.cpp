/*
 * Runs harvolen-cli's list commands against a seeded embedded database and compares their
 * tab-separated output with fixed text. It also checks the exit statuses for bad usage and for a
 * missing database. A last test drives MainDatasets directly to show that a dataset destroyed by a
 * failed open is rebuilt with its initial SQL on the next reload. The fixture seeds rows, then
 * destroys the data module so that only the spawned program has the file open.
 */
#include "app/MainDatasets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

namespace harvolen::test {
namespace {

// Runs harvolen-cli with the test database; its standard output, or the
// exit status in status.
std::string Cli(const TestModule& m, const std::string& args, int& status) {
    // The output files live in a temporary folder, so standard output is read before the function
    // returns.
    TempDir out;
    const std::string cmd = std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli --config " +
                            m.db.IniPath() + " " + args + " > " + out.File("o.txt") + " 2> " +
                            out.File("e.txt");
    // WEXITSTATUS pulls the program's own exit code out of the status that system returns.
    status = WEXITSTATUS(std::system(cmd.c_str()));
    return ReadFile(out.File("o.txt"));
}

class CliLists : public ::testing::Test {
protected:
    void SetUp() override {
        // COLOR is f_seo + 2 × f_wm, so account 101 gives 1 + 0 = 1 and account 102 gives 0 + 2 =
        // 2, as the expected rows show.
        m.Exec(
            "insert into account (id, login, md5, f_full, f_seo, f_wm, balance) values "
            "(101, 'optimizer', 'ABCDEF', 1, 1, 0, 1520.5)");
        // The tab inside this login is printed as a space, so it cannot split the row into an
        // extra column.
        m.Exec(
            "insert into account (id, login, md5, f_full, f_seo, f_wm) values "
            "(102, 'веб\tмастер', '', 0, 0, 1)");
        m.Exec(
            "insert into sites (url, ip, wave, ticcurrent, ticold, indexcurrent, indexold) "
            "values ('donor.test', '192.0.2.1', 5, 10, 9, 120, 100)");
        m.Exec(
            "insert into siteswm (id, id_account, url, amount_today, in_yaca) values "
            "(501, 102, 'http://a.test', 12.5, 1)");
        m.Exec("insert into seoproject (id, id_account, name) values (7001, 101, 'Окна')");
        m.Exec(
            "insert into seourl (id, project_id, url, name, amount_today, id_status) values "
            "(90001, 7001, 'http://o.test/', 'o.test/', 7.5, -1)");
        // The programs open the embedded database on their own.
        m.dm->DataModuleDestroy();
    }
    TestModule m;
};

TEST_F(CliLists, PrintTheWindowsDatasetsAsTabSeparatedRows) {
    struct Case {
        const char* args;
        std::string expected;
    };
    // Null columns print as empty fields. MD5 prints as "(set)" or "(empty)" instead of its value.
    // The sites id is 1 because the schema assigns it.
    const Case cases[] = {
        {"accounts list",
         "ID\tLOGIN\tMD5\tF_FULL\tF_SEO\tF_WM\tBALANCE\tCOLOR\n"
         "101\toptimizer\t(set)\t1\t1\t0\t1520.5\t1\n"
         "102\tвеб мастер\t(empty)\t0\t0\t1\t\t2\n"},
        {"sites list",
         "ID\tURL\tIP\tWAVE\tTICCURRENT\tTICOLD\tINDEXCURRENT\tINDEXOLD\n"
         "1\tdonor.test\t192.0.2.1\t5\t10\t9\t120\t100\n"},
        {"wm list",
         "LOGIN\tID\tID_ACCOUNT\tURL\tAMOUNT_TODAY\tAMOUNT_YESTERDAY\tAMOUNT_TOTAL\tCY\tPR\tSTATUS"
         "\tIN_YACA\tIN_DMOZ\tNOF_YANDEX\tNOF_GOOGLE\n"
         "веб мастер\t501\t102\thttp://a.test\t12.5\t\t\t\t\t\t1\t\t\t\n"},
        {"seo list",
         "ID\tURL\tNAME\tNAME1\tLOGIN\tPROJECT_ID\tID_ACCOUNT\tAMOUNT_TODAY\tAMOUNT_YESTERDAY"
         "\tAMOUNT_TOTAL\tID_STATUS\n"
         "90001\thttp://o.test/\to.test/\tОкна\toptimizer\t7001\t101\t7.5\t\t\t-1\n"},
    };
    for (const Case& c : cases) {
        int status = -1;
        EXPECT_EQ(Cli(m, c.args, status), c.expected) << c.args;
        EXPECT_EQ(status, 0) << c.args;
    }
}

TEST_F(CliLists, ExtraArgumentsAreBadUsageAndAMissingDatabaseFails) {
    int status = -1;
    // An extra word after the command is bad usage, which exits with 2.
    Cli(m, "accounts list now", status);
    EXPECT_EQ(status, 2);

    // The settings now point at a database file that does not exist. The command prints nothing
    // and exits with 1.
    WriteFile(m.db.IniPath(), "[DB]\nDBServer=" + m.db.Dir().File("missing.fdb") + "\n");
    EXPECT_EQ(Cli(m, "sites list", status), "");
    EXPECT_EQ(status, 1);
}

// The window and the CLI read the same datasets; a failure destroys one, and
// the next reload makes it again with its initial text.
TEST(MainDatasets, ReloadRecreatesADestroyedDataset) {
    TestModule m;
    m.Exec("insert into account (id, login) values (1, 'a')");
    MainDatasets datasets(*m.dm);
    // acc refers to the handle stored inside datasets, so the helper nulling it below empties
    // MainDatasets' own slot.
    std::unique_ptr<Dataset>& acc = datasets.Handle(DatasetId::IBQAcc);
    EXPECT_FALSE(acc->IsOpen());
    EXPECT_FALSE(datasets.Reload(ListId::Accounts));
    EXPECT_EQ(acc->RecordCount(), 1u);
    // This row sets neither role, so COLOR is "0".
    EXPECT_EQ(acc->AsText("COLOR"), "0");

    EXPECT_TRUE(m.dm->QueryCloseOpen(acc, "select * from NO_SUCH_TABLE"));
    EXPECT_EQ(acc, nullptr);
    // Reload builds a new dataset for the null slot, using InitialSql for that id.
    EXPECT_FALSE(datasets.Reload(DatasetId::IBQAcc));
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->Sql(), MainDatasets::InitialSql(DatasetId::IBQAcc));
    EXPECT_EQ(acc->RecordCount(), 1u);

    // A reload runs the current text, whatever a command set.
    EXPECT_FALSE(m.dm->QueryCloseOpen(acc, "select login from account where id = 2"));
    // The failed-free open at the line above replaced the dataset's text. The reload runs that
    // text, and id 2 matches no row.
    EXPECT_FALSE(datasets.Reload(ListId::Accounts));
    EXPECT_EQ(acc->RecordCount(), 0u);
}

}  // namespace
}  // namespace harvolen::test
