// The link-check run end to end: a generated sandbox world, the real
// database, the run's threads, and the decisions compared with what the
// generator expects of the world.
#include "RunWorld.h"
#include "base/Encoding.h"
#include "linkcontrol/CheckSettings.h"

#include <chrono>
#include <set>
#include <thread>

namespace harvolen::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;


std::vector<std::string> FileLines(const fs::path& path) {
    const std::string content = ReadFile(path.string());
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(Cp1251ToUtf8(content.substr(start, end - start)));
    }
    EXPECT_EQ(start, content.size()) << "every line ends with CR LF";
    return lines;
}

// A full-access account and one without: every decided placement of the
// first is sent, the second's are only removed, and undecided ones stay.
TEST(LinkCheckRun, MultiThreadRunDecidesAsTheWorldExpectsAndSendsOnlyForFullAccess) {
    WorkingFolder folder;
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({2, 60, 5});
    generated.expected["accounts"][1]["full"] = false;  // our record: no full access
    RunWorld w(generated);

    ASSERT_EQ(w.Run(), RunEnd::Completed);

    const auto decisions = w.Decisions();
    std::set<std::string> dryIds;
    std::set<std::string> blacklist;
    int decided = 0;
    for (const json& p : w.expected["placements"]) {
        const int64_t id = p["id"].get<int64_t>();
        const std::string verdict = p["verdict"];
        const bool full = p["account"] != w.expected["accounts"][1]["login"];
        SCOPED_TRACE(p.dump());
        if (verdict == "none") {
            EXPECT_TRUE(w.Cached(id)) << "an undecided placement stays for the next run";
            continue;
        }
        ++decided;
        EXPECT_FALSE(w.Cached(id));
        const std::string key = std::to_string(id);
        if (!full) {
            dryIds.insert(key);
        } else if (verdict == "refuse") {
            EXPECT_TRUE(Contains(decisions, "delete", key));
        } else if (p["exchangeStatus"] == "WAIT_SEO") {
            EXPECT_TRUE(Contains(decisions, "accept", key));
        }
        if (p["blacklist"].get<bool>()) {
            blacklist.insert("http://" + p["site"].get<std::string>());
        }
    }
    EXPECT_GT(decided, 20);
    for (const auto& [kind, key] : decisions) {
        EXPECT_EQ(dryIds.count(key), 0u) << "the dry-run account sent " << kind << " " << key;
    }
    EXPECT_EQ(w.Count("\r\nЗагрузка ссылок."), 1u);
    EXPECT_EQ(w.Count("\r\nНачанаю обработку ссылок..."), 1u);
    EXPECT_EQ(w.Count("Все ссылки для аккаунта проверены."), 2u);
    EXPECT_EQ(w.Count("\r\nПроверка ссылок закончена."), 1u);
    EXPECT_EQ(w.CountPrefix("Метка файлов с сылками: "), 2u);
    EXPECT_EQ(w.CountPrefix("Обработка начата в "), 1u);
    ASSERT_EQ(w.ui().boxes.size(), 1u);
    EXPECT_EQ(w.ui().boxes[0].rfind("Обработка завершена в ", 0), 0u);
    EXPECT_EQ(w.ui().log.back(), w.ui().boxes[0]);
    // The statistics of panel 1 end with the account's last state.
    ASSERT_FALSE(w.ui().status1.empty());
    EXPECT_EQ(w.ui().status1.back().find('/') != std::string::npos, true);

    // The blacklist went to the full-access account only, and into the file.
    if (!blacklist.empty()) {
        EXPECT_EQ(w.Count("Отправляю GBL..."), 1u);
        for (const std::string& site : blacklist) {
            EXPECT_TRUE(Contains(decisions, "blacklist", site)) << site;
        }
    }
    const std::vector<std::string> gblFiles = folder.Files("site_GBL_");
    ASSERT_FALSE(gblFiles.empty());
    const std::vector<std::string> gbl = FileLines(folder.Path() / gblFiles.back());
    EXPECT_EQ(std::set<std::string>(gbl.begin(), gbl.end()), blacklist);
    EXPECT_FALSE(folder.Files("link_accept_").empty());
    EXPECT_FALSE(folder.Files("link_reject_").empty());
}

// The stamp is the log's date and time without its colons, so a file name
// can always be made of it.
TEST(LinkCheckRun, ResultFileStampDropsEveryColon) {
    EXPECT_EQ(ResultFileStamp("13.12.2026 14:05:09"), "13.12.2026 140509");
    EXPECT_EQ(ResultFileStamp("12/13/2026 2:05:09"), "12/13/2026 20509");
}

TEST(LinkCheckRun, NoOptimizerAccountLogsOpeningAndClosingLinesInBothModes) {
    for (const bool multi : {true, false}) {
        SCOPED_TRACE(multi ? "multi-thread" : "single-thread");
        WorkingFolder folder;
        CheckWorld world(json::object(), std::string("UseMiltiThread=") + (multi ? "1" : "0") + "\n");
        std::unique_ptr<Dataset> ibq;
        LinkCheckRun run(*world.dm, RunChoices{}, ibq);
        EXPECT_EQ(run.Command(), RunEnd::Completed);
        std::vector<std::string> lines = world.ui.log;
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front().rfind("Обработка начата в ", 0), 0u);
        EXPECT_EQ(lines.back().rfind("Обработка завершена в ", 0), 0u);
        lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
        if (multi) {
            EXPECT_EQ(lines, (std::vector<std::string>{"\r\nЗагрузка ссылок.",
                                                       "\r\nНачанаю обработку ссылок...",
                                                       "\r\nПроверка ссылок закончена."}));
            EXPECT_TRUE(folder.Files("").empty());
        } else {
            EXPECT_EQ(lines,
                      (std::vector<std::string>{"Отказано: 0; Одобрено: 0; GBL: 0; Ошибок: 0."}));
            // The single-thread run writes its (empty) files at its end.
            EXPECT_EQ(folder.Files("").size(), 3u);
        }
    }
}

// Without the reload the run checks the cached placements: no import call.
TEST(LinkCheckRun, WithoutReloadTheCachedPlacementsAreCheckedWithoutImport) {
    WorkingFolder folder;
    RunWorld w(sandbox::GenerateScenario({1, 30, 9}), "CreateTxt=0\n");
    ASSERT_EQ(w.Run(LinkType::All, true), RunEnd::Completed);
    const size_t imports = w.Calls("sape.get_url_links");
    EXPECT_GT(imports, 0u);
    // Undecided rows stay: the silent pages. Put one of them back to 1.
    w.world.Exec("update seolink set id_status=1");
    const size_t left = w.world.Query("select id from seolink").size();
    ASSERT_GT(left, 0u);
    w.ui().log.clear();
    ASSERT_EQ(w.Run(LinkType::All, false), RunEnd::Completed);
    EXPECT_EQ(w.Calls("sape.get_url_links"), imports);
    EXPECT_EQ(w.Count("\r\nЗагрузка ссылок."), 0u);
    EXPECT_EQ(w.Count("\r\nНачанаю обработку ссылок..."), 0u);
    EXPECT_EQ(w.Count("Все ссылки для аккаунта проверены."), 1u);
    // CreateTxt off: no files and no stamp line.
    EXPECT_TRUE(folder.Files("").empty());
    EXPECT_EQ(w.CountPrefix("Метка файлов с сылками: "), 0u);
    // The silent-once pages answer now and are accepted.
    EXPECT_LT(w.world.Query("select id from seolink").size(), left);
}

// Four engine failures in a row abort the pass; after the pause a resumed
// pass, without the import, finishes the job.
TEST(LinkCheckRun, FourEngineFailuresAbortThePassAndTheResumedPassFinishesWithoutImport) {
    WorkingFolder folder;
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({1, 24, 3});
    // The fifth answer comes late: on a busy machine the checker could
    // otherwise get it before the monitor looks, and there would be no abort.
    sandbox::AddEngineOutage(generated.scenario, 500, 0, 1500);
    RunWorld w(generated, "CreateTxt=1\n");
    ASSERT_EQ(w.Run(), RunEnd::Completed);
    EXPECT_EQ(w.Count("\r\nДостигнут предел ошибок поисковика, работа будет прекращена..."), 1u);
    EXPECT_EQ(w.Count("Принудительное завершение работы..."), 1u);
    EXPECT_EQ(w.Count("Работа возобновится через 60 сек..."), 1u);
    EXPECT_EQ(w.Count("\r\nЗагрузка ссылок."), 1u) << "the resumed pass does not import";
    EXPECT_EQ(w.Count("Все ссылки для аккаунта проверены."), 1u);
    EXPECT_EQ(w.Count("\r\nПроверка ссылок закончена."), 1u);
    EXPECT_EQ(w.CountPrefix("Обработка завершена в "), 1u);
    // The pause: 241 slices of 250 ms on the clock.
    const auto pauses = w.world.clock.Pauses();
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 250), 241);
    for (const json& p : w.expected["placements"]) {
        if (p["verdict"] != "none") {
            EXPECT_FALSE(w.Cached(p["id"].get<int64_t>())) << p.dump();
        }
    }
}

// The abort comes while the index checker waits for the engine's answer,
// which arrives after the pause has cleared the stop flag: that checker
// still ends, and before the resumed pass starts its own, so that two
// checkers never take the same rows.
TEST(LinkCheckRun, AnIndexCheckerInACallAtTheAbortEndsBeforeTheResumedPass) {
    WorkingFolder folder;
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({1, 24, 3});
    // The request after the four failures is answered long after the pause
    // (241 x 2.5 ms here) has ended.
    sandbox::AddEngineOutage(generated.scenario, 500, 0, 3000);
    RunWorld w(generated, "CreateTxt=0\n");
    // The window is slow to turn once the fourth error is counted, so the
    // checker is inside that request when the monitor next looks.
    bool stalled = false;
    w.ui().onProcessEvents = [&] {
        if (!stalled && SearchErrorCount > 3) {
            stalled = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    };
    ASSERT_EQ(w.Run(), RunEnd::Completed);
    ASSERT_TRUE(stalled);
    const std::vector<std::string>& log = w.ui().log;
    const auto pause = std::find(log.begin(), log.end(), "Работа возобновится через 60 сек...");
    ASSERT_NE(pause, log.end());
    EXPECT_LT(std::find(log.begin(), log.end(), "Поток проверки Индексации завершен."),
              std::find(pause, log.end(), "\r\nАвторизация gen0001 прошла успешно!"))
        << "the first pass's checker was still at work in the resumed pass";
    EXPECT_EQ(w.Count("Поток проверки Индексации завершен."), 2u);
    EXPECT_TRUE(w.world.Query("select placement_id from DECISIONS group by placement_id "
                              "having count(*) > 1").empty());
}

TEST(LinkCheckRun, AStopDuringThePauseEndsTheCommandWithoutAResumedPass) {
    WorkingFolder folder;
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({1, 16, 3});
    generated.scenario["faults"].push_back(
        {{"engine", "yandexXml"}, {"action", "status"}, {"status", 500}});
    RunWorld w(generated, "CreateTxt=0\n");
    int afterPause = 0;
    w.ui().onProcessEvents = [&] {
        if (!w.ui().log.empty() && w.ui().log.back() == "Работа возобновится через 60 сек..." &&
            ++afterPause == 5) {
            bbStopCheckClick();
        }
    };
    ASSERT_EQ(w.Run(), RunEnd::Completed);
    EXPECT_EQ(w.Count("Работа возобновится через 60 сек..."), 1u);
    EXPECT_EQ(w.CountPrefix("Обработка начата в "), 1u);
    EXPECT_EQ(w.CountPrefix("Обработка завершена в "), 1u);
    // The pause ended at its next slice, long before its 241st.
    const auto pauses = w.world.clock.Pauses();
    const auto slices = std::count(pauses.begin(), pauses.end(), 250);
    EXPECT_GE(slices, 1);
    EXPECT_LE(slices, 5);
}

// A failed login of the check stage ends the run at once.
TEST(LinkCheckRun, AFailedLoginEndsAMultiThreadRunAtOnce) {
    WorkingFolder folder;
    RunWorld w(sandbox::GenerateScenario({1, 8, 3}));
    w.world.Exec("update account set md5='00'");
    EXPECT_EQ(w.Run(), RunEnd::LoginFailed);
    EXPECT_EQ(w.Count("\r\nОшибка связи!"), 1u);
    EXPECT_EQ(w.Count("\r\nПроверка ссылок закончена."), 0u);
    EXPECT_EQ(w.Count("Работа возобновится через 60 сек..."), 0u);
    EXPECT_EQ(w.CountPrefix("Обработка завершена в "), 1u);
}

// A sender still busy at the twelfth look is stopped by force, and the
// account logs in again.
TEST(LinkCheckRun, ASenderBusyForSixMinutesIsStoppedByForceAndTheAccountLogsInAgain) {
    WorkingFolder folder;
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({1, 24, 3});
    generated.scenario["faults"].push_back({{"method", "sape.placements_delete"},
                                            {"action", "delay"},
                                            {"delayMs", 6000},
                                            {"times", 1}});
    RunWorld w(generated, "CreateTxt=0\n", 0.001);
    ASSERT_EQ(w.Run(), RunEnd::Completed);
    EXPECT_GE(w.Count("Принудительно завершен поток SAPE!"), 1u);
    EXPECT_EQ(w.CountPrefix("\r\nАвторизация "), 1u + w.Count("Принудительно завершен поток SAPE!"));
    for (const json& p : w.expected["placements"]) {
        if (p["verdict"] != "none") {
            EXPECT_FALSE(w.Cached(p["id"].get<int64_t>())) << p.dump();
        }
    }
}

// The single-thread run with and without the page check: the counters line
// sums what reached the exchange, and only with the check are pages fetched.
TEST(LinkCheckRun, SingleThreadRunCountsWhatItSendsAndFetchesPagesOnlyWithCheckExtLink) {
    for (const bool checkPages : {false, true}) {
        SCOPED_TRACE(checkPages ? "CheckExtLink on" : "CheckExtLink off");
        WorkingFolder folder;
        RunWorld w(sandbox::GenerateScenario({1, 30, 11}),
                   std::string("UseMiltiThread=0\nCheckExtLink=") + (checkPages ? "1" : "0") +
                       "\n");
        ASSERT_EQ(w.Run(), RunEnd::Completed);
        const auto decisions = w.Decisions();
        int refused = 0, accepted = 0;
        for (const json& p : w.expected["placements"]) {
            const std::string key = std::to_string(p["id"].get<int64_t>());
            refused += Contains(decisions, "delete", key);
            accepted += Contains(decisions, "accept", key);
        }
        const int blacklisted = static_cast<int>(decisions.count("blacklist"));
        EXPECT_GT(refused, 0);
        EXPECT_GT(accepted, 0);
        const std::string& counters = w.ui().log[w.ui().log.size() - 2];
        // Accepted placements in exchange status OK are counted, not sent.
        int countedRefused = -1, countedAccepted = -1, countedGbl = -1, errors = -1;
        ASSERT_EQ(std::sscanf(counters.c_str(), "Отказано: %d; Одобрено: %d; GBL: %d; Ошибок: %d.",
                              &countedRefused, &countedAccepted, &countedGbl, &errors),
                  4)
            << counters;
        EXPECT_EQ(countedRefused, refused);
        EXPECT_GE(countedAccepted, accepted);
        EXPECT_EQ(countedGbl, blacklisted);
        EXPECT_EQ(w.world.DonorTargets().empty(), !checkPages);
        // Panel 1 counts placements: "1/N" first.
        ASSERT_FALSE(w.ui().status1.empty());
        EXPECT_EQ(w.ui().status1.front().rfind("1/", 0), 0u);
        EXPECT_EQ(folder.Files("").size(), 3u);
    }
}

// A failed login of a single-thread run schedules a resumption, which
// re-enters the whole command: two closing lines with their boxes, the
// resumed command's first.
TEST(LinkCheckRun, ASingleThreadResumptionReentersTheCommandAndClosesTwice) {
    WorkingFolder folder;
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({1, 8, 3});
    generated.scenario["faults"].push_back(
        {{"method", "sape.login"}, {"action", "fault"}, {"code", 1}, {"after", 1}, {"times", 1}});
    RunWorld w(generated, "UseMiltiThread=0\n");
    ASSERT_EQ(w.Run(), RunEnd::Completed);
    EXPECT_EQ(w.Count("Ошибка связи!"), 1u);
    EXPECT_EQ(w.Count("Работа возобновится через 60 сек..."), 1u);
    EXPECT_EQ(w.CountPrefix("Обработка начата в "), 2u);
    ASSERT_EQ(w.ui().boxes.size(), 2u);
    EXPECT_EQ(w.ui().log.back(), w.ui().boxes[1]);
    EXPECT_EQ(w.CountPrefix("Отказано: "), 2u);
    EXPECT_EQ(w.CountPrefix("Авторизация gen0001 прошла успешно!"), 1u);
    // Both commands wrote their files; with one stamp the second overwrites the first.
    EXPECT_FALSE(folder.Files("link_accept_").empty());
}

// The cache clear forgets every site count and the silent pages older
// than 7 days.
TEST(CheckCache, ClearKeepsTheSilentPagesOfTheLastSevenDays) {
    CheckWorld world(json::object());
    world.Exec("insert into siteindex (url, indexed) values ('donor.test', 5)");
    world.Exec("insert into pagesnoresp (id, checkdate) values (1, current_timestamp - 8)");
    world.Exec("insert into pagesnoresp (id, checkdate) values (2, current_timestamp - 6)");
    world.Exec("insert into pagesnoresp (id, checkdate) values (3, current_timestamp)");
    EXPECT_TRUE(ClearCheckCache(*world.dm));
    EXPECT_TRUE(world.Query("select url from siteindex").empty());
    EXPECT_EQ(world.Query("select id from pagesnoresp order by id"),
              (std::vector<std::vector<std::string>>{{"2"}, {"3"}}));
    EXPECT_EQ(world.ui.boxes, std::vector<std::string>{"Кешь очищен!"});
}

}  // namespace
}  // namespace harvolen::test
