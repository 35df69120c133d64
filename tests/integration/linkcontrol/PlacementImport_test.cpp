/*
 * Integration tests for the placement import, run against a scripted exchange world. ImportWorld
 * gives the remote side and StoreLocalWorld gives the local side. A test then runs either the
 * whole stage or one account's import through the fixture's Target. The checks read the recorded
 * exchange calls, the seolink table and the UI log. StopRequested is global state shared with the
 * import, so SetUp and TearDown reset it and a stop set in one test cannot reach the next. Target
 * hands over the fixture's urls and insert and a lambda over linkType, so a test sets linkType
 * before it starts the import.
 */
#include "linkcontrol/PlacementImport.h"
#include "../commands/ExchangeWorld.h"
#include "linkcontrol/RunState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace harvolen::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;
using nlohmann::json;

// Builds the smallest placement record, always on the same donor site. Callers add members to it
// or override them to make each case.
json Placement(int64_t id, const std::string& page) {
    return {{"id", id}, {"site_url", "http://donor.test"}, {"page_uri", page}};
}

// Account seo1 (301) with four URLs: 111 with a new and an old placement,
// 112 with a placement the insert cannot take and a good one, 113 switched
// off locally, 114 without placements. Account seo2 (302) has one URL.
json ImportWorld() {
    json p9001 = Placement(9001, "/a.html");
    p9001["date_placed"] = "20100301T10:00:00";
    p9001["date_blocked"] = "20100505T00:00:00";
    p9001["date_price_changed"] = nullptr;  // the account's "today" stays
    json p9002 = Placement(9002, "/b.html");
    p9002["status"] = "OK";
    p9002["date_blocked"] = nullptr;  // keeps the previous placement's value
    json p9003 = Placement(9003, "/c.html");
    // An extra member the insert has no column for; the stage test expects URL b's block to log an
    // error line for it and to count only 9004 as loaded.
    p9003["surprise"] = "no such column";
    return {
        {"accounts",
         json::array(
             {{{"id", 301},
               {"login", "seo1"},
               {"password", "s1"},
               {"projects",
                json::array(
                    {{{"id", 11},
                      {"name", "P"},
                      {"urls",
                       json::array({
                           {{"id", 111},
                            {"url", "http://shop.test/a"},
                            {"placements", json::array({p9001, p9002})}},
                           {{"id", 112},
                            {"url", "http://shop.test/b"},
                            {"placements", json::array({p9003, Placement(9004, "/d.html")})}},
                           {{"id", 113},
                            {"url", "http://shop.test/c"},
                            {"placements", json::array({Placement(9005, "/e.html")})}},
                           {{"id", 114}, {"url", "http://shop.test/d"}},
                       })}}})}},
              {{"id", 302},
               {"login", "seo2"},
               {"password", "s2"},
               {"projects",
                json::array(
                    {{{"id", 21},
                      {"name", "Q"},
                      {"urls", json::array({{{"id", 211},
                                             {"url", "http://r.test/"},
                                             {"placements", json::array({Placement(
                                                                9101, "/r.html")})}}})}}})}}})}};
}

// Each test calls Open first, then StoreLocalWorld, then an import entry point with Target().
struct ImportFixture : ::testing::Test {
    // The stop test sets this flag from another thread, so every test starts and ends with it
    // cleared.
    void SetUp() override { StopRequested = false; }
    void TearDown() override { StopRequested = false; }

    // The projects and URLs as the projects import left them; URL 113 is switched off.
    void StoreLocalWorld(ExchangeWorld& w) {
        // Both accounts are stored with the scenario's logins and passwords, so the stage's own
        // logins succeed.
        w.StoreAccount(301, "seo1", "s1", true, false);
        w.StoreAccount(302, "seo2", "s2", true, false);
        w.Exec("insert into seoproject (id, id_account, name) values (11, 301, 'P')");
        w.Exec("insert into seoproject (id, id_account, name) values (21, 302, 'Q')");
        // Status -1 marks URL 113 as switched off. The new-links stage skips it, while an
        // all-links import still asks for it and stores its placement with -1.
        for (const auto& [id, project, url, status] :
             std::vector<std::tuple<int, int, std::string, int>>{
                 {111, 11, "http://shop.test/a", 1},
                 {112, 11, "http://shop.test/b", 1},
                 {113, 11, "http://shop.test/c", -1},
                 {114, 11, "http://shop.test/d", 1},
                 {211, 21, "http://r.test/", 1}}) {
            // The SQL is built by joining the fixed tuple values above.
            w.Exec("insert into seourl (id, project_id, url, id_status) values (" +
                   std::to_string(id) + ", " + std::to_string(project) + ", '" + url + "', " +
                   std::to_string(status) + ")");
        }
        // Cached rows of the accounts: every state is replaced by the import.
        w.Exec("insert into seolink (id, account_id, id_status) values (1, 301, -9)");
        // After the stage both cached rows are gone. A single-account import of 301 leaves row 2
        // of account 302 as it was: id_status 3, empty status and date.
        w.Exec("insert into seolink (id, account_id, id_status) values (2, 302, 3)");
    }

    // Replaces any earlier world, so the fixture's statement and dataset must not outlive this
    // call.
    ExchangeWorld& Open(const json& scenario) {
        world = std::make_unique<ExchangeWorld>(scenario);
        return *world;
    }

    // The world outlives the statement and dataset made on its data module.
    std::unique_ptr<ExchangeWorld> world;
    // Declared after world, so C++ destroys these members first and the world is still alive when
    // they go.
    std::unique_ptr<Dataset> urls;
    std::unique_ptr<Statement> insert;
    // New by default, which is what the stage test relies on.
    LinkType linkType = LinkType::New;
    // The lambda captures this, so it returns linkType as it stands at the moment the import calls
    // it.
    PlacementImportTarget Target() {
        return {urls, insert, [this] { return linkType; }};
    }
};

// Local date as YYYY-MM-DD, for example 2024-05-17. 9001's date_price_changed is null, so the
// expected row uses the run's current date.
std::string Today() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[16];
    std::strftime(buf, sizeof(buf), "%Y-%m-%d", &local);
    return buf;
}

// The lines logged for one URL: its heading and what follows up to the next heading.
Lines UrlBlock(const Lines& log, const std::string& url) {
    // Finds the heading line of the URL. With no heading the result is empty, so a skipped URL
    // compares equal to an empty block.
    const auto start = std::find(log.begin(), log.end(), "Загрузка ссылок для URL: " + url);
    if (start == log.end()) {
        return {};
    }
    auto end = start + 1;
    // rfind(prefix, 0) == 0 tests for a prefix. The block also stops at a login line, so the last
    // URL of one account does not take in the next account's "Авторизация" line.
    while (end != log.end() && end->rfind("Загрузка ссылок для URL: ", 0) != 0 &&
           end->rfind("Авторизация ", 0) != 0) {
        ++end;
    }
    // The heading itself is left out, so the block holds only the result lines.
    return Lines(start + 1, end);
}

// Expected rows: where the scenario gives no date, date_placed and date_price_changed read
// 2009-12-31. 9001 keeps its own date_placed of 2010-03-01.
TEST_F(ImportFixture, NewLinksStageAsksForWaitSeoOfSwitchedOnUrlsAndReportsEachPlacement) {
    ExchangeWorld& w = Open(ImportWorld());
    StoreLocalWorld(w);
    ImportPlacementsStage(w.dm(), Target());

    // Only switched-on URLs, each with "WAIT_SEO" after its id.
    std::vector<std::string> asked;
    // The params are dumped to JSON text and then sorted, so the check does not depend on the
    // order of the calls.
    for (const json& call : w.Calls("sape.get_url_links")) {
        asked.push_back(call["params"].dump());
    }
    std::sort(asked.begin(), asked.end());
    // 113 is missing from this list because it is switched off locally.
    EXPECT_EQ(asked, (Lines{R"(["111","WAIT_SEO"])", R"(["112","WAIT_SEO"])",
                            R"(["114","WAIT_SEO"])", R"(["211","WAIT_SEO"])"}));

    // 9002 is not new, 9003 has a member the insert lacks; the others start in 1.
    EXPECT_EQ(w.Query("select id, account_id, url_id, id_status, status, site_url, page_uri, "
                      "date_placed, date_price_changed from seolink order by id"),
              (Rows{{"9001", "301", "111", "1", "WAIT_SEO", "http://donor.test", "/a.html",
                     "2010-03-01", Today()},
                    {"9004", "301", "112", "1", "WAIT_SEO", "http://donor.test", "/d.html",
                     "2009-12-31", "2009-12-31"},
                    {"9101", "302", "211", "1", "WAIT_SEO", "http://donor.test", "/r.html",
                     "2009-12-31", "2009-12-31"}}));

    const Lines& log = w.ui().log;
    ASSERT_GE(log.size(), 2u);
    // The stage heading starts with a CRLF, and the first account's login line follows it
    // directly.
    EXPECT_EQ(log[0], "\r\nЗагрузка ссылок.");
    EXPECT_EQ(log[1], "Авторизация seo1 прошла успешно!");
    EXPECT_TRUE(Contains(log, "Авторизация seo2 прошла успешно!"));
    EXPECT_EQ(UrlBlock(log, "http://shop.test/a"), (Lines{" загружено новых ссылок: 1"}));
    // The refused 9003 gives one error line, followed by a count that includes only 9004.
    EXPECT_EQ(UrlBlock(log, "http://shop.test/b"),
              (Lines{" ошибка при загрузке ссылки: 0", " загружено новых ссылок: 1"}));
    EXPECT_EQ(UrlBlock(log, "http://shop.test/d"), (Lines{" загружено новых ссылок: 0"}));
    EXPECT_FALSE(Contains(log, "Загрузка ссылок для URL: http://shop.test/c"));
    // Worked count: 1 stage line + 2 logins + a(2) + b(3) + d(2) + r(2) = 12.
    EXPECT_EQ(log.size(), 12u);  // two logins, four URLs of two or three lines, the stage line
}

// Single-account run in All mode: every local URL of 301 is asked for, switched-off 113 included,
// and the params carry only the id.
TEST_F(ImportFixture, AllLinksOfEveryUrlInASingleThreadRunCarryMembersOver) {
    ExchangeWorld& w = Open(ImportWorld());
    StoreLocalWorld(w);
    linkType = LinkType::All;
    // The single-account entry point does not log in, so the test logs in first. The ASSERT stops
    // the test if the exchange does not answer with id 301.
    ASSERT_EQ(ExchangeLogin(*w.dm().http, "seo1", Md5Hex("s1")), 301);
    ImportPlacements(w.dm(), 301, RunMode::SingleThread, Target());

    std::vector<std::string> asked;
    for (const json& call : w.Calls("sape.get_url_links")) {
        asked.push_back(call["params"].dump());
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (Lines{R"(["111"])", R"(["112"])", R"(["113"])", R"(["114"])"}));
    // The switched-off URL's placement comes in -1; 9002 has no date_blocked
    // of its own and keeps the one of 9001. The other account is untouched.
    EXPECT_EQ(w.Query("select id, id_status, status, date_blocked from seolink order by id"),
              (Rows{{"2", "3", "", ""},
                    {"9001", "1", "WAIT_SEO", "2010-05-05"},
                    {"9002", "1", "OK", "2010-05-05"},
                    {"9004", "1", "WAIT_SEO", "2009-12-31"},
                    {"9005", "-1", "WAIT_SEO", "2009-12-31"}}));
    // In All mode both 9001 and 9002 count for URL a, giving 2.
    EXPECT_EQ(UrlBlock(w.ui().log, "http://shop.test/a"), (Lines{" загружено новых ссылок: 2"}));
}

// Old mode in multi-thread mode: the one URL of 302 is asked for with just its id and no status
// filter.
TEST_F(ImportFixture, AnOldLinksImportAsksForTheUrlIdAlone) {
    ExchangeWorld& w = Open(ImportWorld());
    StoreLocalWorld(w);
    linkType = LinkType::Old;
    ASSERT_EQ(ExchangeLogin(*w.dm().http, "seo2", Md5Hex("s2")), 302);
    ImportPlacements(w.dm(), 302, RunMode::MultiThread, Target());
    ASSERT_EQ(w.Calls("sape.get_url_links").size(), 1u);
    EXPECT_EQ(w.Calls("sape.get_url_links")[0]["params"], json::array({"211"}));
}

// The stored id 777 does not match the 301 the exchange answers at login. The account gets no
// fetch and no login line, and its cached row keeps -9; seo2 is still imported.
TEST_F(ImportFixture, AnAccountLoggedInAsAnotherUserKeepsItsCacheAndTheNextIsImported) {
    ExchangeWorld& w = Open(ImportWorld());
    StoreLocalWorld(w);
    // The credentials of seo1 stored under another id: the exchange answers 301.
    w.Exec("update account set id = 777 where id = 301");
    w.Exec("update seoproject set id_account = 777 where id = 11");
    w.Exec("update seolink set account_id = 777 where id = 1");
    ImportPlacementsStage(w.dm(), Target());
    EXPECT_EQ(w.Query("select id, account_id, id_status from seolink order by id"),
              (Rows{{"1", "777", "-9"}, {"9101", "302", "1"}}));
    EXPECT_EQ(w.Methods(), (Lines{"sape.login", "sape.login", "sape.get_url_links"}));
    EXPECT_EQ(w.ui().log,
              (Lines{"\r\nЗагрузка ссылок.", "Авторизация seo2 прошла успешно!",
                     "Загрузка ссылок для URL: http://r.test/", " загружено новых ссылок: 1"}));
}

TEST_F(ImportFixture, UnreadableAnswersGiveTheirLineAndTheImportGoesOn) {
    json world = ImportWorld();
    // The first get_url_links call gets a fault with code 4, and another is answered with a
    // malformed body.
    world["faults"] = json::array(
        {{{"method", "sape.get_url_links"}, {"action", "fault"}, {"code", 4}, {"times", 1}},
         {{"method", "sape.get_url_links"}, {"action", "malformed"}, {"after", 1}, {"times", 1}}});
    ExchangeWorld& w = Open(world);
    StoreLocalWorld(w);
    linkType = LinkType::All;
    ASSERT_EQ(ExchangeLogin(*w.dm().http, "seo1", Md5Hex("s1")), 301);
    ImportPlacements(w.dm(), 301, RunMode::MultiThread, Target());

    size_t failed = 0;
    size_t loaded = 0;
    for (const std::string& line : w.ui().log) {
        // The bool comparisons add 0 or 1 to each counter.
        failed += line == " не удалось загрузить ссылки";
        loaded += line.rfind(" загружено новых ссылок: ", 0) == 0;
    }
    // Two failed URLs and one loaded URL: the failures did not stop the import.
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(loaded, 1u);
    // Faulted calls are not served, so count the requests that carried the method.
    size_t asked = 0;
    // The sandbox's request list also holds requests that were answered with a fault.
    const json state = w.sandbox.State();
    for (const json& request : state["requests"]) {
        asked += request.value("method", "") == "sape.get_url_links";
    }
    EXPECT_EQ(asked, 3u);
}

// A duplicate id makes one insert fail, and the test checks that the import keeps going
// afterwards.
TEST_F(ImportFixture, ARefusedInsertIsCountedAndTheNextPlacementStillGoesIn) {
    ExchangeWorld& w = Open(ImportWorld());
    StoreLocalWorld(w);
    // 9001 is already cached for another account, so its insert fails.
    w.Exec("insert into seolink (id, account_id, id_status) values (9001, 999, 1)");
    linkType = LinkType::All;
    ASSERT_EQ(ExchangeLogin(*w.dm().http, "seo1", Md5Hex("s1")), 301);
    ImportPlacements(w.dm(), 301, RunMode::SingleThread, Target());

    EXPECT_EQ(UrlBlock(w.ui().log, "http://shop.test/a"), (Lines{" загружено новых ссылок: 2"}));
    // The failure reaches the buffered output, while URL a's block still reports 2.
    EXPECT_TRUE(Contains(Buffered(w), "Сбой во время выполнения QueryCloseExecCommit"));
    // 9002 went in on a fresh statement, with what 9001 had bound before it.
    EXPECT_EQ(
        w.Query("select id, account_id, id_status, date_blocked, date_price_changed from "
                "seolink where id in (9001, 9002) order by id"),
        (Rows{{"9001", "999", "1", "", ""}, {"9002", "301", "1", "2010-05-05", "2009-12-31"}}));
    // Worked count for 301: 9002, 9004 and 9005 make 3. 9001 belongs to 999 and 9003 was refused.
    EXPECT_EQ(w.Scalar("select count(*) from seolink where account_id = 301"), "3");
}

TEST_F(ImportFixture, AStopRequestFinishesTheCurrentUrlAndImportsNothingMore) {
    json world = ImportWorld();
    // Every get_url_links answer is held back 600 ms, so the stop arrives while the first URL is
    // still loading.
    world["faults"] =
        json::array({{{"method", "sape.get_url_links"}, {"action", "delay"}, {"delayMs", 600}}});
    ExchangeWorld& w = Open(world);
    StoreLocalWorld(w);
    std::thread stopper([&w] {
        // Polls every 10 ms for up to 500 rounds, about 5 s, until the first fetch is recorded.
        // After that it sets the flag, even on timeout.
        for (int i = 0; i < 500 && w.Calls("sape.get_url_links").empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        StopRequested = true;
    });
    ImportPlacementsStage(w.dm(), Target());
    // Joined before the checks, so the flag has been set by the time the log is read.
    stopper.join();

    ASSERT_EQ(w.Calls("sape.get_url_links").size(), 1u);
    EXPECT_EQ(w.Methods(), (Lines{"sape.login", "sape.get_url_links"}));  // no second account
    const Lines& log = w.ui().log;
    size_t headings = 0;
    for (const std::string& line : log) {
        headings += line.rfind("Загрузка ссылок для URL: ", 0) == 0;
    }
    EXPECT_EQ(headings, 1u);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind(" загружено новых ссылок: ", 0), 0u);  // the URL was finished
    // Account 302 was never reached, so its cached row 2 is still there.
    EXPECT_EQ(w.Scalar("select count(*) from seolink where account_id = 302"), "1");  // kept
}

}  // namespace
}  // namespace harvolen::test
