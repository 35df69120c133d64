/*
 * Integration tests that run the harvolen-cli program against a SitesWorld database and check its
 * exit status, its two output streams and the resulting rows of the sites table. RunCli builds one
 * shell command per call, and each call overwrites the same two capture files in the database's
 * temporary folder. The scenario from World gives donor.test an index count of 50, and the engine
 * and counter hosts in the world's settings point at the sandbox. Successful commands exit with 0,
 * a failed action on valid arguments exits with 1, and bad usage exits with 2.
 */
#include "SitesWorld.h"
#include "base/Encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace harvolen::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using nlohmann::json;

// harvolen-cli on the world's database: status, standard output, standard error.
std::tuple<int, std::string, std::string> RunCli(SitesWorld& w, const std::string& args) {
    const TempDir& dir = w.module->db.Dir();
    // std::system returns a raw wait status, and WEXITSTATUS below pulls the exit code out of it.
    // Standard input comes from /dev/null, so any question the program asks reads end of input.
    const int rc = std::system((std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli --config " +
                                w.module->db.IniPath() + " " + args + " < /dev/null > " +
                                dir.File("out.txt") + " 2> " + dir.File("err.txt"))
                                   .c_str());
    return {WEXITSTATUS(rc), ReadFile(dir.File("out.txt")), ReadFile(dir.File("err.txt"))};
}

json World() {
    // Only donor.test has an index figure in the sandbox; any other site is answered with the
    // sandbox's default.
    return {{"index", {{"sites", {{"donor.test", 50}}}}}};
}

TEST(SitesCli, RegistryFromAddToDelete) {
    SitesWorld w(World());
    auto [rc, out, err] = RunCli(w, "sites add http://www.donor.test --wave 5");
    EXPECT_EQ(rc, 0) << err;
    // The built-in table beside the program knows no picture of the sandbox.
    EXPECT_EQ(out, "donor.test\tв индексе\t50\nwww.donor.test\tтиц\t-1\n");
    const std::string id = w.Scalar("select id from sites");
    EXPECT_EQ(w.Query("select url, wave, ip, indexcurrent, ticcurrent from sites"),
              (Rows{{"http://www.donor.test", "5", "0.0.0.0", "50", "-1"}}));

    // The edit replaces the url and the ip, while the wave of 5 and the index figure of 50 stay as
    // they were.
    std::tie(rc, out, err) = RunCli(w, "sites edit " + id + " сайт.test --ip 10.0.0.7");
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(w.Query("select url, wave, ip, indexcurrent from sites"),
              (Rows{{"сайт.test", "5", "10.0.0.7", "50"}}));
    std::tie(rc, out, err) = RunCli(w, "sites list");
    // The list prints url, ip and wave, separated by tabs.
    EXPECT_NE(out.find("сайт.test\t10.0.0.7\t5\t"), std::string::npos) << out;

    // Without --yes the question is answered no.
    std::tie(rc, out, err) = RunCli(w, "sites delete " + id);
    // The refusal still exits with 0.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(w.Scalar("select count(*) from sites"), "1");
    std::tie(rc, out, err) = RunCli(w, "--yes sites delete " + id);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(w.Scalar("select count(*) from sites"), "0");
    // Deleting an id that is already gone is a failure with exit code 1, not a usage error.
    std::tie(rc, out, err) = RunCli(w, "sites delete " + id);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(err, "no site with id " + id + "\n");
}

TEST(SitesCli, BadUsage) {
    SitesWorld w(World());
    // Each argument set is malformed in a different way: a missing operand, a wave of 101, an
    // option with no value, a non-numeric id, or an unexpected extra word.
    for (const char* args :
         {"sites add", "sites add x.test --wave 101", "sites add x.test --wave",
          "sites add x --ip 1", "sites edit 1", "sites edit one x.test", "sites delete",
          "sites import-file", "sites check-tyc now", "sites check-index --engine"}) {
        const auto [rc, out, err] = RunCli(w, args);
        EXPECT_EQ(rc, 2) << args;
        EXPECT_TRUE(StartsWith(err, "usage: harvolen-cli sites ")) << args << ": " << err;
    }
    // No rejected command leaves a row behind.
    EXPECT_EQ(w.Scalar("select count(*) from sites"), "0");
}

TEST(SitesCli, ImportThenMeasureWithTheChosenEngine) {
    SitesWorld w(World());
    const std::string file = w.module->db.Dir().File("sites.txt");
    // The file is CP1251 with CRLF line ends, which the import must decode into the UTF-8 names
    // expected below.
    WriteFile(file, Utf8ToCp1251("donor.test\r\nсайт.test\r\n"));
    auto [rc, out, err] = RunCli(w, "sites import-file " + file);
    EXPECT_EQ(rc, 0) << err;
    EXPECT_TRUE(StartsWith(out,
                           "donor.test\tв индексе\t50\ndonor.test\tтиц\t-1\n"
                           "сайт.test\tв индексе\t0\nсайт.test\tтиц\t-1\n" +
                               std::string(kDone)))
        << out;
    // Imported sites get wave 999.
    EXPECT_EQ(w.Query("select url, wave from sites order by id"),
              (Rows{{"donor.test", "999"}, {"сайт.test", "999"}}));

    std::tie(rc, out, err) = RunCli(w, "sites check-index --engine LiveJournal");
    EXPECT_EQ(rc, 0) << err;
    // LiveJournal knows no empty result: a site it has nothing for fails.
    EXPECT_TRUE(StartsWith(out,
                           "donor.test\tв индексе\t50\n"
                           "Не удалось проверить индексируемость сайта: сайт.test\n" +
                               std::string(kDone)))
        << out;
    // The sandbox records this engine as "liveJournal", in a different case from the option value.
    EXPECT_EQ(w.EngineQueries().back().first, "liveJournal");
    // After the check, indexold equals indexcurrent for both sites. The site that failed keeps its
    // 0.
    EXPECT_EQ(w.Query("select indexcurrent, indexold from sites order by id"),
              (Rows{{"50", "50"}, {"0", "0"}}));

    std::tie(rc, out, err) = RunCli(w, "sites check-tyc");
    EXPECT_EQ(rc, 0) << err;
    // donor.test has no citation picture that any table knows, so its citation check is reported
    // as failed.
    EXPECT_TRUE(StartsWith(out, "Не удалось проверить ТИЦ сайта: donor.test\n")) << out;
}

TEST(SitesCli, AnUnreadableFileIsAFailureThatAddsNothing) {
    SitesWorld w(World());
    const auto [rc, out, err] =
        RunCli(w, "sites import-file " + w.module->db.Dir().File("missing.txt"));
    // An unreadable file exits with 1 and writes its message to standard error.
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(StartsWith(err, "Не удалось прочитать файл ")) << err;
    EXPECT_EQ(w.Scalar("select count(*) from sites"), "0");
}

}  // namespace
}  // namespace harvolen::test
