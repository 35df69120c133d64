/*
 * Integration tests for the own-sites commands. They cover adding a site by dialog, which measures
 * its index and citation at once, editing and deleting the focused row, and three imports that add
 * hosts from a text file, exchange project URLs or webmaster sites. The SitesWorld UI is scripted
 * in advance through siteAnswers, answers and fileAnswers, consumed in order. It records the
 * dialogs, questions, message boxes, pages, lists and log lines the code produces, and tests check
 * these alongside the sites table and the sandbox's queries. Imported rows carry wave 999, which
 * kImported selects, and DistinctHosts and ReadSiteLines get table-driven checks of their rules.
 */
#include "sites/OwnSites.h"
#include "SitesWorld.h"
#include "base/Encoding.h"

#include <gtest/gtest.h>

namespace harvolen::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using nlohmann::json;

// The index engine knows donor.test (120) and beta.test (7). The counter knows donor.test only.
json World() {
    return {{"index", {{"sites", {{"donor.test", 120}, {"beta.test", 7}}}}},
            {"counters", {{"sites", {{"donor.test", 120}}}}}};
}

// Only url, wave and an empty ip are inserted, so every metric column takes the table's default.
void StoreSite(SitesWorld& w, const std::string& url, int wave = 0) {
    auto st = w.dm().NewStatement("insert into sites (url, wave, ip) values (:url, :wave, '')");
    st->SetText("url", url);
    st->SetInt("wave", wave);
    ASSERT_FALSE(w.dm().QueryCloseExecCommit(st, ""));
}

// --- AddOwnSite and the dialog commands -------------------------------------------

TEST(OwnSites, AddedByHandWithItsQueueNumberAndMeasuredAtOnce) {
    // Two scripted answers serve the two adds in order. The first add uses Options() and logs the
    // table file it read; the second uses Options(false).
    SitesWorld w(World());
    // The IP field of the dialog is not read: the address is always resolved.
    w.ui().siteAnswers = {SiteInput{"http://www.donor.test", 5, "10.1.1.1"},
                          SiteInput{"localhost", 0, ""}};
    EXPECT_TRUE(OwnSiteAdd(w.dm(), w.Options()));
    EXPECT_TRUE(OwnSiteAdd(w.dm(), w.Options(false)));

    // An address with a scheme does not resolve; the metrics' previous values
    // are left to the table's defaults.
    EXPECT_EQ(w.Query("select url, wave, ip, indexcurrent, ticcurrent, indexold, ticold "
                      "from sites order by id"),
              (Rows{{"http://www.donor.test", "5", "0.0.0.0", "120", "120", "0", "0"},
                    // The built-in table does not know the counter's picture: -1,
                    // logged and stored like a count.
                    {"localhost", "0", "127.0.0.1", "0", "-1", "0", "0"}}));
    // Mail.ru is asked about the host without "http://" and "www."; the
    // counter about the address without "http://" only.
    EXPECT_EQ(w.EngineQueries(), (std::vector<std::pair<std::string, std::string>>{
                                     {"mailRu", "host=\"donor.test*\"|host=\"www.donor.test*\""},
                                     {"counter", "www.donor.test"},
                                     {"mailRu", "host=\"localhost*\"|host=\"www.localhost*\""},
                                     {"counter", "localhost"}}));
    // Only the first add logs a table line, so one header line comes before two lines per site.
    ASSERT_EQ(w.ui().log.size(), 5u);
    EXPECT_TRUE(StartsWith(w.ui().log[0], "Таблица ТИЦ прочитана из " + w.UserTablePath()))
        << w.ui().log[0];
    EXPECT_EQ(std::vector<std::string>(w.ui().log.begin() + 1, w.ui().log.end()),
              (std::vector<std::string>{"donor.test\tв индексе\t120", "www.donor.test\tтиц\t120",
                                        "localhost\tв индексе\t0", "localhost\tтиц\t-1"}));
    // The add dialog opens blank.
    EXPECT_EQ(w.ui().siteDialogs[0].url, "");
    EXPECT_EQ(w.ui().siteDialogs[0].wave, 0);
    // Each add shows the list once.
    EXPECT_EQ(w.ui().lists, (std::vector<ListId>{ListId::MySites, ListId::MySites}));
}

// Both engines fail, one with a 500 status and one with a dropped request. AddOwnSite still
// returns true and stores -1 for each.
TEST(OwnSites, AFailedMeasurementIsStoredAndLoggedAsMinusOne) {
    json world = World();
    world["faults"] = json::array({{{"engine", "mailRu"}, {"action", "status"}, {"status", 500}},
                                   {{"engine", "counter"}, {"action", "drop"}}});
    SitesWorld w(world);
    EXPECT_TRUE(AddOwnSite(w.dm(), CitationTable::BuiltIn(), "donor.test", 3));
    EXPECT_EQ(w.Query("select url, wave, indexcurrent, ticcurrent from sites"),
              (Rows{{"donor.test", "3", "-1", "-1"}}));
    EXPECT_EQ(w.ui().log,
              (std::vector<std::string>{"donor.test\tв индексе\t-1", "donor.test\tтиц\t-1"}));
}

TEST(OwnSites, CancelledDialogAddsNothingButShowsTheList) {
    SitesWorld w(World());
    EXPECT_FALSE(OwnSiteAdd(w.dm(), w.Options()));
    EXPECT_EQ(w.Scalar("select count(*) from sites"), "0");
    EXPECT_TRUE(w.EngineQueries().empty());
    EXPECT_EQ(w.ui().lists, std::vector<ListId>{ListId::MySites});
}

// ReadOwnSite loads the row by id, and the dialog opens with its url, wave and ip. The answer
// overwrites those three while the metric columns keep 30, 20 and 9.
TEST(OwnSites, EditWritesWhatTheDialogGivesAndLeavesTheMetrics) {
    SitesWorld w(World());
    StoreSite(w, "old.test", 4);
    w.Exec("update sites set ip = '1.2.3.4', ticcurrent = 30, ticold = 20, indexcurrent = 9");
    const auto row = ReadOwnSite(w.dm(), std::stoll(w.Scalar("select id from sites")));
    ASSERT_TRUE(row);

    // The second answer, nullopt, cancels the next edit.
    w.ui().siteAnswers = {SiteInput{"new.test", 7, "10.0.0.1"}, std::nullopt};
    EXPECT_TRUE(OwnSiteEdit(w.dm(), row));
    EXPECT_EQ(w.ui().siteDialogs[0].url, "old.test");
    EXPECT_EQ(w.ui().siteDialogs[0].wave, 4);
    EXPECT_EQ(w.ui().siteDialogs[0].ip, "1.2.3.4");
    const Rows edited{{"new.test", "7", "10.0.0.1", "30", "20", "9"}};
    const std::string select = "select url, wave, ip, ticcurrent, ticold, indexcurrent from sites";
    EXPECT_EQ(w.Query(select), edited);
    // Cancel writes nothing; the list is shown after either.
    EXPECT_TRUE(OwnSiteEdit(w.dm(), row));
    EXPECT_EQ(w.Query(select), edited);
    EXPECT_EQ(w.ui().lists, (std::vector<ListId>{ListId::MySites, ListId::MySites}));
    EXPECT_TRUE(w.EngineQueries().empty());  // nothing is measured again
}

// Answers are consumed one per call. The first deletion is declined, changing nothing and showing
// no list; the second is confirmed and removes only b.test.
TEST(OwnSites, DeleteAsksFirstAndRemovesOnlyTheFocusedRow) {
    SitesWorld w(World());
    StoreSite(w, "a.test");
    StoreSite(w, "b.test");
    const auto b =
        ReadOwnSite(w.dm(), std::stoll(w.Scalar("select id from sites where url = 'b.test'")));
    ASSERT_TRUE(b);
    w.ui().answers = {false, true};
    OwnSiteDelete(w.dm(), b);
    EXPECT_EQ(w.Scalar("select count(*) from sites"), "2");
    EXPECT_TRUE(w.ui().lists.empty());
    OwnSiteDelete(w.dm(), b);
    EXPECT_EQ(w.Query("select url from sites"), (Rows{{"a.test"}}));
    EXPECT_EQ(w.ui().questions,
              (std::vector<std::string>{"Удалить учётную запись?", "Удалить учётную запись?"}));
    EXPECT_EQ(w.ui().lists, std::vector<ListId>{ListId::MySites});
}

// An empty dataset has no current row. Edit then returns true without opening a dialog, and delete
// asks nothing, so the scripted answers stay unused.
TEST(OwnSites, EditAndDeleteWithAnEmptyListChangeNoRow) {
    SitesWorld w(World());
    w.ui().siteAnswers = {SiteInput{"x.test", 1, ""}};
    w.ui().answers = {true};
    // The empty list has no current row to act on.
    auto empty = w.dm().NewDataset("Select * from SITES");
    ASSERT_FALSE(w.dm().QueryCloseOpen(empty, ""));
    EXPECT_FALSE(CurrentSiteRow(empty.get()));
    EXPECT_TRUE(OwnSiteEdit(w.dm(), CurrentSiteRow(empty.get())));
    OwnSiteDelete(w.dm(), CurrentSiteRow(empty.get()));
    EXPECT_EQ(w.Scalar("select count(*) from sites"), "0");
    EXPECT_TRUE(w.ui().siteDialogs.empty());
    EXPECT_TRUE(w.ui().questions.empty());
}

// --- Imports --------------------------------------------------------------------

const std::string kImported = "select url, wave from sites where wave = 999 order by id";

TEST(OwnSiteImport, FileLinesAreAddedAsReadLessOnePerIdenticalStoredSite) {
    SitesWorld w(World());
    StoreSite(w, "http://www.donor.test");
    StoreSite(w, "existing.test");
    const std::string file = w.module->db.Dir().File("sites.txt");
    // Windows-1251 bytes, line breaks of all three kinds, a blank line.
    WriteFile(file, Utf8ToCp1251("www.donor.test\r\nhttp://www.donor.test\r\n\r\nсайт.test\n"
                                 "existing.test\nexisting.test\rrepeat.test\nrepeat.test\n"));
    w.ui().fileAnswers = {file};

    EXPECT_TRUE(LoadOwnSitesFromFile(w.dm(), w.Options()));
    // Compared exactly: www.donor.test is not http://www.donor.test.
    EXPECT_EQ(w.Query(kImported), (Rows{{"www.donor.test", "999"},
                                        {"", "999"},
                                        {"сайт.test", "999"},
                                        {"existing.test", "999"},
                                        {"repeat.test", "999"},
                                        {"repeat.test", "999"}}));
    EXPECT_EQ(w.Scalar("select count(*) from sites"), "8");
    // The log page is shown, and no message box appears.
    EXPECT_EQ(w.ui().pages, std::vector<Page>{Page::Logs});
    EXPECT_EQ(w.ui().lists, (std::vector<ListId>{ListId::MySites, ListId::MySites}));
    EXPECT_TRUE(StartsWith(w.ui().log.back(), kDone)) << w.ui().log.back();
    EXPECT_TRUE(w.ui().boxes.empty());
}

// Choosing no file returns true and shows nothing. A missing file returns false with one message
// box and adds nothing.
TEST(OwnSiteImport, ACancelledOrUnreadableFileAddsNothing) {
    SitesWorld w(World());
    EXPECT_TRUE(LoadOwnSitesFromFile(w.dm(), w.Options()));  // no file chosen
    EXPECT_TRUE(w.ui().lists.empty());
    w.ui().fileAnswers = {w.module->db.Dir().File("missing.txt")};
    EXPECT_FALSE(LoadOwnSitesFromFile(w.dm(), w.Options()));
    ASSERT_EQ(w.ui().boxes.size(), 1u);
    EXPECT_TRUE(StartsWith(w.ui().boxes[0], "Не удалось прочитать файл ")) << w.ui().boxes[0];
    EXPECT_EQ(w.Scalar("select count(*) from sites"), "0");
    EXPECT_TRUE(w.EngineQueries().empty());
}

// Creates account 1 and its project 10, then one URL row each from id 101, each named by its URL.
void StoreSeoUrls(SitesWorld& w, const std::vector<std::string>& urls) {
    w.Exec(
        "insert into account (id, login, md5, f_full, f_seo, f_wm) values (1, 'a', '', 1, 1, 1)");
    w.Exec("insert into seoproject (id, id_account, name) values (10, 1, 'p')");
    int id = 100;
    for (const std::string& url : urls) {
        auto st = w.dm().NewStatement(
            "insert into seourl (id, project_id, url, name) values (:id, 10, :url, :url)");
        st->SetInt("id", ++id);
        st->SetText("url", url);
        ASSERT_FALSE(w.dm().QueryCloseExecCommit(st, ""));
    }
}

TEST(OwnSiteImport, ExchangeHostsSortedWithoutCaseEachOnceLessTheStoredOnes) {
    SitesWorld w(World());
    StoreSite(w, "alpha.test");
    StoreSeoUrls(w,
                 {"http://zeta.test/c", "http://Xray.test/", "/relative", "http://www.donor.test/a",
                  "http://alpha.test/x", "http://www.donor.test/b", "http://zeta.test/d"});

    EXPECT_TRUE(LoadOwnSitesFromSeo(w.dm(), w.Options()));
    // "/relative" has an empty host; the repeated last two of the sorted list
    // give one site; alpha.test is stored already.
    EXPECT_EQ(
        w.Query(kImported),
        (Rows{{"", "999"}, {"www.donor.test", "999"}, {"Xray.test", "999"}, {"zeta.test", "999"}}));
    // The exchange list is shown first, then the own-site list twice.
    EXPECT_EQ(w.ui().lists,
              (std::vector<ListId>{ListId::SeoUrls, ListId::MySites, ListId::MySites}));
    EXPECT_EQ(w.Query("select indexcurrent, ticcurrent from sites where url = 'www.donor.test'"),
              (Rows{{"120", "120"}}));
    EXPECT_TRUE(StartsWith(w.ui().log.back(), kDone));
}

// This account has f_wm set but not f_seo. The two wm.test URLs give one host.
TEST(OwnSiteImport, WebmasterSitesGiveTheirHosts) {
    SitesWorld w(World());
    w.Exec(
        "insert into account (id, login, md5, f_full, f_seo, f_wm) values (1, 'a', '', 1, 0, 1)");
    w.Exec("insert into siteswm (id, id_account, url) values (1, 1, 'http://wm.test')");
    w.Exec("insert into siteswm (id, id_account, url) values (2, 1, 'http://wm.test/x')");
    w.Exec("insert into siteswm (id, id_account, url) values (3, 1, 'http://www.donor.test')");
    EXPECT_TRUE(LoadOwnSitesFromWm(w.dm(), w.Options()));
    EXPECT_EQ(w.Query(kImported), (Rows{{"wm.test", "999"}, {"www.donor.test", "999"}}));
    EXPECT_EQ(w.ui().lists.front(), ListId::WebMaster);
}

// Sites are added and measured one at a time. one.test alone is stored, with index 0 for a host
// the world lacks and -1 for citation, and the later lines are never added.
TEST(OwnSiteImport, AStopRequestEndsTheImportAfterTheSiteInHand) {
    SitesWorld w(World());
    const std::string file = w.module->db.Dir().File("sites.txt");
    WriteFile(file, "one.test\ntwo.test\nthree.test\n");
    w.ui().fileAnswers = {file};
    OwnSitesOptions options = w.Options();
    // Asked for once the first site has logged its citation index.
    options.stopRequested = [&w] { return w.ui().log.size() >= 3; };
    EXPECT_FALSE(LoadOwnSitesFromFile(w.dm(), options));
    EXPECT_EQ(w.Query("select url, indexcurrent, ticcurrent from sites"),
              (Rows{{"one.test", "0", "-1"}}));
    // A stopped import writes no closing line but still shows the list.
    EXPECT_FALSE(StartsWith(w.ui().log.back(), kDone));
    EXPECT_EQ(w.ui().lists.back(), ListId::MySites);
}

TEST(OwnSiteImport, HostListRules) {
    struct Case {
        std::vector<std::string> urls;
        std::vector<std::string> hosts;
    };
    const Case cases[] = {
        {{"http://b.test/x", "http://C.test", "http://a.test/y"}, {"a.test", "b.test", "C.test"}},
        {{"http://A.test", "http://a.test/"}, {"A.test", "a.test"}},
        {{"http://c.test", "http://c.test/1", "http://c.test/2"}, {"c.test"}},
        {{"/path", "https://s.test/"}, {"", "https:"}},
        {{"http://Б.test", "http://а.test", "http://в.test"}, {"а.test", "Б.test", "в.test"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DistinctHosts(c.urls), c.hosts);
    }
}

// CRLF, LF and a lone CR each end a line, a final break adds no empty line, and an empty file
// gives none. Spaces and tabs are kept, and bytes are read as Windows-1251.
TEST(OwnSiteImport, FileLineRules) {
    TempDir dir;
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\rb\r\n", {"a", "", "b"}},
        {"\n", {""}},
        {"", {}},
        {" x.test \t\n", {" x.test \t"}},
        {"\xF1\xE0\xE9\xF2\n", {"сайт"}},
    };
    for (const Case& c : cases) {
        WriteFile(dir.File("f.txt"), c.bytes);
        EXPECT_EQ(ReadSiteLines(dir.File("f.txt")), c.lines);
    }
    // A missing file or a directory gives no result at all, unlike an empty file.
    EXPECT_FALSE(ReadSiteLines(dir.File("none.txt")));
    EXPECT_FALSE(ReadSiteLines(dir.Path().string()));
}

}  // namespace
}  // namespace harvolen::test
