// Fault drills: whole multi-thread runs on generated worlds while the
// exchange, the search engine, the donor sites or the program itself fail,
// each followed by the proof that no decision was lost: every placement the
// world decides has reached the exchange (the sandbox's record), or was
// removed without a call where nothing is to be sent, or is still cached in
// its decided state for the next sender; and none was decided twice.
#include "RunWorld.h"
#include "linkcontrol/DecidedLinks.h"
#include "support/ChildProcess.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

namespace harvolen::test {
namespace {

using namespace std::chrono_literals;

// VmHWM of this process, in KB.
long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

struct DrillReport {
    int decided = 0;    // placements the world decides
    int delivered = 0;  // reached the exchange, or needed no call
    int kept = 0;       // still cached in 3 or -9
};

// Checks every decided placement of the world; with allDelivered also that
// none is merely kept.
DrillReport ExpectNoDecisionLost(RunWorld& w, bool allDelivered) {
    DrillReport report;
    const json state = w.world.sandbox.State();
    std::map<std::string, std::set<std::string>> kinds;  // id -> kinds decided
    std::map<std::string, int> applied;
    for (const json& d : state["decisions"]) {
        if (d["kind"] == "blacklist") {
            continue;
        }
        const std::string id = d["id"].is_string() ? d["id"].get<std::string>() : d["id"].dump();
        kinds[id].insert(d["kind"].get<std::string>());
        applied[id] += d["applied"].get<bool>();
    }
    for (const auto& [id, k] : kinds) {
        EXPECT_EQ(k.size(), 1u) << id << " was both accepted and refused";
        EXPECT_LE(applied[id], 1) << id << " was decided twice";
    }
    std::set<std::string> fullLogins;
    for (const json& a : w.expected["accounts"]) {
        if (a["full"].get<bool>()) {
            fullLogins.insert(a["login"].get<std::string>());
        }
    }
    for (const json& p : w.expected["placements"]) {
        const std::string verdict = p["verdict"];
        if (verdict == "none") {
            continue;
        }
        ++report.decided;
        const std::string id = std::to_string(p["id"].get<int64_t>());
        const auto rows = w.world.Query("select id_status from seolink where id=" + id);
        const bool sendable = fullLogins.count(p["account"].get<std::string>()) &&
                              (verdict == "refuse" || p["exchangeStatus"] == "WAIT_SEO");
        const std::string wanted = verdict == "refuse" ? "delete" : "accept";
        if (rows.empty()) {
            // Gone from the cache: it must have reached the exchange if it had to.
            if (sendable) {
                EXPECT_TRUE(kinds[id].count(wanted) && applied[id] == 1)
                    << "lost: " << p.dump();
            }
            ++report.delivered;
        } else {
            EXPECT_EQ(rows[0][0], verdict == "refuse" ? "-9" : "3") << p.dump();
            EXPECT_FALSE(allDelivered) << "still kept: " << p.dump();
            ++report.kept;
        }
    }
    return report;
}

// Faults for every third call of a deciding method, of every kind the
// exchange can fail in: no answer, an error status, half an answer after
// the decision was made, an unreadable answer.
json EveryThirdCallFails(const std::string& method) {
    static const char* kActions[] = {"drop", "status", "truncated", "malformed"};
    json rules = json::array();
    for (int k = 0; k < 40; ++k) {
        json rule = {{"method", method}, {"action", kActions[k % 4]}, {"after", 3 * k},
                     {"times", 1}};
        if (rule["action"] == "status") {
            rule["status"] = 502;
        }
        rules.push_back(rule);
    }
    return rules;
}

TEST(FaultDrill, TheExchangeFailingAThirdOfTheBatchCallsLosesNoDecision) {
    WorkingFolder folder;
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({4, 240, 17});
    for (const char* method : {"sape.placements_delete", "sape.placements_accept_seo"}) {
        for (const json& rule : EveryThirdCallFails(method)) {
            generated.scenario["faults"].push_back(rule);
        }
    }
    RunWorld w(generated, "CreateTxt=0\n");
    ASSERT_EQ(w.Run(), RunEnd::Completed);
    const DrillReport afterRun = ExpectNoDecisionLost(w, false);
    int faulted = 0;
    const json state = w.world.sandbox.State();
    for (const json& r : state["requests"]) {
        faulted += !r["fault"].is_null();
    }
    EXPECT_GT(afterRun.decided, 150);
    // What the failed calls left is sent by the next senders, which meet
    // the rest of the faults: every third call still fails.
    int senders = 0;
    for (DrillReport now = afterRun; now.kept > 0 && senders < 10; ++senders) {
        SendDecidedLinks(w.dm());
        now = ExpectNoDecisionLost(w, false);
    }
    const DrillReport afterSend = ExpectNoDecisionLost(w, true);
    EXPECT_EQ(afterSend.delivered, afterRun.decided);
    EXPECT_GT(faulted, 3);
    std::cout << "[ drill    ] exchange faults: " << faulted << " calls faulted, "
              << afterRun.decided << " decided, "
              << afterRun.kept << " kept after the run, all delivered by " << senders
              << " more senders\n";
}

TEST(FaultDrill, AnEngineFailingFourTimesMidRunIsResumedAndFinishesTheJob) {
    WorkingFolder folder;
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({2, 120, 23});
    sandbox::AddEngineOutage(generated.scenario, 503, 40, 1500);
    RunWorld w(generated, "CreateTxt=0\n");
    ASSERT_EQ(w.Run(), RunEnd::Completed);
    EXPECT_EQ(w.Count("Работа возобновится через 60 сек..."), 1u);
    EXPECT_EQ(w.Count("\r\nЗагрузка ссылок."), 1u);
    EXPECT_EQ(w.Count("\r\nПроверка ссылок закончена."), 1u);
    const DrillReport report = ExpectNoDecisionLost(w, true);
    EXPECT_GT(report.decided, 80);
}

// harvolen-cli killed with SIGKILL in the middle of a run: the next run
// without the import puts the rows left in the page check back, sends what
// was decided, and decides nothing twice.
TEST(FaultDrill, AKilledRunIsFinishedByTheNextRunWithoutTheImport) {
    WorkingFolder folder;
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({2, 240, 31});
    generated.scenario["faults"].push_back(
        {{"engine", "donor"}, {"action", "delay"}, {"delayMs", 600}});
    RunWorld w(generated, "CreateTxt=0\n");
    const std::string cli = std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli";
    const std::string output = (folder.Path() / "cli.txt").string();
    auto decisions = [&] {
        const json state = w.world.sandbox.State();
        return state["decisions"].size();
    };
    {
        ChildProcess run(cli, {"--config", w.world.db->IniPath(), "links", "check", "--link-type", "all"},
                         output);
        ASSERT_TRUE(run.Started());
        // Killed with decisions sent, and pages in the check.
        ASSERT_TRUE(ChildProcess::Await(
            [&] {
                return decisions() >= 10 &&
                       !w.world.Query("select id from seolink where id_status=9").empty();
            },
            120s))
            << ReadFile(output);
        run.Signal(SIGKILL);
        EXPECT_EQ(run.WaitEnd(30s), "signal 9");
    }
    const size_t inCheck = w.world.Query("select id from seolink where id_status=9").size();
    const size_t sentBefore = decisions();
    ChildProcess again(cli,
                       {"--config", w.world.db->IniPath(), "links", "check", "--link-type", "all",
                        "--no-reload"},
                       output);
    EXPECT_EQ(again.WaitEnd(300s), "exit 0") << ReadFile(output);
    EXPECT_EQ(ReadFile(output).find("Загрузка ссылок"), std::string::npos);
    EXPECT_TRUE(w.world.Query("select id from seolink where id_status=9").empty());
    const DrillReport report = ExpectNoDecisionLost(w, true);
    std::cout << "[ drill    ] kill -9: " << sentBefore << " decisions sent before the kill, "
              << inCheck << " rows left in the page check, " << report.decided
              << " decided in all, every one delivered once\n";
}

// The Firebird server killed with SIGKILL and started again, twice, while a
// run on it is deciding: the statements of every thread fail and reconnect,
// and the run completes. What a failed statement left undone (a row in the
// page check, a decided row not yet deleted) is finished by the next run
// without the import and the next senders.
TEST(FaultDrill, AFirebirdServerRestartedMidRunLosesNoDecision) {
    if (!TestServer()) {
        GTEST_SKIP() << "no Firebird server for the server-mode tests (scripts/test starts one "
                        "when run as root)";
    }
    const char* restartCommand = std::getenv("HARVOLEN_TEST_FB_RESTART");
    if (!restartCommand || !*restartCommand) {
        GTEST_SKIP() << "HARVOLEN_TEST_FB_RESTART not set: the server was not started by "
                        "scripts/firebird-server.sh, so this test may not restart it";
    }
    WorkingFolder folder;
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({2, 240, 37});
    // Slow donors keep page checkers at work when the server goes away.
    generated.scenario["faults"].push_back(
        {{"engine", "donor"}, {"action", "delay"}, {"delayMs", 300}});
    RunWorld w(generated, "CreateTxt=0\nMinDelay=1500\n", 0.01, DbMode::Server);
    // A second program on the same database watches the run's progress.
    RecordingUi watcherUi;
    RecordingPacing watcherPacing;
    Tdm watcher(watcherUi, w.world.db->IniPath(), watcherPacing);
    watcher.logSink = watcherUi.Sink();
    ASSERT_EQ(watcher.DataModuleCreate(), Tdm::CreateResult::Ok);
    // Rows with the given condition; nullopt while the watcher's own
    // attachment is being lost and made again.
    auto rows = [&](const std::string& where) -> std::optional<int> {
        auto ds = watcher.NewDataset();
        if (watcher.QueryCloseOpen(ds, "select count(*) as n from seolink where " + where)) {
            return std::nullopt;
        }
        return ds->AsInt("N");
    };
    auto decisions = [&] {
        const json state = w.world.sandbox.State();
        return state["decisions"].size();
    };

    // Each restart waits for decisions sent, decided rows not yet sent and
    // pages in the check; the second one keeps the server down for three
    // seconds.
    struct Restart {
        size_t decisionsBefore;
        int secondsDown;
    };
    const Restart plan[] = {{10, 0}, {60, 3}};
    std::atomic<bool> runEnded{false};
    std::atomic<int> restarts{0};
    std::atomic<bool> stranded{false};
    std::vector<std::string> restartErrors;
    std::thread watch([&] {
        for (const Restart& r : plan) {
            const bool due = ChildProcess::Await(
                [&] {
                    return runEnded ||
                           (decisions() >= r.decisionsBefore && rows("id_status in (3,-9)") > 0 &&
                            rows("id_status=9") > 0);
                },
                300s);
            if (!due || runEnded) {
                break;
            }
            ChildProcess restart(
                "/bin/sh",
                {"-c", std::string(restartCommand) + " " + std::to_string(r.secondsDown)},
                (folder.Path() / "restart.txt").string());
            const auto end = restart.WaitEnd(60s);
            if (end != "exit 0") {
                restartErrors.push_back(end.value_or("still running") + ": " +
                                        ReadFile((folder.Path() / "restart.txt").string()));
                break;
            }
            ++restarts;
        }
        // A row whose page checker lost its statement stays in the page check
        // until it is four minutes old; the clock skips that wait once such a
        // row has been left for ten seconds (far beyond any page fetch).
        ChildProcess::Await(
            [&] {
                return runEnded || rows("id_status=9 and date_set_status < "
                                        "dateadd(-10 second to current_timestamp)") > 0;
            },
            600s);
        if (!runEnded) {
            stranded = true;
            w.world.clock.Advance(std::chrono::minutes(4) - 10s);
        }
    });
    const RunEnd end = w.Run();
    runEnded = true;
    watch.join();
    ASSERT_TRUE(restartErrors.empty()) << restartErrors.front();
    EXPECT_EQ(end, RunEnd::Completed);
    ASSERT_GE(restarts, 1) << "the run ended before the first restart";
    // Every restart was followed by a new attachment of the run's connection.
    EXPECT_GE(w.dm().IBDB.Generation(), 1u + restarts.load());
    const size_t failures = w.Count("Сбой во время выполнения QueryCloseExecCommit") +
                            w.CountPrefix("Сбой до выполнения");
    EXPECT_GT(failures, 0u);
    const DrillReport afterRun = ExpectNoDecisionLost(w, false);
    const int undecided = rows("id_status in (1,2,9)").value_or(-1);
    EXPECT_GT(afterRun.decided, 150);

    // What the failed statements left: the next run without the import, and
    // senders for what is still kept.
    bool secondRun = false;
    int senders = 0;
    if (undecided != 0 || afterRun.kept > 0) {
        secondRun = true;
        EXPECT_EQ(w.Run(LinkType::All, false), RunEnd::Completed);
        for (DrillReport now = ExpectNoDecisionLost(w, false); now.kept > 0 && senders < 5;
             ++senders) {
            SendDecidedLinks(w.dm());
            now = ExpectNoDecisionLost(w, false);
        }
    }
    EXPECT_EQ(rows("id_status in (1,2,9)").value_or(-1), 0);
    const DrillReport afterAll = ExpectNoDecisionLost(w, true);
    EXPECT_EQ(afterAll.delivered, afterRun.decided);
    std::cout << "[ drill    ] server restart: " << restarts.load() << " restarts (SIGKILL), "
              << afterRun.decided << " decided, " << failures << " helper failures logged, "
              << w.dm().IBDB.Generation() << " attachments, run "
              << (end == RunEnd::Completed ? "completed" : "ended at the login")
              << (stranded ? " after the four-minute return of stranded rows" : "") << "; "
              << undecided << " rows left undecided and " << afterRun.kept
              << " kept; all delivered once" << (secondRun ? " after a run without the import and " : " with ")
              << senders << " more senders\n";
}

// Hostile donors: a 50 MB page, an endless chunked page, a page that never
// answers, invalid bytes, deep nesting. The run ends, their placements stay
// undecided or are refused, and memory stays bounded: a page body over 8 MB
// is given up, so no page costs more than that.
TEST(FaultDrill, HostileDonorPagesKeepTheRunsMemoryBounded) {
    WorkingFolder folder;
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({1, 40, 29});
    std::vector<std::pair<std::string, std::string>> pages;  // host, path of "accepted" ones
    for (const json& p : generated.expected["placements"]) {
        if (p["case"] == "accepted") {
            pages.emplace_back(p["site"].get<std::string>(), p["page"].get<std::string>());
        }
    }
    ASSERT_GE(pages.size(), 6u);
    const std::string nested = std::string(200000, '<') + "div>";
    // Served in Windows-1251: bytes that are no UTF-8.
    std::string invalid = "<html><body>";
    for (int i = 0; i < 30000; ++i) {
        invalid += "Ёжик в тумане ";
    }
    // The first five never pass: no page within the cap, no answer, no
    // measurable text. The page of invalid bytes is an ordinary page with
    // text and no links, which passes.
    const json hostile[] = {
        {{"body", "<html><body>" + std::string(4000, 'x') + "</body></html>"},
         {"repeatTo", 50000000}},
        {{"body", "<a href=\"http://other.test/\">x</a>"}, {"endless", true}},
        {{"silent", true}},
        {{"body", nested}},
        {{"body", std::string(1000000, '<')}},
        {{"body", invalid}, {"charset", "windows-1251"}},
    };
    std::set<std::string> hostileIds;
    for (size_t i = 0; i < std::size(hostile); ++i) {
        generated.scenario["donors"][pages[i].first]["pages"][pages[i].second] = hostile[i];
    }
    for (const json& p : generated.expected["placements"]) {
        for (size_t i = 0; i + 1 < std::size(hostile); ++i) {
            if (p["site"] == pages[i].first && p["page"] == pages[i].second) {
                hostileIds.insert(std::to_string(p["id"].get<int64_t>()));
            }
        }
    }
    RunWorld w(generated, "CreateTxt=0\nConnectTimeout=3000\n");
    // The peak resident memory from here on.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = PeakResidentKb();
    ASSERT_EQ(w.Run(), RunEnd::Completed);
    const long grown = PeakResidentKb() - before;
    std::cout << "[ drill    ] hostile pages: peak resident memory grew by " << grown / 1024
              << " MB\n";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator keeps freed blocks in quarantine and adds its
    // shadow: the bound holds for the plain build, which measures it.
#else
    EXPECT_LT(grown, 150 * 1024) << "KB";
#endif
    // None of the failing ones was accepted, and the run went through.
    const json state = w.world.sandbox.State();
    for (const json& d : state["decisions"]) {
        if (d["kind"] == "accept") {
            EXPECT_EQ(hostileIds.count(d["id"].dump()), 0u) << d.dump();
        }
    }
    EXPECT_EQ(w.Count("Все ссылки для аккаунта проверены."), 1u);
}

}  // namespace
}  // namespace harvolen::test
