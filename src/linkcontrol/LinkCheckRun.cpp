#include "linkcontrol/LinkCheckRun.h"

#include "analysis/EngineCounters.h"
#include "app/CommandSupport.h"
#include "app/Tdm.h"
#include "base/Encoding.h"
#include "base/UserInterface.h"
#include "exchange/ExchangeSession.h"
#include "exchange/HttpTransport.h"
#include "linkcontrol/DirectSenders.h"
#include "linkcontrol/PlacementImport.h"
#include "linkcontrol/SapeSender.h"
#include "linkcontrol/SingleThreadSteps.h"
#include "linkcontrol/TIndexChecker.h"

#include <array>
#include <cstdio>
#include <fstream>

namespace harvolen {
namespace {

using std::chrono::milliseconds;

// Statistics and a sender start every 301st monitor step (about 30 s); a
// sender still running at the twelfth look in a row is stopped by force.
constexpr int kStatisticsSteps = 300;
constexpr int kSenderLooks = 10;
// A pass is aborted at the fourth failure in a row.
constexpr int kErrorLimit = 3;
// The resumption pause: 241 slices of 250 ms, about a minute.
constexpr int kPauseSlices = 241;

// A login that cannot go out (a bad proxy port) counts as failed.
int64_t LogIn(Tdm& dm, const std::string& login, const std::string& digest) {
    try {
        return ExchangeLogin(*dm.http, login, digest);
    } catch (const ProxyPortError&) {
        return -1;
    }
}

// "Старые" checks only placements the exchange no longer holds for a decision.
std::string OldOnly(const RunChoices& choices, const std::string& sql) {
    if (choices.linkType() != LinkType::Old) {
        return sql;
    }
    return JoinLines({sql, " and status <> 'WAIT_SEO'"});
}

}  // namespace

LinkType LinkTypeOf(std::string_view text) {
    if (text == "Все") {
        return LinkType::All;
    }
    if (text == "Старые") {
        return LinkType::Old;
    }
    return LinkType::New;
}

std::string ResultFileStamp(const std::string& dateTimeText) {
    std::string stamp;
    for (char c : dateTimeText) {
        if (c != ':') {
            stamp += c;
        }
    }
    return stamp;
}

bool SaveResultFile(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) {
        file << Utf8ToCp1251(line) << "\r\n";
    }
    file.close();
    return static_cast<bool>(file);
}

void bbStopCheckClick() {
    StopRequested = true;
}

// What a multi-thread run keeps of its current account.
struct LinkCheckRun::AccountPass {
    int64_t user = -1;  // U: the login's result
    bool full = false;  // F
    std::string login;
    std::string digest;
    int statisticsCounter = kStatisticsSteps + 1;
    int watchCount = 0;
    std::unique_ptr<Dataset> statistics;
};

// The result lists of a single-thread run with CreateTxt on.
struct LinkCheckRun::Lists {
    RunList accept;
    RunList reject;
    RunList gbl;
};

LinkCheckRun::LinkCheckRun(Tdm& dm, RunChoices choices, std::unique_ptr<Dataset>& ibq)
    : dm_(dm), choices_(std::move(choices)), ibq_(ibq) {}

LinkCheckRun::~LinkCheckRun() = default;

void LinkCheckRun::Log(const std::string& line) {
    dm_.ui.LogMessage(line, false);
}

void LinkCheckRun::Pause100() {
    // The window is served during the pause too, so that it never waits a
    // whole cycle for its events.
    dm_.pacing.SleepServing(milliseconds(100), [this] { dm_.ui.ProcessEvents(); });
}

void LinkCheckRun::WaitForWorkers() {
    while (dm_.Workers.Reap() > 0) {
        dm_.ui.EmptyLogBuffer();
        dm_.ui.ProcessEvents();
        Pause100();
    }
    dm_.ui.EmptyLogBuffer();
}

RunEnd LinkCheckRun::Command() {
    end_ = RunEnd::Completed;
    ExchangeCommandScope scope(dm_.ui);
    // Threads of a stopped run end at their next look at the stop flag; a
    // new run must not meet them in the cache.
    WaitForWorkers();
    try {
        Enter(false);
    } catch (const ProxyPortError&) {
        StopRequested = true;
        dm_.ui.LogMessage("Неверные настройки прокси-сервера!", true);
    } catch (const CommandError& e) {
        StopRequested = true;
        dm_.ui.LogMessage(e.what(), true);
    }
    // After a stop the run has not waited for its checkers; the button
    // stays disabled until they have ended.
    WaitForWorkers();
    return end_;
}

void LinkCheckRun::Enter(bool resumedEntry) {
    dm_.ui.ShowPage(Page::Logs);
    dm_.ui.SetCommandEnabled(CommandId::SEONewLinkCheck, false);
    if (!resumedEntry) {
        ResumedPass = false;
    }
    Log("Обработка начата в " + SystemDateTimeText(dm_.pacing.Now()));
    const SearchCounter counter = MakeSearchCounter(*dm_.http, ChooseEngine(choices_.engine));
    SearchErrorCount = 0;
    RefreshPlacementStatistics(dm_);
    if (dm_.settings.UseMiltiThread) {
        CheckLinksMulti(counter);
    } else {
        CheckLinksSingle(counter);
    }
    dm_.ui.LogMessage("Обработка завершена в " + SystemDateTimeText(dm_.pacing.Now()), true);
    // The button is enabled again by the command once the run's threads
    // have ended.
}

void RefreshPlacementStatistics(Tdm& dm) {
    for (const char* index : {"SEOLINK_STATUS_ACCOUNT", "SEOLINK_PAGE", "SEOLINK_SITE"}) {
        auto statement = dm.NewStatement();
        dm.ExecCommitQuietly(statement, std::string("SET STATISTICS INDEX ") + index);
    }
}

// ---- multi-thread run ------------------------------------------------------------

void LinkCheckRun::CheckLinksMulti(const SearchCounter& counter) {
    StopRequested = false;
    restart_ = false;
    GblList.Clear();
    std::unique_ptr<Statement> insert = dm_.NewStatement();
    if (choices_.reloadLinks() && !ResumedPass) {
        ImportPlacementsStage(dm_, {ibq_, insert, choices_.linkType});
        RefreshPlacementStatistics(dm_);
    }
    if (choices_.reloadLinks()) {
        Log("\r\nНачанаю обработку ссылок...");
    }
    auto accounts = dm_.NewDataset();
    if (!dm_.QueryCloseOpen(accounts, "select id, login, md5, f_full from account where f_seo=1")) {
        for (accounts->First(); !accounts->Eof() && !StopRequested; accounts->Next()) {
            AccountPass pass;
            pass.full = accounts->AsInt("F_FULL") == 1;
            pass.login = accounts->AsText("LOGIN");
            pass.digest = accounts->AsText("MD5");
            if (!CheckAccountMulti(pass, counter)) {
                // The run ends at once: no closing line, no blacklist, no resumption.
                end_ = RunEnd::LoginFailed;
                AcceptList.Clear();
                RejectList.Clear();
                GblList.Clear();
                return;
            }
        }
    }
    if (!restart_) {
        Log("\r\nПроверка ссылок закончена.");
    }
    if (GblList.Count() > 0 && !SendRunBlacklist(dm_, GblList)) {
        end_ = RunEnd::LoginFailed;
        GblList.Clear();
        return;
    }
    AcceptList.Clear();
    RejectList.Clear();
    GblList.Clear();
    if (restart_ && ResumptionPause()) {
        // The checkers of the aborted pass end before the resumed pass takes
        // rows: two checkers of one account would take the same ones. A stop
        // during that wait still ends the run.
        WaitForWorkers();
        if (!StopRequested) {
            ResumedPass = true;
            CheckLinksMulti(counter);
        }
    }
}

bool LinkCheckRun::CheckAccountMulti(AccountPass& pass, const SearchCounter& counter) {
    pass.statisticsCounter = kStatisticsSteps + 1;
    pass.user = LogIn(dm_, pass.login, pass.digest);
    if (pass.user == -1) {
        Log("\r\nОшибка связи!");
        return false;
    }
    Log("\r\nАвторизация " + pass.login + " прошла успешно!");
    AcceptList.Clear();
    RejectList.Clear();
    TIndexChecker* checker = TIndexChecker::Launch(dm_, pass.user, counter);
    while (true) {
        MonitorStep(pass);
        ++pass.statisticsCounter;
        dm_.ui.ProcessEvents();
        Pause100();
        if (StopRequested || checker->Finished()) {
            break;
        }
        // Page checkers end by the hundred; their threads are joined as they go.
        dm_.Workers.Reap(checker);
    }
    // A stop reaches the checker through the shared flag at its next cycle,
    // but an abort's resumption pause clears that flag as it begins: a
    // checker still waiting for the engine then would go on into the
    // resumed pass beside that pass's own checker. It is told on its own.
    checker->RequestTerminate();
    // The last look: final statistics, and a sender for the last decisions
    // (after a stop it ends at once and leaves them for the next run).
    pass.statisticsCounter = kStatisticsSteps + 1;
    MonitorStep(pass);
    Log(StopRequested ? "Принудительное завершение работы..." : "Все ссылки для аккаунта проверены.");
    while (ActiveSender.Busy()) {
        dm_.ui.EmptyLogBuffer();
        dm_.ui.ProcessEvents();
        Pause100();
    }
    dm_.ui.EmptyLogBuffer();
    if (dm_.settings.CreateTxt) {
        Log("Метка файлов с сылками: " +
            SaveFiles(AcceptList.Lines(), RejectList.Lines(), GblList.Lines()));
    }
    AcceptList.Clear();
    RejectList.Clear();
    return true;
}

void LinkCheckRun::MonitorStep(AccountPass& pass) {
    dm_.ui.EmptyLogBuffer();
    if (SearchErrorCount > kErrorLimit) {
        Log("\r\nДостигнут предел ошибок поисковика, работа будет прекращена...");
        StopRequested = true;
        restart_ = true;
        SearchErrorCount = 0;
        StopSender();
    }
    if (pass.statisticsCounter > kStatisticsSteps) {
        ShowStatistics(pass);
        pass.statisticsCounter = 0;
        if (!ActiveSender.Busy()) {
            pass.watchCount = 0;
            StartSapeSender(dm_, pass.user, pass.full);
        } else if (pass.watchCount > kSenderLooks) {
            pass.watchCount = 0;
            ForceSenderStop(pass);
        } else {
            ++pass.watchCount;
        }
    }
}

void LinkCheckRun::ShowStatistics(AccountPass& pass) {
    std::array<int, 19> counts{};  // statuses -9 to 9
    if (!pass.statistics) {
        pass.statistics = dm_.NewDataset();
    }
    char sql[160];
    std::snprintf(sql, sizeof sql,
                  "Select count(id) as idc, id_status from seolink where account_id=%lld group by "
                  "id_status",
                  static_cast<long long>(pass.user));
    if (!dm_.QueryCloseOpen(pass.statistics, sql)) {
        Dataset& rows = *pass.statistics;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const int status = rows.AsInt("ID_STATUS");
            if (status >= -9 && status <= 9) {
                counts[static_cast<size_t>(status + 9)] = rows.AsInt("IDC");
            }
        }
    }
    auto n = [&counts](int status) { return counts[static_cast<size_t>(status + 9)]; };
    char text[160];
    std::snprintf(text, sizeof text, "%d(%d)/%d(%d)/%d(%d)/%d(%d)", n(1), n(-1), n(2), n(-2), n(3),
                  n(-3), n(9), n(-9));
    dm_.ui.SetStatusText(1, text);
}

void LinkCheckRun::StopSender() {
    ActiveSender.RequestStop();
    while (!ActiveSender.WaitIdle(milliseconds(60))) {
        dm_.ui.ProcessEvents();
    }
}

void LinkCheckRun::ForceSenderStop(AccountPass& pass) {
    StopSender();
    Log("Принудительно завершен поток SAPE!");
    Pause100();
    // The session may have been left in any state: the account logs in again.
    pass.user = LogIn(dm_, pass.login, pass.digest);
    if (pass.user == -1) {
        Log("\r\nОшибка связи!");
    } else {
        Log("\r\nАвторизация " + pass.login + " прошла успешно!");
    }
}

bool LinkCheckRun::ResumptionPause() {
    Log("Работа возобновится через 60 сек...");
    StopRequested = false;
    for (int i = 0; i < kPauseSlices; ++i) {
        dm_.pacing.SleepServing(milliseconds(250), [this] { dm_.ui.ProcessEvents(); });
        if (StopRequested) {
            return false;
        }
        dm_.ui.ProcessEvents();
    }
    return true;
}

// ---- single-thread run -----------------------------------------------------------

void LinkCheckRun::CheckLinksSingle(const SearchCounter& counter) {
    SingleRunCounters counters;
    std::unique_ptr<Lists> lists;
    if (dm_.settings.CreateTxt) {
        lists = std::make_unique<Lists>();
    }
    StopRequested = false;
    restart_ = false;
    auto accounts = dm_.NewDataset();
    if (!dm_.QueryCloseOpen(accounts, "select id, login, md5, f_full from account where f_seo=1")) {
        for (accounts->First(); !accounts->Eof() && !StopRequested; accounts->Next()) {
            const std::string login = accounts->AsText("LOGIN");
            const int64_t user = LogIn(dm_, login, accounts->AsText("MD5"));
            const bool full = accounts->AsInt("F_FULL") == 1;
            if (user != accounts->AsInt64("ID")) {
                if (user == -1) {
                    Log("Ошибка связи!");
                    restart_ = true;
                } else {
                    Log("Ошибка в настройках аккаунта!");
                }
                continue;
            }
            Log("Авторизация " + login + " прошла успешно!");
            CheckPlacementsSingle(user, full, counters, lists.get(), restart_, counter);
        }
    }
    char line[160];
    std::snprintf(line, sizeof line, "Отказано: %d; Одобрено: %d; GBL: %d; Ошибок: %d.",
                  counters.refused, counters.accepted, counters.blacklisted, counters.errors);
    Log(line);
    if (restart_ && ResumptionPause()) {
        ResumedPass = true;
        Enter(true);
    }
    if (lists) {
        SaveFiles(lists->accept.Lines(), lists->reject.Lines(), lists->gbl.Lines());
    }
    ResumedPass = false;
}

void LinkCheckRun::CheckPlacementsSingle(int64_t user, bool full, SingleRunCounters& counters,
                                         Lists* lists, bool& restart,
                                         const SearchCounter& counter) {
    const std::string account = std::to_string(user);
    if (choices_.reloadLinks() && !ResumedPass) {
        std::unique_ptr<Statement> insert = dm_.NewStatement();
        ImportPlacements(dm_, user, RunMode::SingleThread, {ibq_, insert, choices_.linkType});
        RefreshPlacementStatistics(dm_);
    }
    if (!ibq_) {
        ibq_ = dm_.NewDataset();
    }
    if (dm_.QueryCloseOpen(
            ibq_, OldOnly(choices_,
                          "Select count(id) as idc from seolink where id_status=1 and account_id = " +
                              account))) {
        return;
    }
    const std::string total = ibq_->AsText("IDC");
    if (dm_.QueryCloseOpen(ibq_, OldOnly(choices_,
                                         "Select id, site_id, site_url, page_id, page_uri, status "
                                         "from seolink where id_status=1 and account_id = " +
                                             account))) {
        return;
    }
    std::unique_ptr<Statement> remove = dm_.NewStatement("DELETE FROM seolink where id = :id");
    DirectSendRun run{dm_,
                      remove,
                      counters,
                      full,
                      lists ? &lists->accept : nullptr,
                      lists ? &lists->reject : nullptr,
                      lists ? &lists->gbl : nullptr};
    SingleThreadSteps steps(run, counter);
    Dataset& placements = *ibq_;
    for (placements.First(); !placements.Eof() && !StopRequested; placements.Next()) {
        if (counters.searchFailures > kErrorLimit) {
            Log("Проблема с доступом к поисковику!");
            StopRequested = true;
            restart = true;
            break;
        }
        if (full && counters.exchangeFailures > kErrorLimit) {
            Log("Проблема с доступом к SAPE!");
            StopRequested = true;
            restart = true;
            break;
        }
        dm_.ui.SetStatusText(
            1, std::to_string(counters.refused + counters.accepted + counters.errors + 1) + "/" +
                   total);
        SinglePlacement p;
        p.id = placements.AsText("ID");
        p.siteId = placements.AsText("SITE_ID");
        p.siteUrl = placements.AsText("SITE_URL");
        p.pageUri = placements.AsText("PAGE_URI");
        p.status = placements.AsText("STATUS");
        p.host = p.siteUrl.rfind("http://", 0) == 0 ? p.siteUrl.substr(7) : p.siteUrl;
        if (steps.PageStep(p, choices_.linkType()) == StepOutcome::GoOn) {
            steps.IndexStep(p);
        }
        dm_.ui.ProcessEvents();
    }
}

// ---- result files ----------------------------------------------------------------

std::string LinkCheckRun::SaveFiles(const std::vector<std::string>& accept,
                             const std::vector<std::string>& reject,
                             const std::vector<std::string>& gbl) {
    const std::string stamp = ResultFileStamp(SystemDateTimeText(dm_.pacing.Now()));
    const std::pair<std::string, const std::vector<std::string>*> files[] = {
        {"link_accept_" + stamp + ".txt", &accept},
        {"link_reject_" + stamp + ".txt", &reject},
        {"site_GBL_" + stamp + ".txt", &gbl}};
    for (const auto& [name, lines] : files) {
        if (!SaveResultFile(name, *lines)) {
            dm_.ui.LogMessage("Не удалось сохранить файл " + name, true);
        }
    }
    return stamp;
}

}  // namespace harvolen
