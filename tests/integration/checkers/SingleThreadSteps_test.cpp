/*
 * Tests the single-thread check steps against a sandbox world. Each test builds a CheckWorld from
 * a JSON scenario and a settings text. SingleRun then logs in as account 501, stores three
 * placements of donor.test and wires a delete statement and counters into a DirectSendRun and the
 * steps. PageStep or IndexStep is called on a placement read back from seolink. The test then
 * checks the outcome, the last log lines, the counters, the stored rows and the decisions the
 * sandbox recorded, in the order they arrived.
 */
#include "CheckWorld.h"

#include "analysis/EngineCounters.h"
#include "base/Md5.h"
#include "db/Statement.h"
#include "exchange/ExchangeSession.h"
#include "linkcontrol/DirectSenders.h"
#include "linkcontrol/SingleThreadSteps.h"

#include <gtest/gtest.h>

namespace harvolen::test {
namespace {

using nlohmann::json;

// One account (501, login and password "demo") with project 11, URL 111 and placements 9001, 9002
// and 9003 on donor.test at /a.html, /b.html and /c.html; SingleRun stores the same ids and page
// URIs, so the two lists must change together.
json Exchange() {
    json placements = json::array();
    for (int i : {9001, 9002, 9003}) {
        placements.push_back({{"id", i},
                              {"site_url", "http://donor.test"},
                              {"page_uri", i == 9003   ? "/c.html"
                                           : i == 9002 ? "/b.html"
                                                       : "/a.html"}});
    }
    return json::array(
        {{{"id", 501},
          {"login", "demo"},
          {"password", "demo"},
          {"projects", json::array({{{"id", 11},
                                     {"urls", json::array({{{"id", 111},
                                                            {"url", "http://shop.test/sofa.html"},
                                                            {"placements", placements}}})}}})}}});
}

// A single-thread run's pieces around the steps: the logged-in account, the
// delete statement, the counters, and the Yandex XML counter.
struct SingleRun {
    // Members are built in declaration order, so remove and counters already exist when run takes
    // them, and run exists when steps takes it; reordering the fields breaks that.
    explicit SingleRun(CheckWorld& w)
        : world(w),
          remove(w.dm->NewStatement("DELETE FROM seolink where id = :id")),
          run{*w.dm, remove, counters, true},
          steps(run, MakeSearchCounter(*w.dm->http, SearchEngine::YandexXml)) {
        // The login sends the MD5 hex digest of the password and must answer with the scenario's
        // account id.
        EXPECT_EQ(ExchangeLogin(*w.dm->http, "demo", Md5Hex("demo")), 501);
        for (int64_t id : {9001, 9002, 9003}) {
            Placement p;
            p.id = id;
            p.pageUri = id == 9003 ? "/c.html" : id == 9002 ? "/b.html" : "/a.html";
            w.Store(p);
        }
    }
    SinglePlacement Current(int64_t id) {
        const auto row =
            world.Query("select id, site_id, site_url, page_uri, status from seolink where id=" +
                        std::to_string(id));
        EXPECT_EQ(row.size(), 1u);
        SinglePlacement p{row[0][0], row[0][1], row[0][2], row[0][3], row[0][4], row[0][2]};
        if (p.host.rfind("http://", 0) == 0) {
            p.host.erase(0, 7);
        }
        return p;
    }
    // Copies the sandbox's decisions in the order it recorded them.
    std::vector<json> Decisions() {
        const json state = world.sandbox.State();
        return {state["decisions"].begin(), state["decisions"].end()};
    }

    CheckWorld& world;
    std::unique_ptr<Statement> remove;
    SingleRunCounters counters;
    DirectSendRun run;
    SingleThreadSteps steps;
};

// With CheckExtLink=0 every link type goes on and the donor is never asked for a page, even though
// it would answer 404.
TEST(SingleThreadSteps, WithCheckExtLinkOffNoPageIsFetched) {
    CheckWorld w(json{{"accounts", Exchange()},
                      {"donors", {{"donor.test", {{"otherPages", {{"status", 404}}}}}}}},
                 "CheckExtLink=0\n");
    SingleRun r(w);
    for (LinkType type : {LinkType::All, LinkType::New, LinkType::Old}) {
        EXPECT_EQ(r.steps.PageStep(r.Current(9001), type), StepOutcome::GoOn);
    }
    EXPECT_TRUE(w.DonorTargets().empty());
    EXPECT_EQ(r.counters.errors, 0);
}

TEST(SingleThreadSteps, ASilentPageGoesOnForAllAndIsRegisteredByIdOtherwise) {
    CheckWorld w(json{{"accounts", Exchange()},
                      {"donors", {{"donor.test", {{"otherPages", {{"status", 404}}}}}}}},
                 "CheckExtLink=1\nMaxNoResponce=3\n");
    SingleRun r(w);
    // For All a silent page goes on and nothing is registered or counted.
    EXPECT_EQ(r.steps.PageStep(r.Current(9001), LinkType::All), StepOutcome::GoOn);
    EXPECT_EQ(w.Scalar("select count(*) from PAGESNORESP"), "0");
    EXPECT_EQ(r.counters.errors, 0);

    // For New the silent page is skipped, counted as an error and registered under the placement
    // id 9001, not under its URL.
    EXPECT_EQ(r.steps.PageStep(r.Current(9001), LinkType::New), StepOutcome::Skipped);
    EXPECT_EQ(w.Scalar("select id from PAGESNORESP"), "9001") << "keyed by the placement";
    EXPECT_EQ(r.counters.errors, 1);
    EXPECT_EQ(w.ui.log.back(), "Страница не отвечает:\tdonor.test/a.html");
    EXPECT_EQ(w.StatusOf(9001), 1) << "the step changes no status";

    // A day later the same page is still only skipped: the error count rises, but no decision is
    // sent yet.
    w.clock.Advance(std::chrono::hours(24));
    EXPECT_EQ(r.steps.PageStep(r.Current(9001), LinkType::Old), StepOutcome::Skipped);
    EXPECT_EQ(w.ui.log.back(), "Страница не отвечает:\tdonor.test/a.html");
    EXPECT_EQ(r.counters.errors, 2);
    EXPECT_TRUE(r.Decisions().empty());

    // 49 more hours put the clock 73 hours after the first registration; now the step refuses. It
    // counts one refusal, clears the register, deletes the row and sends a single delete decision.
    w.clock.Advance(std::chrono::hours(49));
    EXPECT_EQ(r.steps.PageStep(r.Current(9001), LinkType::New), StepOutcome::Skipped);
    EXPECT_EQ(w.ui.log.back(), "Страница не отвечает слишком долго:\tdonor.test/a.html");
    EXPECT_EQ(r.counters.errors, 3);
    EXPECT_EQ(r.counters.refused, 1);
    EXPECT_EQ(w.Scalar("select count(*) from PAGESNORESP"), "0");
    EXPECT_EQ(w.Scalar("select count(*) from seolink where id=9001"), "0");
    const auto decisions = r.Decisions();
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0]["kind"], "delete");
    // The id is compared through dump, so the numeric 9001 matches the text "9001".
    EXPECT_EQ(decisions[0]["id"].dump(), "9001");
}

// Page a has 8 external links and page b has 7, so 7 passes and 8 refuses; b's 300-character text
// would fail a text test.
TEST(SingleThreadSteps, TooManyExternalLinksRefuseAtOnce) {
    json scenario = {{"accounts", Exchange()}};
    scenario["donors"]["donor.test"]["pages"]["/a.html"]["figures"] = {{"externalLinks", 8},
                                                                       {"textSize", 1500}};
    scenario["donors"]["donor.test"]["pages"]["/b.html"]["figures"] = {{"externalLinks", 7},
                                                                       {"textSize", 300}};
    CheckWorld w(scenario, "CheckExtLink=1\n");
    SingleRun r(w);
    // The refusal finishes at once, and the log line names the link count.
    EXPECT_EQ(r.steps.PageStep(r.Current(9001), LinkType::New), StepOutcome::Finished);
    EXPECT_EQ(w.ui.log.front(), "Отказать (вн.ссылок 8):\tdonor.test/a.html");
    EXPECT_EQ(r.counters.refused, 1);
    // No text test in this mode.
    EXPECT_EQ(r.steps.PageStep(r.Current(9002), LinkType::New), StepOutcome::GoOn);
    // Only a's refusal reached the sandbox; b's GoOn sent nothing.
    EXPECT_EQ(r.Decisions().size(), 1u);
}

// donor.test has 0 pages in the index, so one step refuses all three stored placements of the site
// and blacklists it once.
TEST(SingleThreadSteps, ASiteOutOfTheIndexHasEveryRowRefusedAndOneBlacklistCall) {
    CheckWorld w(json{{"accounts", Exchange()}, {"index", {{"sites", {{"donor.test", 0}}}}}},
                 "MinDelay=100\nMinSitePages=2\n");
    SingleRun r(w);
    // Clearing the clock leaves only this step's pauses to inspect.
    w.clock.Clear();
    EXPECT_EQ(r.steps.IndexStep(r.Current(9002)), StepOutcome::Finished);
    // The page query runs first, then the site query; each asks for both the bare and the www
    // host.
    EXPECT_EQ(w.EngineQueries("yandexXml"),
              (std::vector<std::string>{"url=\"donor.test/b.html\"|url=\"www.donor.test/b.html\"",
                                        "url=\"donor.test*\"|url=\"www.donor.test*\""}));
    const auto pauses = w.clock.Pauses();
    EXPECT_NE(std::find(pauses.begin(), pauses.end(), 1600), pauses.end());
    // The site's index count is stored as 0.
    EXPECT_EQ(w.Query("select url, indexed from siteindex"),
              (std::vector<std::vector<std::string>>{{"donor.test", "0"}}));

    const auto& log = w.ui.log;
    EXPECT_TRUE(Has(log, "GBL:\tdonor.test"));
    for (const char* uri : {"/a.html", "/b.html", "/c.html"}) {
        EXPECT_TRUE(Has(log, std::string("Отказать:\tdonor.test") + uri)) << uri;
    }
    std::vector<std::string> kinds;
    for (const auto& d : r.Decisions()) {
        kinds.push_back(d["kind"].get<std::string>());
    }
    // Three deletes, one for each stored placement, then one blacklist decision for the site URL.
    EXPECT_EQ(kinds, (std::vector<std::string>{"delete", "delete", "delete", "blacklist"}));
    EXPECT_EQ(r.Decisions().back()["site"], "http://donor.test");
    EXPECT_EQ(r.counters.refused, 3);
    EXPECT_EQ(r.counters.blacklisted, 1);
    EXPECT_EQ(w.Scalar("select count(*) from seolink"), "0");
}

// Requests in order: 9001's page query (1, answers), 9002's page query (2, fails), 9002's page and
// site queries (3 answers, 4 fails), then 9002's queries again (5, 6). Request 2 being 9002's page
// query shows that 9001's accept needed no site query.
TEST(SingleThreadSteps, AnIndexedPageIsAcceptedAndEngineFailuresAreCounted) {
    // The engine fails the second and the fourth request.
    CheckWorld w(
        json{{"accounts", Exchange()},
             {"index",
              {{"sites", {{"donor.test", 50}}}, {"pages", {{"donor.test/a.html", json::array()}}}}},
             {"faults",
              {{{"engine", "yandexXml"},
                {"action", "fault"},
                {"code", 2},
                {"after", 1},
                {"times", 1}},
               {{"engine", "yandexXml"},
                {"action", "fault"},
                {"code", 2},
                {"after", 3},
                {"times", 1}}}}},
        "MinSitePages=2\n");
    SingleRun r(w);
    // Starting from 2 shows that one good answer resets the count of failures in a row to 0.
    r.counters.searchFailures = 2;
    EXPECT_EQ(r.steps.IndexStep(r.Current(9001)), StepOutcome::Finished);
    EXPECT_TRUE(Has(w.ui.log, "Одобрить:\tdonor.test/a.html"));
    EXPECT_EQ(r.counters.accepted, 1);
    EXPECT_EQ(r.counters.searchFailures, 0);

    // The page query fails: an error and a failure in a row; the row stays.
    EXPECT_EQ(r.steps.IndexStep(r.Current(9002)), StepOutcome::Skipped);
    EXPECT_EQ(w.ui.log.back(), "Ошибка в ответе поисковика (ссылка), ссылка пропущена...");
    EXPECT_EQ(r.counters.searchFailures, 1);
    EXPECT_EQ(r.counters.errors, 1);
    // The page answers, the site query fails: an error, not a failure in a row.
    EXPECT_EQ(r.steps.IndexStep(r.Current(9002)), StepOutcome::Skipped);
    EXPECT_EQ(w.ui.log.back(), "Ошибка в ответе поисковика (GBL), ссылка пропущена...");
    EXPECT_EQ(r.counters.searchFailures, 0);
    EXPECT_EQ(r.counters.errors, 2);
    // A failed site query stores no site count.
    EXPECT_EQ(w.Scalar("select count(*) from siteindex"), "0");
    // Then the page is out and the site in: the placement alone is refused.
    EXPECT_EQ(r.steps.IndexStep(r.Current(9002)), StepOutcome::Finished);
    EXPECT_TRUE(Has(w.ui.log, "Отказать:\tdonor.test/b.html"));
    EXPECT_EQ(r.counters.refused, 1);
    std::vector<std::string> kinds;
    for (const auto& d : r.Decisions()) {
        kinds.push_back(d["kind"].get<std::string>());
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"accept", "delete"}));
    // 9003 was never stepped, so its row stays.
    EXPECT_EQ(w.Scalar("select count(*) from seolink where id=9003"), "1");
}

}  // namespace
}  // namespace harvolen::test
