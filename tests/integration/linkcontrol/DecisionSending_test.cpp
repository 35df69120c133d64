/*
 * Tests the sending of link decisions against an ExchangeWorld built from a JSON description of
 * accounts and placements, with optional scripted faults. SenderFixture caches seolink rows by
 * id_status: -9 for refusals, 3 for acceptances and 1 for undecided rows. It then logs an account
 * in, runs the background sender through ActiveSender, and checks the exchange calls recorded, the
 * log lines, the process-wide RejectList and AcceptList, and the rows left. DirectFixture covers
 * the single-thread path, where SendRefusal, SendAcceptance and SendBlacklist handle one placement
 * each through a DirectSendRun. The last tests send the run's GblList to every full-access
 * account.
 */
#include "../commands/ExchangeWorld.h"
#include "linkcontrol/DirectSenders.h"
#include "linkcontrol/RunState.h"
#include "linkcontrol/SapeSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace harvolen::test {
namespace {

using Lines = std::vector<std::string>;
using nlohmann::json;

// This is the refusal reason used by the direct sends; it carries no extra detail.
const Decision kNotIndexed{DecisionReason::NotIndexed, std::nullopt};

// The page URI comes from the placement id, for example 100250 gives /p100250.html, so list
// entries can be checked by id.
std::string Page(int64_t id) {
    return "/p" + std::to_string(id) + ".html";
}

// Three accounts: "seo" (501, full access) with placements 100001 to 100300,
// "dry" (502, no full access) with 200001 to 200200, and "second" (503, full)
// with none.
json SenderWorld() {
    const auto account = [](int64_t id, const std::string& login, bool full, int64_t first,
                            int count) {
        json placements = json::array();
        for (int i = 0; i < count; ++i) {
            placements.push_back({{"id", first + i},
                                  {"site_url", "http://donor.test"},
                                  {"page_uri", Page(first + i)}});
        }
        // Project ids are the account id times 10 and URL ids the account id times 100, for
        // example 5010 and 50100 for account 501, so they stay distinct across accounts.
        return json{
            {"id", id},
            {"login", login},
            {"password", "pw-" + login},
            {"full", full},
            {"balance", 10.5},
            {"projects", json::array({{{"id", id * 10},
                                       {"name", "P"},
                                       {"urls", json::array({{{"id", id * 100},
                                                              {"url", "http://shop.test/"},
                                                              {"placements", placements}}})}}})}};
    };
    // The third account has count 0, so it has no placements. It matters only where every full
    // account is visited.
    return {{"accounts", json::array({account(501, "seo", true, 100001, 300),
                                      account(502, "dry", false, 200001, 200),
                                      account(503, "second", true, 300001, 0)})}};
}

struct SenderFixture : ::testing::Test {
    void SetUp() override {
        // The stop flag and the three lists are process-wide, so each test must start with them
        // reset.
        StopRequested = false;
        AcceptList.Clear();
        RejectList.Clear();
        GblList.Clear();
    }
    void TearDown() override {
        StopRequested = false;
        // A sender a failed assertion left behind must not outlive the test's database.
        ActiveSender.StopAndWait();
    }

    static json World(json faults = json::array()) {
        json world = SenderWorld();
        // Each fault names a method and an action such as fault, drop, delay, status or malformed,
        // and may limit itself with times.
        world["faults"] = std::move(faults);
        return world;
    }

    void Open(const json& world) {
        w = std::make_unique<ExchangeWorld>(world);
        // The last argument matches the world's full flag: true for 501 and 503, false for 502.
        w->StoreAccount(501, "seo", "pw-seo", true, false, true);
        w->StoreAccount(502, "dry", "pw-dry", true, false, false);
        w->StoreAccount(503, "second", "pw-second", true, false, true);
    }

    void LogIn(const std::string& login, int64_t id) {
        // The login is sent the MD5 hex of the password and must return the account's id.
        ASSERT_EQ(ExchangeLogin(*w->dm().http, login, Md5Hex("pw-" + login)), id);
    }

    // Cached decided placements first..first+count-1 of an account.
    void Cache(int64_t account, int64_t first, int count, int idStatus,
               const std::string& status = "WAIT_SEO") {
        // The ids run from first to first+count-1 inclusive, and each page_uri matches
        // SenderWorld's placement of the same id.
        for (int64_t id = first; id < first + count; ++id) {
            w->Exec(
                "insert into seolink (id, account_id, site_url, page_uri, status, id_status) "
                "values (" +
                std::to_string(id) + ", " + std::to_string(account) + ", 'http://donor.test', '" +
                Page(id) + "', '" + status + "', " + std::to_string(idStatus) + ")");
        }
    }

    // Starts a sender and waits for its end; the lines it logged.
    Lines RunSender(int64_t account, bool full) {
        // Buffered returns every line logged so far. The count taken first lets the result hold
        // only this run's lines.
        const size_t before = Buffered(*w).size();
        EXPECT_TRUE(StartSapeSender(w->dm(), account, full));
        // The wait is capped at 60 s. A false here fails the test, but the lines logged so far are
        // still returned.
        EXPECT_TRUE(ActiveSender.WaitIdle(std::chrono::seconds(60)));
        const Lines all = Buffered(*w);
        return Lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    std::vector<size_t> BatchSizes(const std::string& method) {
        std::vector<size_t> sizes;
        for (const json& call : w->Calls(method)) {
            // The first parameter of a batch call is the array of ids, so its size is the batch
            // size.
            sizes.push_back(call["params"][0].size());
        }
        return sizes;
    }

    // Decisions the exchange recorded: id -> how many times, per kind.
    std::map<std::pair<std::string, int64_t>, int> Decisions() {
        std::map<std::pair<std::string, int64_t>, int> seen;
        const json state = w->sandbox.State();
        for (const json& d : state["decisions"]) {
            // Decisions the exchange recorded without an id are not counted.
            if (d.contains("id")) {
                ++seen[{d["kind"].get<std::string>(), d["id"].get<int64_t>()}];
            }
        }
        return seen;
    }

    std::string Count(const std::string& where) {
        // where is pasted into the SQL unchanged; tests pass fixed conditions, with 1=1 selecting
        // every row.
        return w->Scalar("select count(*) from seolink where " + where);
    }

    std::unique_ptr<ExchangeWorld> w;
};

TEST_F(SenderFixture, TwoHundredFiftyRefusalsGoOutAsThreeBatches) {
    Open(World());
    LogIn("seo", 501);
    Cache(501, 100001, 250, -9);
    const Lines lines = RunSender(501, true);

    // The 250 rows go out in batches of at most 100: 100, 100, then the remaining 50.
    EXPECT_EQ(BatchSizes("sape.placements_delete"), (std::vector<size_t>{100, 100, 50}));
    EXPECT_EQ(lines, (Lines{"Sape сообщил, что удалил 100 ссылок из 100",
                            "После проверки удалено из кеша 100 BAD-ссылок.",
                            "Sape сообщил, что удалил 100 ссылок из 100",
                            "После проверки удалено из кеша 100 BAD-ссылок.",
                            "Sape сообщил, что удалил 50 ссылок из 50",
                            "После проверки удалено из кеша 50 BAD-ссылок.",
                            "Сеанс отправки данных в SAPE завершен."}));
    EXPECT_EQ(Count("1=1"), "0");
    const Lines rejected = RejectList.Lines();
    EXPECT_EQ(rejected.size(), 250u);
    // 250 distinct entries means no row was listed twice.
    EXPECT_EQ(std::set<std::string>(rejected.begin(), rejected.end()).size(), 250u);
    EXPECT_TRUE(Contains(rejected, "http://donor.test/p100250.html"));
    EXPECT_EQ(Decisions().size(), 250u);
    // Drained is the outcome of a run that emptied the cache of decided rows.
    EXPECT_EQ(ActiveSender.LastOutcome(), SenderOutcome::Drained);
}

TEST_F(SenderFixture, ADryRunListsAndDeletesWithoutCallingTheExchange) {
    Open(World());
    LogIn("dry", 502);
    Cache(502, 200001, 120, -9);
    Cache(502, 200121, 2, 3);
    Cache(502, 200123, 1, 3, "OK");
    const Lines lines = RunSender(502, false);

    // Account 502 lacks full access, so only the login reached the exchange, and decisions were
    // listed and deleted locally.
    EXPECT_EQ(w->Methods(), (Lines{"sape.login"}));
    // The order shows the sender switching kinds by round: 100 of the 120 refusals, then the 3
    // acceptances, then the last 20 refusals.
    EXPECT_EQ(lines, (Lines{"После проверки удалено из кеша 100 BAD-ссылок.",
                            "После проверки удалено из кеша 3 ОК-ссылок.",
                            "После проверки удалено из кеша 20 BAD-ссылок.",
                            "Сеанс отправки данных в SAPE завершен."}));
    EXPECT_EQ(Count("1=1"), "0");
    EXPECT_EQ(RejectList.Count(), 120u);
    // Only the two WAIT_SEO rows are listed as accepted; the row already OK is deleted but not
    // listed.
    EXPECT_EQ(AcceptList.Lines(),
              (Lines{"http://donor.test/p200121.html", "http://donor.test/p200122.html"}));
}

TEST_F(SenderFixture, OnlyWaitSeoAcceptancesAreSentButTheWholeBatchLeavesTheCache) {
    Open(World());
    LogIn("seo", 501);
    Cache(501, 100001, 3, 3, "OK");
    Cache(501, 100004, 2, 3);
    const Lines lines = RunSender(501, true);

    ASSERT_EQ(w->Calls("sape.placements_accept_seo").size(), 1u);
    // Ids are sent as strings. Only the WAIT_SEO rows are sent, yet all five rows, the OK ones
    // included, leave the cache.
    EXPECT_EQ(w->Calls("sape.placements_accept_seo")[0]["params"][0],
              json::array({"100004", "100005"}));
    EXPECT_EQ(lines, (Lines{"Sape сообщил, что одобрил 2 ссылок.",
                            "После проверки удалено из кеша 5 ОК-ссылок.",
                            "Сеанс отправки данных в SAPE завершен."}));
    EXPECT_EQ(AcceptList.Lines(),
              (Lines{"http://donor.test/p100004.html", "http://donor.test/p100005.html"}));
    EXPECT_EQ(Count("1=1"), "0");
}

TEST_F(SenderFixture, AcceptancesWithNothingToSendWaitWhileTheBalanceDoesNotAnswer) {
    // With nothing to accept, the sender still calls get_balance. Its single fault makes the run
    // keep the rows and end with ExchangeFailed.
    Open(World(json::array(
        {{{"method", "sape.get_balance"}, {"action", "fault"}, {"code", 7}, {"times", 1}}})));
    LogIn("seo", 501);
    Cache(501, 100001, 3, 3, "OK");
    EXPECT_EQ(RunSender(501, true), (Lines{"Sape не ответил должным образом.",
                                           "Сеанс отправки данных в SAPE завершен."}));
    EXPECT_EQ(Count("id_status = 3"), "3");
    EXPECT_EQ(ActiveSender.LastOutcome(), SenderOutcome::ExchangeFailed);

    // Once the exchange answers again, the next sender removes them silently.
    EXPECT_EQ(RunSender(501, true), (Lines{"После проверки удалено из кеша 3 ОК-ссылок.",
                                           "Сеанс отправки данных в SAPE завершен."}));
    EXPECT_EQ(Count("1=1"), "0");
    EXPECT_TRUE(AcceptList.Lines().empty());
    // Rows already OK are then removed with no accept call and without being listed.
    EXPECT_TRUE(w->Calls("sape.placements_accept_seo").empty());
}

TEST_F(SenderFixture, NothingDecidedEndsAtOnceWithTheClosingLine) {
    Open(World());
    LogIn("seo", 501);
    Cache(501, 100001, 2, 1);
    // Rows with status 1 are undecided and are skipped. Together with account 502's untouched
    // rows, all four remain.
    Cache(502, 200001, 2, -9);  // another account's decisions are not this sender's
    EXPECT_EQ(RunSender(501, true), (Lines{"Сеанс отправки данных в SAPE завершен."}));
    EXPECT_EQ(w->Methods(), (Lines{"sape.login"}));
    EXPECT_EQ(Count("1=1"), "4");
}

TEST_F(SenderFixture, AnAnswerWithFewerItemsStillDeletesTheBatch) {
    Open(World());
    LogIn("seo", 501);
    Cache(501, 100001, 1, -9);
    // The exchange acknowledges only 1 of the 2 ids, yet both rows leave the cache and both are
    // listed as rejected.
    Cache(501, 999001, 1, -9);  // unknown to the exchange
    EXPECT_EQ(RunSender(501, true), (Lines{"Sape сообщил, что удалил 1 ссылок из 2",
                                           "После проверки удалено из кеша 1 BAD-ссылок.",
                                           "Сеанс отправки данных в SAPE завершен."}));
    EXPECT_EQ(Count("1=1"), "0");
    EXPECT_EQ(RejectList.Count(), 2u);
}

TEST_F(SenderFixture, OnlyOneSenderRunsAtATime) {
    Open(World(json::array(
        {{{"method", "sape.placements_delete"}, {"action", "delay"}, {"delayMs", 300}}})));
    LogIn("seo", 501);
    Cache(501, 100001, 1, -9);
    ASSERT_TRUE(StartSapeSender(w->dm(), 501, true));
    // A start while a sender is busy returns false and starts nothing.
    EXPECT_FALSE(StartSapeSender(w->dm(), 501, true));
    ASSERT_TRUE(ActiveSender.WaitIdle(std::chrono::seconds(60)));
    EXPECT_EQ(w->Calls("sape.placements_delete").size(), 1u);
}

TEST_F(SenderFixture, AForcedStopWaitsForTheBatchInHand) {
    Open(World(json::array(
        {{{"method", "sape.placements_delete"}, {"action", "delay"}, {"delayMs", 700}}})));
    LogIn("seo", 501);
    Cache(501, 100001, 250, -9);
    ASSERT_TRUE(StartSapeSender(w->dm(), 501, true));
    // This polls for up to about 5 s until the first batch call is recorded.
    for (int i = 0; i < 1000 && w->Calls("sape.placements_delete").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(w->Calls("sape.placements_delete").size(), 1u);
    // The stop returns only after the sender has ended. The batch in flight completes and its 100
    // rows go; the other 150 stay and no second batch is sent.
    StopSapeSender();

    EXPECT_FALSE(ActiveSender.Busy());
    EXPECT_EQ(ActiveSender.LastOutcome(), SenderOutcome::Stopped);
    EXPECT_EQ(w->Calls("sape.placements_delete").size(), 1u);
    EXPECT_EQ(Count("id_status = -9"), "150");
    EXPECT_EQ(Buffered(*w), (Lines{"Sape сообщил, что удалил 100 ссылок из 100",
                                   "После проверки удалено из кеша 100 BAD-ссылок.",
                                   "Сеанс отправки данных в SAPE завершен."}));
}

TEST_F(SenderFixture, AStopRequestEndsTheSenderBeforeItsFirstBatch) {
    Open(World());
    LogIn("seo", 501);
    Cache(501, 100001, 5, -9);
    // The flag is set before the start, so the sender ends before any batch and all five rows
    // stay.
    StopRequested = true;
    EXPECT_EQ(RunSender(501, true), (Lines{"Сеанс отправки данных в SAPE завершен."}));
    EXPECT_EQ(Count("id_status = -9"), "5");
}

// A decision the exchange did not hear stays cached until a later sender
// delivers it, and the exchange hears every decision exactly once.
TEST_F(SenderFixture, FailedBatchCallsKeepTheirRowsForTheNextSender) {
    // Each fault is used once: one fault and one dropped connection on the delete calls, and one
    // 502 status on the accept call.
    Open(World(json::array({
        {{"method", "sape.placements_delete"}, {"action", "fault"}, {"code", 7}, {"times", 1}},
        {{"method", "sape.placements_delete"}, {"action", "drop"}, {"after", 1}, {"times", 1}},
        {{"method", "sape.placements_accept_seo"},
         {"action", "status"},
         {"status", 502},
         {"times", 1}},
    })));
    LogIn("seo", 501);
    Cache(501, 100001, 30, -9);
    Cache(501, 100031, 4, 3);
    const Lines failed{"Ошибка во время отправки данных в SAPE!",
                       "Сеанс отправки данных в SAPE завершен."};

    // A failed batch ends the run before any acceptance is sent, since the accept call's 502 is
    // still unused in the third run.
    EXPECT_EQ(RunSender(501, true), failed);  // the fault
    EXPECT_EQ(ActiveSender.LastOutcome(), SenderOutcome::ExchangeFailed);
    EXPECT_EQ(Count("id_status = -9"), "30");
    EXPECT_EQ(RunSender(501, true), failed);  // the dropped connection
    EXPECT_EQ(Count("id_status = -9"), "30");
    EXPECT_EQ(Count("id_status = 3"), "4");
    // Rows whose batch failed are neither deleted nor listed.
    EXPECT_EQ(RejectList.Count(), 0u);

    // The refusals get through; the acceptances meet the bad gateway.
    EXPECT_EQ(RunSender(501, true), (Lines{"Sape сообщил, что удалил 30 ссылок из 30",
                                           "После проверки удалено из кеша 30 BAD-ссылок.",
                                           "Ошибка во время отправки данных в SAPE!",
                                           "Сеанс отправки данных в SAPE завершен."}));
    EXPECT_EQ(Count("id_status = 3"), "4");
    EXPECT_TRUE(AcceptList.Lines().empty());

    EXPECT_EQ(RunSender(501, true), (Lines{"Sape сообщил, что одобрил 4 ссылок.",
                                           "После проверки удалено из кеша 4 ОК-ссылок.",
                                           "Сеанс отправки данных в SAPE завершен."}));
    EXPECT_EQ(Count("1=1"), "0");

    // The 34 decisions are 30 refusals and 4 acceptances, each recorded once, so no failed call
    // left a partial record and no batch went out twice.
    const auto decisions = Decisions();
    EXPECT_EQ(decisions.size(), 34u);
    for (const auto& [key, times] : decisions) {
        EXPECT_EQ(times, 1) << key.first << " " << key.second;
        // Ids up to 100030 were cached as refusals, and the rest as acceptances.
        EXPECT_EQ(key.first, key.second <= 100030 ? "delete" : "accept");
    }
    EXPECT_EQ(RejectList.Count(), 30u);
    EXPECT_EQ(AcceptList.Count(), 4u);
}

// --- Direct senders of the single-thread run ------------------------------------------

struct DirectFixture : SenderFixture {
    void Prepare(bool full, bool lists) {
        // One prepared DELETE statement serves every send of this run.
        remove = w->dm().NewStatement("DELETE FROM seolink where id = :id");
        // remove and counters are fixture fields that exist before run is built and for its whole
        // life. full chooses between sending to the exchange and the dry path.
        run = std::make_unique<DirectSendRun>(DirectSendRun{w->dm(), remove, counters, full});
        if (lists) {
            run->acceptList = &accepted;
            run->rejectList = &rejected;
            run->gblList = &blacklisted;
        }
    }
    std::unique_ptr<Statement> remove;
    SingleRunCounters counters;
    RunList accepted, rejected, blacklisted;
    std::unique_ptr<DirectSendRun> run;
};

TEST_F(DirectFixture, DecisionsOfAFullAccountAreSentListedDeletedAndCounted) {
    Open(World());
    LogIn("seo", 501);
    Cache(501, 100001, 3, 1);
    w->Exec("update seolink set status = 'OK' where id = 100003");
    Prepare(true, true);
    // Starting at 2 lets the test see a successful send reset the count of failures in a row to 0.
    counters.exchangeFailures = 2;

    SendRefusal(*run, "100001", kNotIndexed);
    SendAcceptance(*run, "100002", "WAIT_SEO");
    // Accepting an OK row makes no exchange call, as only one accept call is recorded, yet the row
    // is deleted, listed and counted.
    SendAcceptance(*run, "100003", "OK");
    SendBlacklist(*run, "bad.test");

    // Each decision actually sent logs one line; the OK acceptance logs none.
    EXPECT_EQ(w->ui().log,
              (Lines{"Отклонено ссылок:1", "Одобрено ссылок:1", "Сайтов отправлено в GBL:1"}));
    EXPECT_EQ(w->Methods(), (Lines{"sape.login", "sape.placement_delete",
                                   "sape.placement_accept_seo", "sape.urls_gbl_add"}));
    EXPECT_EQ(w->Calls("sape.urls_gbl_add")[0]["params"],
              json::array({json::array({"http://bad.test"})}));
    EXPECT_EQ(Count("1=1"), "0");
    EXPECT_EQ(rejected.Lines(), (Lines{"http://donor.test/p100001.html"}));
    EXPECT_EQ(accepted.Lines(),
              (Lines{"http://donor.test/p100002.html", "http://donor.test/p100003.html"}));
    EXPECT_EQ(blacklisted.Lines(), (Lines{"http://bad.test"}));
    EXPECT_EQ(counters.refused, 1);
    EXPECT_EQ(counters.accepted, 2);
    EXPECT_EQ(counters.blacklisted, 1);
    EXPECT_EQ(counters.exchangeFailures, 0);
}

TEST_F(DirectFixture, ADryRunDecidesWithoutTheExchangeAndWithoutListsWhenFilesAreOff) {
    Open(World());
    LogIn("dry", 502);
    Cache(502, 200001, 2, 1);
    Prepare(false, false);
    SendRefusal(*run, "200001", kNotIndexed);
    SendAcceptance(*run, "200002", "WAIT_SEO");
    SendBlacklist(*run, "bad.test");
    EXPECT_EQ(w->Methods(), (Lines{"sape.login"}));
    // A dry run logs nothing, and with the lists off it lists nothing, yet it still deletes the
    // rows and counts each decision.
    EXPECT_TRUE(w->ui().log.empty());
    EXPECT_EQ(Count("1=1"), "0");
    EXPECT_EQ(counters.refused + counters.accepted + counters.blacklisted, 3);
}

TEST_F(DirectFixture, AFailedSendLeavesThePlacementToBeCheckedAgain) {
    // Each fault is used once: a fault, a dropped connection and a malformed answer, one per kind
    // of send.
    Open(World(json::array({
        {{"method", "sape.placement_delete"}, {"action", "fault"}, {"code", 7}, {"times", 1}},
        {{"method", "sape.placement_accept_seo"}, {"action", "drop"}, {"times", 1}},
        {{"method", "sape.urls_gbl_add"}, {"action", "malformed"}, {"times", 1}},
    })));
    LogIn("seo", 501);
    Cache(501, 100001, 2, 1);
    Prepare(true, true);

    SendRefusal(*run, "100001", kNotIndexed);
    SendAcceptance(*run, "100002", "WAIT_SEO");
    SendBlacklist(*run, "bad.test");
    EXPECT_EQ(w->ui().log, Lines(3, "Ошибка во время отправки данных в SAPE!"));
    EXPECT_EQ(counters.exchangeFailures, 3);
    EXPECT_EQ(counters.refused + counters.accepted + counters.blacklisted, 0);
    // The rows stay with id_status 1, so both placements will be checked again.
    EXPECT_EQ(w->Query("select id, id_status from seolink order by id"),
              (std::vector<Lines>{{"100001", "1"}, {"100002", "1"}}));
    EXPECT_EQ(rejected.Count() + accepted.Count() + blacklisted.Count(), 0u);

    // The next attempt reaches the exchange and resets the failures in a row.
    SendRefusal(*run, "100001", kNotIndexed);
    EXPECT_EQ(w->ui().log.back(), "Отклонено ссылок:1");
    EXPECT_EQ(counters.exchangeFailures, 0);
    // Only 100002 remains after the retried refusal.
    EXPECT_EQ(Count("1=1"), "1");
    EXPECT_EQ(Decisions().size(), 1u);
}

// --- Blacklist at the end of a multi-thread run --------------------------------------

TEST_F(SenderFixture, TheRunsBlacklistGoesWholeToEveryFullAccount) {
    Open(World());
    GblList.Add("http://bad1.test");
    GblList.Add("http://bad2.test");
    // Every full-access account is logged into in turn and sent the whole list in one call.
    // Account 502, without full access, is skipped.
    EXPECT_TRUE(SendRunBlacklist(w->dm(), GblList));
    EXPECT_EQ(w->ui().log, (Lines{"Отправляю GBL...", "Авторизация seo прошла успешно!",
                                  "Сайтов отправлено в GBL 2", "Авторизация second прошла успешно!",
                                  "Сайтов отправлено в GBL 2"}));
    const auto calls = w->Calls("sape.urls_gbl_add");
    ASSERT_EQ(calls.size(), 2u);
    for (const json& call : calls) {
        EXPECT_EQ(call["params"],
                  json::array({json::array({"http://bad1.test", "http://bad2.test"})}));
    }
    EXPECT_EQ(calls[0]["account"], "seo");
    EXPECT_EQ(calls[1]["account"], "second");
}

TEST_F(SenderFixture, AFailedLoginEndsTheRunsBlacklistSending) {
    Open(World());
    // This changes 503's stored hash so its login fails after seo has already been sent the list.
    w->Exec("update account set md5 = '" + Md5Hex("wrong") + "' where id = 503");
    GblList.Add("http://bad1.test");
    // The failed login stops the sending and the result is false; seo's send stays done.
    EXPECT_FALSE(SendRunBlacklist(w->dm(), GblList));
    EXPECT_EQ(w->ui().log, (Lines{"Отправляю GBL...", "Авторизация seo прошла успешно!",
                                  "Сайтов отправлено в GBL 1", "Ошибка связи!"}));
}

TEST_F(SenderFixture, AnEmptyBlacklistIsNotSent) {
    Open(World());
    // An empty list counts as success, with no login and nothing logged.
    EXPECT_TRUE(SendRunBlacklist(w->dm(), GblList));
    EXPECT_TRUE(w->ui().log.empty());
    EXPECT_TRUE(w->Methods().empty());
}

}  // namespace
}  // namespace harvolen::test
