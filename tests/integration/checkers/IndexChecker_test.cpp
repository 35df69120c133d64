/*
 * Tests of the index checker: each test stores placement rows in a CheckWorld, runs one pass
 * through RunPass, and then checks four results. These are the Yandex XML queries sent, the row's
 * id_status, the logged lines and the siteindex cache of site page counts. The statuses seen here
 * are 2, which becomes 3 (accepted), -9 (refused) or -3 (skipped on an engine error), plus 9 (in
 * the page check) and 1 (returned to it). SearchErrorCount, GblList and StopRequested outlive a
 * pass, so every test holds a Reset for its whole body.
 */
#include "CheckWorld.h"

#include "analysis/EngineCounters.h"
#include "linkcontrol/RunState.h"
#include "linkcontrol/TIndexChecker.h"
#include "linkcontrol/TPageChecker.h"

#include <gtest/gtest.h>

namespace harvolen::test {
namespace {

using nlohmann::json;

// The page query asks for the donor page under both the bare host and its www form.
const std::string kPageQuery = "url=\"donor.test/a.html\"|url=\"www.donor.test/a.html\"";
// The anchor query wraps the page query in parentheses and ANDs it with the quoted anchor text.
const std::string kAnchorQuery =
    "(url=\"donor.test/a.html\"|url=\"www.donor.test/a.html\")&\"buy a sofa\"";
// Every pass in these tests ends with this line, including a pass cut short by a stop request.
const std::string kEnd = "Поток проверки Индексации завершен.";

// Page figures the sandbox donor serves for a page that the test expects to be accepted.
json Fine() {
    return {{"figures", {{"externalLinks", 3}, {"textSize", 1500}, {"link", "absent"}}}};
}

// A pass of the account's index checker over the real Yandex XML counter.
void RunPass(CheckWorld& w, int64_t account = 501) {
    // Each call builds a new counter over the world's transport, then blocks until every worker
    // thread the pass started has ended.
    TIndexChecker::Launch(*w.dm, account, MakeSearchCounter(*w.dm->http, SearchEngine::YandexXml));
    w.WaitWorkers();
}

// The run's shared state, clean before and after each test.
struct Reset {
    // Clearing on entry and again on exit keeps one test's error count, blacklist or stop flag
    // from leaking into the next.
    Reset() { Clear(); }
    ~Reset() { Clear(); }
    static void Clear() {
        SearchErrorCount = 0;
        GblList.Clear();
        StopRequested = false;
    }
};

TEST(IndexChecker, OldPlacementsAreAskedWithTheirAnchor) {
    Reset reset;
    // MaxDelayIndex=60 sets the age that chooses between the two queries: 60 days still gets the
    // page query and 61 gets the anchor query.
    CheckWorld w(json{{"index", {{"pages", {{"donor.test/a.html", json::array({"buy a sofa"})}}}}}},
                 "MaxDelayIndex=60\n");
    struct Case {
        int days;
        std::string txt;
        std::string query;
        int status;
    };
    // Case fields, in order: the placement's age in days, its text, the first query the pass must
    // send, and the status the pass must leave.
    const std::vector<Case> cases = {
        {61, "Look: #a#buy a sofa#/a# today", kAnchorQuery, 3},
        {60, "Look: #a#buy a sofa#/a# today", kPageQuery, 3},
        {61, "buy a sofa", kAnchorQuery, 3},
        // markers in the wrong order: the whole text is the anchor, which
        // the index does not hold; the one-page site is then blacklisted
        {61, "x #/a#buy a sofa#a# y",
         "(url=\"donor.test/a.html\"|url=\"www.donor.test/a.html\")&\"x #/a#buy a sofa#a# y\"", -9},
    };
    // Each case stores a new row, so earlier decided rows do not take part in later passes.
    int64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.txt + " " + std::to_string(c.days));
        Placement p;
        p.id = id++;
        p.daysPlaced = c.days;
        p.txt = c.txt;
        p.idStatus = 2;
        w.Store(p);
        // The query count before the pass marks where this pass's queries begin; queries[before]
        // is its first one.
        const size_t before = w.EngineQueries("yandexXml").size();
        RunPass(w);
        const auto queries = w.EngineQueries("yandexXml");
        ASSERT_GT(queries.size(), before);
        EXPECT_EQ(queries[before], c.query);
        EXPECT_EQ(w.StatusOf(p.id), c.status);
    }
    EXPECT_TRUE(Has(w.Lines(), "Нашей ссылки нет в индексе на странице\tdonor.test/a.html"));
    // The refusal in the last case is followed by a site count query, which uses the same two-form
    // pattern with a trailing wildcard.
    EXPECT_EQ(w.EngineQueries("yandexXml").back(), "host=\"donor.test*\"|host=\"www.donor.test*\"");
}

TEST(IndexChecker, AnAnchorAnswerOfZeroCountsTheSiteAndMinusOneSkipsThePlacement) {
    Reset reset;
    // The fault has after 2 and times 1, so exactly one query fails, with error code 2.
    CheckWorld w(json{{"index",
                       {{"sites", {{"donor.test", 120}}},
                        {"pages", {{"donor.test/a.html", json::array({"other words"})}}}}},
                      {"faults",
                       {{{"engine", "yandexXml"},
                         {"action", "fault"},
                         {"code", 2},
                         {"after", 2},
                         {"times", 1}}}}});
    Placement zero;
    zero.id = 1;
    zero.daysPlaced = 90;
    zero.idStatus = 2;
    w.Store(zero);
    RunPass(w);
    // The anchor answer is zero, so the page is refused, and the site count of 120 is stored in
    // siteindex.
    EXPECT_EQ(w.StatusOf(1), -9);
    EXPECT_EQ(w.Lines(),
              (std::vector<std::string>{"Нашей ссылки нет в индексе на странице\tdonor.test/a.html",
                                        "Отказать:\tdonor.test/a.html", kEnd}));
    EXPECT_EQ(w.Query("select url, indexed from siteindex"),
              (std::vector<std::vector<std::string>>{{"donor.test", "120"}}));

    // The third query meets the engine's error.
    Placement failing = zero;
    failing.id = 2;
    failing.pageId = 2;
    w.Store(failing);
    // Starting from 2, one failed query brings the count to 3; the row is skipped with -3 instead
    // of being decided.
    SearchErrorCount = 2;
    RunPass(w);
    EXPECT_EQ(w.StatusOf(2), -3);
    EXPECT_EQ(SearchErrorCount.load(), 3);
    const auto lines = w.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{
                  "Нашей ссылки нет в индексе на странице\tdonor.test/a.html",
                  "Ошибка в ответе поисковика (ссылка), пропущена ссылка\t" + kAnchorQuery, kEnd}));

    // The next pass puts -3 back to 2; a usable page answer resets the count.
    RunPass(w);
    // The row is put back from -3 to 2; this time the anchor query succeeds with zero, so the row
    // is refused.
    EXPECT_EQ(w.StatusOf(2), -9);
    EXPECT_EQ(SearchErrorCount.load(), 0);
}

TEST(IndexChecker, AFailedSiteCountIsAnErrorThatTheUsablePageAnswerDoesNotUndo) {
    Reset reset;
    // The fault has after 1, so the second query fails, which is the site count; the page query
    // before it answers normally.
    CheckWorld w(json{{"index", {{"sites", {{"donor.test", 120}}}}},
                      {"faults",
                       {{{"engine", "yandexXml"},
                         {"action", "fault"},
                         {"code", 2},
                         {"after", 1},
                         {"times", 1}}}}});
    Placement p;
    p.id = 1;
    p.idStatus = 2;
    w.Store(p);
    // Trace: the page answer resets 3 to 0 and the failed site count raises it to 1. Nothing is
    // cached for the failed site, and the row ends at -3.
    SearchErrorCount = 3;
    RunPass(w);
    EXPECT_EQ(SearchErrorCount.load(), 1) << "reset by the page answer, raised by the site count";
    EXPECT_EQ(w.StatusOf(1), -3);
    EXPECT_TRUE(Has(w.Lines(),
                    "Ошибка в ответе поисковика (GBL), пропущена "
                    "ссылка\thost=\"donor.test*\"|host=\"www.donor.test*\""));
    EXPECT_EQ(w.Scalar("select count(*) from siteindex"), "0");
}

TEST(IndexChecker, ASiteAtMinSitePagesIsBlacklistedWithEveryRowOfIt) {
    Reset reset;
    // With MinSitePages=2, a site with exactly 2 pages counts as too small, while 3 pages does
    // not.
    CheckWorld w(json{{"index", {{"sites", {{"three.test", 3}, {"two.test", 2}}}}}},
                 "MinSitePages=2\n");
    auto store = [&](int64_t id, int64_t account, int64_t site, const std::string& url,
                     const std::string& uri, int status) {
        Placement p;
        p.id = id;
        p.accountId = account;
        p.siteId = site;
        p.siteUrl = url;
        p.pageUri = uri;
        p.idStatus = status;
        w.Store(p);
    };
    // Site 30 has 3 pages, so only row 1's page is refused. Site 20 has 2 pages, so rows 3 to 5
    // are all refused, whatever their account, status or www prefix.
    store(1, 501, 30, "http://three.test", "/a.html", 2);
    store(2, 502, 30, "http://three.test", "/b.html", 1);
    store(3, 501, 20, "http://www.two.test", "/a.html", 2);
    store(4, 502, 20, "http://two.test", "/b.html", 1);
    store(5, 502, 20, "http://two.test", "/c.html", 3);
    RunPass(w);
    EXPECT_EQ(w.StatusOf(1), -9);
    EXPECT_EQ(w.StatusOf(2), 1) << "count 3: the page alone is refused";
    EXPECT_EQ(w.StatusOf(3), -9);
    EXPECT_EQ(w.StatusOf(4), -9) << "count 2: the site's rows of every account";
    EXPECT_EQ(w.StatusOf(5), -9);
    const auto lines = w.Lines();
    EXPECT_TRUE(Has(lines, "Отказать:\tthree.test/a.html"));
    EXPECT_TRUE(Has(lines, "GBL:\ttwo.test"));
    // The blacklist holds a single entry for site 20, even though its rows are stored with two
    // different URL forms.
    EXPECT_EQ(GblList.Lines(), std::vector<std::string>{"http://two.test"});
    EXPECT_EQ(w.Query("select url, indexed from siteindex order by url"),
              (std::vector<std::vector<std::string>>{{"three.test", "3"}, {"two.test", "2"}}));
}

TEST(IndexChecker, AFreshSiteCountIsUsedForADayAndThenAskedAgain) {
    Reset reset;
    // The cached count of 1 is at or below MinSitePages=2, so while the entry is fresh it
    // blacklists the site without a host query.
    CheckWorld w(json{{"index", {{"sites", {{"donor.test", 40}}}}}}, "MinSitePages=2\n");
    w.Exec("insert into siteindex (url, indexed) values ('donor.test', 1)");
    Placement p;
    p.id = 1;
    p.idStatus = 2;
    w.Store(p);
    RunPass(w);
    EXPECT_EQ(w.EngineQueries("yandexXml"), std::vector<std::string>{kPageQuery})
        << "a fresh entry asks no query";
    EXPECT_TRUE(Has(w.Lines(), "GBL:\tdonor.test")) << "the stored count decides";

    // Just over 24 hours makes the entry stale. The new row then sends its page query and a host
    // query, which is three queries in all. The answer of 40 is above the limit, so only the page
    // is refused.
    w.clock.Advance(std::chrono::hours(24) + std::chrono::minutes(1));
    Placement again = p;
    again.id = 2;
    again.pageId = 2;
    w.Store(again);
    RunPass(w);
    EXPECT_EQ(w.EngineQueries("yandexXml").size(), 3u);
    EXPECT_EQ(w.StatusOf(2), -9);
    EXPECT_TRUE(Has(w.Lines(), "Отказать:\tdonor.test/a.html"));
    EXPECT_EQ(w.Query("select url, indexed from siteindex"),
              (std::vector<std::vector<std::string>>{{"donor.test", "40"}}))
        << "the stale entry is updated in place";
}

TEST(IndexChecker, TenCheckersAtMostAndRowsStuckMoreThanFourMinutesComeBack) {
    Reset reset;
    CheckWorld w(json{{"donors", {{"donor.test", {{"pages", {{"/a.html", Fine()}}}}}}},
                      {"index", {{"pages", {{"donor.test/a.html", json::array({"buy a sofa"})}}}}}},
                 "MinDelay=7\n");
    Placement a;
    a.id = 42;
    w.Store(a);

    // Hold the pick: the checkers the coordinator starts wait, and stay listed.
    std::unique_lock pick(*w.dm->PickLock);
    TIndexChecker::Launch(*w.dm, 501, MakeSearchCounter(*w.dm->http, SearchEngine::YandexXml));
    auto cycles = [&] {
        const auto pauses = w.clock.Pauses();
        return std::count(pauses.begin(), pauses.end(), 7);
    };
    // Waits up to 30 real seconds for n more cycles, sampling ThreadList every millisecond, and
    // returns the largest count it saw.
    auto waitCycles = [&](long n) {
        const long until = cycles() + n;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        size_t most = 0;
        while (cycles() < until && std::chrono::steady_clock::now() < end) {
            most = std::max(most, w.dm->ThreadList->Count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GE(cycles(), until);
        return most;
    };
    waitCycles(12);
    EXPECT_EQ(w.dm->ThreadList->Count(), 10u);
    EXPECT_EQ(waitCycles(20), 10u) << "no eleventh checker";
    EXPECT_EQ(w.dm->ThreadList->Count(), 10u);

    // The row is now in the page check; three minutes on it is left there.
    w.Exec("update seolink set id_status=9, date_set_status=current_timestamp where id=42");
    // After three minutes the row is younger than the four-minute limit, so it stays at 9 and no
    // return is logged.
    w.clock.Advance(std::chrono::minutes(3));
    waitCycles(5);
    EXPECT_EQ(w.StatusOf(42), 9);
    EXPECT_FALSE(Has(w.Lines(), "Возвращена на проверку ссылка id=42"));

    // Five minutes on it comes back to 1, once.
    w.clock.Advance(std::chrono::minutes(2));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Has(w.Lines(), "Возвращена на проверку ссылка id=42") &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(w.StatusOf(42), 1);
    // Turning the clock back keeps the returned row from counting as stuck again before the
    // checkers are let go.
    w.clock.Advance(-std::chrono::minutes(5));

    // Once released, one checker takes row 42, checks its page and accepts it. Every checker then
    // ends, which leaves ThreadList empty.
    pick.unlock();
    w.WaitWorkers();
    EXPECT_EQ(w.StatusOf(42), 3);
    const auto lines = w.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Возвращена на проверку ссылка id=42"), 1);
    EXPECT_TRUE(Has(lines, "Проверено:\tdonor.test/a.html"));
    EXPECT_TRUE(Has(lines, "Одобрить:\tdonor.test/a.html"));
    EXPECT_EQ(lines.back(), kEnd);
    EXPECT_EQ(w.dm->ThreadList->Count(), 0u);
}

TEST(IndexChecker, ASavedCopyWithoutTheLinkIsLoggedAndTheVerdictStands) {
    Reset reset;
    json pages = json::object();
    pages["donor.test/a.html"] = {
        {"anchors", json::array({"buy a sofa"})},
        {"copy", {{"body", "<html><body><P>Old Copy, No Link</P></body></html>"}}}};
    // Only the b.html copy contains a link to the stored URL 111. The a.html copy has none, so
    // only a.html is logged as cloaking.
    pages["donor.test/b.html"] = {{"anchors", json::array({"buy a sofa"})},
                                  {"copy",
                                   {{"body",
                                     "<html><body><a href=\"http://shop.test/sofa.html\" "
                                     "target=\"_blank\">buy a sofa</a></body></html>"}}}};
    json scenario = json::object();
    scenario["index"]["pages"] = pages;
    CheckWorld w(scenario);
    w.StoreUrl(111, "http://shop.test/sofa.html");
    for (int64_t id : {1, 2}) {
        Placement p;
        p.id = id;
        p.pageUri = id == 1 ? "/a.html" : "/b.html";
        p.daysPlaced = 90;
        p.idStatus = 2;
        w.Store(p);
    }
    RunPass(w);
    EXPECT_EQ(w.StatusOf(1), 3);
    EXPECT_EQ(w.StatusOf(2), 3);
    const auto lines = w.Lines();
    const auto cloaking =
        std::find(lines.begin(), lines.end(),
                  "Обнаружен КЛОАКИНГ\tdonor.test/a.html\thttp://shop.test/sofa.html");
    // The line after the cloaking line holds the saved copy in lower case. The verdict of 3 stands
    // for both rows.
    ASSERT_NE(cloaking, lines.end());
    ASSERT_NE(cloaking + 1, lines.end());
    EXPECT_NE((cloaking + 1)->find("<html><body><p>old copy, no link</p></body></html>"),
              std::string::npos)
        << *(cloaking + 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) { return l.find("КЛОАКИНГ") != std::string::npos; }),
              1);
}

TEST(IndexChecker, AStopRequestEndsThePass) {
    Reset reset;
    CheckWorld w(json::object());
    Placement p;
    p.id = 1;
    w.Store(p);
    // With the stop flag set before launch, the pass sends no query at all and logs only its end
    // line.
    StopRequested = true;
    RunPass(w);
    EXPECT_EQ(w.Lines(), std::vector<std::string>{kEnd});
    EXPECT_TRUE(w.EngineQueries().empty());
}

}  // namespace
}  // namespace harvolen::test
