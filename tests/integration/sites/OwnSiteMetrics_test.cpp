/*
 * Integration tests for the own-site metric walks. CheckOwnSitesIndex and CheckOwnSitesCitation go
 * through the sites table in id order and ask a sandboxed engine about each row's host. On success
 * they move the current value into the old column before storing the new one, and a failed row
 * keeps both. Each SitesWorld builds its sandbox from a JSON world of index counts, counter values
 * and scripted faults, beside a database the helpers fill with rows. Tests compare stored rows,
 * the queries the sandbox recorded, UI log lines, summed pauses and the lists shown, and a stop
 * request or an aborting transport ends a walk with false.
 */
#include "sites/OwnSiteMetrics.h"
#include "SitesWorld.h"
#include "exchange/HttpTransport.h"

#include <gtest/gtest.h>

#include <numeric>

namespace harvolen::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using nlohmann::json;

// A world whose index engine counts donorCount for donor.test and goneCount for gone.test.
json IndexWorld(int donorCount, int goneCount) {
    return {{"index", {{"sites", {{"donor.test", donorCount}, {"gone.test", goneCount}}}}}};
}

// Stored with metrics: url, indexcurrent, indexold, ticcurrent, ticold.
void StoreSites(SitesWorld& w, const Rows& rows) {
    for (const auto& r : rows) {
        auto st = w.dm().NewStatement(
            "insert into sites (url, wave, ip, indexcurrent, indexold, ticcurrent, ticold) values "
            "(:url, 0, '', :ic, :io, :tc, :to)");
        st->SetText("url", r[0]);
        st->SetText("ic", r[1]);
        st->SetText("io", r[2]);
        st->SetText("tc", r[3]);
        st->SetText("to", r[4]);
        // Each row is committed on its own. A fatal assertion here returns from this helper only,
        // not from the calling test.
        ASSERT_FALSE(w.dm().QueryCloseExecCommit(st, ""));
    }
}

// The pauses of the walk: every pause but the statement helpers' 16 ms.
long long WalkPauses(SitesWorld& w) {
    // Filtering is by value: pauses 16, 1500, 16, 1500 sum to 3000.
    const auto pauses = w.module->pacing.Pauses();
    return std::accumulate(pauses.begin(), pauses.end(), 0LL,
                           [](long long sum, long long p) { return p == 16 ? sum : sum + p; });
}

// Points the engines at another sandbox: the same sites answer otherwise.
void UseEngines(SitesWorld& w, sandbox::Sandbox& other) {
    const std::string host = "127.0.0.1:" + std::to_string(other.Start());
    Hosts& hosts = w.dm().settings.hosts;
    // All five engine hosts point at the same port, so whichever engine is chosen, the other
    // sandbox answers.
    hosts.YandexXml = hosts.MailRu = hosts.Qip = hosts.LiveJournal = hosts.CyCounter = host;
}

const std::string kIndexSelect = "select url, indexcurrent, indexold from sites order by id";

// The three donor rows all get 50, with their previous current values (10, 0, 60) moved to old.
// The request for gone.test draws the fault, so its 33 and 22 stay.
TEST(OwnSiteMetrics, IndexMeasuredTwiceKeepsTheLastTwoCountsAndAFailureKeepsBoth) {
    json first = IndexWorld(50, 33);
    // The fourth count (gone.test) gets an engine error.
    first["faults"] = json::array(
        {{{"engine", "yandexXml"}, {"action", "fault"}, {"code", 31}, {"after", 3}, {"times", 1}}});
    SitesWorld w(first);
    StoreSites(w, {{"www.donor.test", "10", "1", "0", "0"},
                   {"http://www.donor.test", "0", "0", "0", "0"},
                   {"donor.test", "60", "5", "0", "0"},
                   {"gone.test", "33", "22", "0", "0"}});

    EXPECT_TRUE(CheckOwnSitesIndex(w.dm(), SearchEngine::YandexXml, w.Options()));
    EXPECT_EQ(w.Query(kIndexSelect), (Rows{{"www.donor.test", "50", "10"},
                                           {"http://www.donor.test", "50", "0"},
                                           {"donor.test", "50", "60"},
                                           {"gone.test", "33", "22"}}));
    // Every form of the address asks about the same host. (The engine error
    // answers the fourth request before its query is read.)
    const std::string donor = "host=\"donor.test*\"|host=\"www.donor.test*\"";
    EXPECT_EQ(w.EngineQueries(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"yandexXml", donor}, {"yandexXml", donor}, {"yandexXml", donor}}));
    // Five lines: three counts, one failure naming gone.test, then the closing line.
    const std::vector<std::string> log = w.ui().log;
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              (std::vector<std::string>{"donor.test\tв индексе\t50", "donor.test\tв индексе\t50",
                                        "donor.test\tв индексе\t50",
                                        "Не удалось проверить индексируемость сайта: gone.test"}));
    EXPECT_TRUE(StartsWith(log[4], kDone)) << log[4];
    // MinDelay (0 here) + 1500 ms before every site, the first included.
    EXPECT_EQ(WalkPauses(w), 4 * 1500);
    // The list is shown once, after the walk.
    EXPECT_EQ(w.ui().lists, std::vector<ListId>{ListId::MySites});

    // The second run counts 40 where the first counted 50, and the same 33.
    sandbox::Sandbox second(SitesWorld::WithPictures(IndexWorld(40, 33)).dump());
    UseEngines(w, second);
    // In the second walk each 50 becomes old under the new 40. gone.test now succeeds, so 33 is
    // both its current and its old value.
    EXPECT_TRUE(CheckOwnSitesIndex(w.dm(), SearchEngine::YandexXml, w.Options()));
    EXPECT_EQ(w.Query(kIndexSelect), (Rows{{"www.donor.test", "40", "50"},
                                           {"http://www.donor.test", "40", "50"},
                                           {"donor.test", "40", "50"},
                                           {"gone.test", "33", "33"}}));
}

// Each choice builds a fresh world, so the recorded queries hold this run only. Unrecognised text
// selects the same engine as the first case.
TEST(OwnSiteMetrics, TheChosenEngineCounts) {
    const struct {
        const char* choice;
        const char* engine;
    } cases[] = {{"YandexXML", "yandexXml"},
                 {"Qip", "qip"},
                 {"LiveJournal", "liveJournal"},
                 {"something typed", "yandexXml"}};
    for (const auto& c : cases) {
        SitesWorld w(IndexWorld(1234, 0));
        StoreSites(w, {{"http://donor.test", "0", "0", "0", "0"}});
        EXPECT_TRUE(CheckOwnSitesIndex(w.dm(), ChooseEngine(c.choice), w.Options()));
        ASSERT_EQ(w.EngineQueries().size(), 1u);
        EXPECT_EQ(w.EngineQueries()[0].first, c.engine);
        // QIP reports whole thousands only.
        EXPECT_EQ(w.Scalar("select indexcurrent from sites"),
                  std::string(c.engine) == "qip" ? "1000" : "1234")
            << c.choice;
    }
}

// The counter knows only donor.test, at 120. unknown.test fails and keeps 15 and 10, and the empty
// donor.test row gets 120 over an old 0.
TEST(OwnSiteMetrics, CitationIndexByTheUserTableTwiceIsUnchanged) {
    json world = {{"counters", {{"sites", {{"donor.test", 120}}}}}};
    SitesWorld w(world);
    StoreSites(w, {{"http://www.donor.test", "0", "0", "100", "90"},
                   {"donor.test", "0", "0", "0", "0"},
                   {"unknown.test", "0", "0", "15", "10"}});

    EXPECT_TRUE(CheckOwnSitesCitation(w.dm(), w.Options()));
    const std::string select = "select url, ticcurrent, ticold from sites order by id";
    EXPECT_EQ(w.Query(select), (Rows{{"http://www.donor.test", "120", "100"},
                                     {"donor.test", "120", "0"},
                                     {"unknown.test", "15", "10"}}));
    // The counter is asked with "www." kept.
    EXPECT_EQ(w.EngineQueries(),
              (std::vector<std::pair<std::string, std::string>>{{"counter", "www.donor.test"},
                                                                {"counter", "donor.test"},
                                                                {"counter", "unknown.test"}}));
    const std::vector<std::string> log = w.ui().log;
    ASSERT_EQ(log.size(), 5u);
    // The first line reports which table file was read.
    EXPECT_TRUE(StartsWith(
        log[0], "Таблица ТИЦ прочитана из " + w.UserTablePath() + ": известно рисунков 1 из 179"))
        << log[0];
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 4),
              (std::vector<std::string>{"www.donor.test\tтиц\t120", "donor.test\tтиц\t120",
                                        "Не удалось проверить ТИЦ сайта: unknown.test"}));
    EXPECT_TRUE(StartsWith(log[4], kDone));
    // A 100 ms pause comes before each of the three sites.
    EXPECT_EQ(WalkPauses(w), 3 * 100);

    // Measured again, each 120 moves to old, so current and old match; the failed row is
    // untouched.
    EXPECT_TRUE(CheckOwnSitesCitation(w.dm(), w.Options()));
    EXPECT_EQ(w.Query(select), (Rows{{"http://www.donor.test", "120", "120"},
                                     {"donor.test", "120", "120"},
                                     {"unknown.test", "15", "10"}}));
}

// With Options(false) the counter's picture is not found. The site counts as a failure, so its row
// is unchanged and one failure line is logged.
TEST(OwnSiteMetrics, APictureTheBuiltInTableLacksIsAFailure) {
    SitesWorld w(json{{"counters", {{"sites", {{"donor.test", 120}}}}}});
    StoreSites(w, {{"donor.test", "0", "0", "7", "6"}});
    EXPECT_TRUE(CheckOwnSitesCitation(w.dm(), w.Options(false)));
    EXPECT_EQ(w.Query("select ticcurrent, ticold from sites"), (Rows{{"7", "6"}}));
    EXPECT_EQ(w.ui().log[0], "Не удалось проверить ТИЦ сайта: donor.test");
}

TEST(OwnSiteMetrics, ARejectedUserTableIsReportedAndTheBuiltInOneServes) {
    SitesWorld w(IndexWorld(1, 1));
    // One malformed line in the user table rejects the whole file, the log reports it, and the
    // walk still runs.
    WriteFile(w.UserTablePath(), "120\tnot a digest\n");
    StoreSites(w, {{"donor.test", "0", "0", "7", "6"}});
    EXPECT_TRUE(CheckOwnSitesCitation(w.dm(), w.Options()));
    ASSERT_GE(w.ui().log.size(), 2u);
    bool rejected = false;
    for (const std::string& line : w.ui().log) {
        rejected |= line.find("отклонён целиком") != std::string::npos;
    }
    EXPECT_TRUE(rejected);
    EXPECT_EQ(w.Query("select ticcurrent, ticold from sites"), (Rows{{"7", "6"}}));
}

// The stop check turns true once donor.test's line is logged. gone.test is therefore never asked
// and keeps 2 and 0, while donor.test's finished measurement stays written.
TEST(OwnSiteMetrics, AStopRequestEndsTheWalkWithoutWritingAHalfMeasuredSite) {
    SitesWorld w(IndexWorld(50, 50));
    StoreSites(w, {{"donor.test", "1", "0", "0", "0"}, {"gone.test", "2", "0", "0", "0"}});
    OwnSitesOptions options = w.Options();
    // Asked during the second site's pause.
    options.stopRequested = [&w] { return w.ui().log.size() >= 1; };
    EXPECT_FALSE(CheckOwnSitesIndex(w.dm(), SearchEngine::YandexXml, options));
    EXPECT_EQ(w.Query(kIndexSelect), (Rows{{"donor.test", "50", "1"}, {"gone.test", "2", "0"}}));
    EXPECT_EQ(w.EngineQueries().size(), 1u);
    EXPECT_EQ(w.ui().log, std::vector<std::string>{"donor.test\tв индексе\t50"});
    // The list is still shown after a stopped walk.
    EXPECT_EQ(w.ui().lists, std::vector<ListId>{ListId::MySites});

    // A transport told to give up (harvolen-cli on Ctrl-C) counts as a stop:
    // the -1 of the request given up on is neither logged nor written.
    w.ui().log.clear();
    // From here every request gives up. Both the walk and AddOwnSite return false, and no row
    // changes; new.test is not added.
    w.dm().http->SetAbortCheck([] { return true; });
    EXPECT_FALSE(CheckOwnSitesIndex(w.dm(), SearchEngine::YandexXml, w.Options()));
    EXPECT_FALSE(AddOwnSite(w.dm(), CitationTable::BuiltIn(), "new.test", 0));
    EXPECT_EQ(w.Query(kIndexSelect), (Rows{{"donor.test", "50", "1"}, {"gone.test", "2", "0"}}));
    for (const std::string& line : w.ui().log) {
        EXPECT_EQ(line.find("Не удалось"), std::string::npos) << line;
        EXPECT_EQ(line.find("-1"), std::string::npos) << line;
    }
}

// With no rows there is nothing to ask, but the walk still logs its closing line and returns true.
TEST(OwnSiteMetrics, AnEmptyListOnlyClosesAndShowsTheList) {
    SitesWorld w(IndexWorld(1, 1));
    EXPECT_TRUE(CheckOwnSitesIndex(w.dm(), SearchEngine::YandexXml, w.Options()));
    ASSERT_EQ(w.ui().log.size(), 1u);
    EXPECT_TRUE(StartsWith(w.ui().log[0], kDone));
    EXPECT_TRUE(w.EngineQueries().empty());
}

}  // namespace
}  // namespace harvolen::test
