// One multi-thread link-check run on a generated sandbox world, measured:
// time per placement, peak resident memory, and where the CPU time went.
//
//   bench_run_scaling --placements N [--accounts A] [--seed S] [--forced-writes] --bin DIR
//   bench_run_scaling --stuck-select ROWS
//
// The sandbox runs as a process of its own (harvolen-sandbox from DIR), so
// the memory figure is the program's alone. MinDelay is 0 and the program's
// fixed pauses (16 ms after each statement and the like) are counted, not
// slept; only the main thread's 100 ms monitor cycle really waits, as it sets
// the cadence of the statistics and the sender starts rather than costing
// work. Prints one JSON object, with the statements that took the database
// longest: their time per call shows which of them grows with the tables.

#include "app/Tdm.h"
#include "base/StatementTimes.h"
#include "base/TimeShares.h"
#include "base/UserInterface.h"
#include "db/Schema.h"
#include "exchange/ExchangeSession.h"
#include "linkcontrol/LinkCheckRun.h"
#include "linkcontrol/ProjectImport.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace harvolen;
namespace fs = std::filesystem;

class CadencePacing : public Pacing {
public:
    void Sleep(std::chrono::milliseconds duration) override {
        counted_ += duration.count();
        // Only a pause of exactly 100 ms really waits. A 16 ms pause after a statement, for
        // example, adds 16 to the count and returns at once.
        if (duration.count() == 100) {
            std::this_thread::sleep_for(duration);
        }
    }
    // The window's pauses in slices are one pause here too.
    void SleepServing(std::chrono::milliseconds duration,
                      const std::function<void()>& serve) override {
        // The whole pause is counted, and slept if it is 100 ms, before serve runs once. It is not
        // split into slices with serve called between them.
        Sleep(duration);
        if (serve) {
            serve();
        }
    }
    // The total of every pause requested, slept or not. main reads it after the run as
    // pausesCountedSeconds.
    long long CountedMs() const { return counted_; }

private:
    // Atomic so that pauses requested from several threads at once can all add to it.
    std::atomic<long long> counted_{0};
};

// Counts what a person would see; shows nothing.
class QuietUi : public UserInterface {
public:
    // Log lines are counted, never shown; the count is printed as logLines.
    void LogMessage(const std::string&, bool) override { ++lines; }
    // Goes to stderr so that stdout carries only the JSON object.
    void ShowMessage(const std::string& text) override { std::cerr << text << "\n"; }
    // Every question is answered no and every edit dialog is cancelled, so nothing in the run
    // waits for a person.
    bool AskYesNo(const std::string&) override { return false; }
    std::optional<AccountInput> EditAccount(const AccountInput&) override { return {}; }
    std::optional<SiteInput> EditSite(const SiteInput&) override { return {}; }
    std::optional<std::string> ChooseOpenFile() override { return {}; }
    void ShowPage(Page) override {}
    void SetCommandEnabled(CommandId, bool) override {}
    void SetStatusText(int, const std::string&) override {}
    void ShowList(ListId) override {}
    // Lines that the log sink appended to buffer are counted here when the program empties it.
    // TakeAll removes them, so each line is counted once.
    void EmptyLogBuffer() override { lines += static_cast<long>(buffer.TakeAll().size()); }
    void ProcessEvents() override {}
    void RequestTerminate() override {}

    // Filled through the Tdm log sink that main installs.
    LogBuffer buffer;
    long lines = 0;
};

// A child process whose standard output is read through a pipe.
struct Child {
    // Stays -1 if posix_spawn fails; out stays null if the pipe could not be made.
    pid_t pid = -1;
    FILE* out = nullptr;

    // args[0] must be a path, since posix_spawn does not search PATH. The child's stdout is the
    // pipe's write end, and the parent keeps the read end as out.
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // The child does not inherit the read end, so only the parent reads the pipe.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (std::string& a : args) {
            // argv points into args, which outlives the posix_spawn call below.
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its write end, so reading reaches end of file once the child closes its
        // stdout or exits.
        close(fds[1]);
        out = fdopen(fds[0], "r");
    }
    // One line of at most 511 bytes, newline kept. Returns an empty string at end of file or when
    // there is no pipe.
    std::string Line() {
        char buf[512];
        return out && fgets(buf, sizeof buf, out) ? std::string(buf) : std::string();
    }
    // Blocks until the child exits and returns the raw waitpid status, so 0 means a normal exit
    // with code 0.
    int Wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        if (out) {
            fclose(out);
        }
        return status;
    }
    void Stop() {
        // SIGTERM, then Wait reaps the child and closes the pipe.
        kill(pid, SIGTERM);
        Wait();
    }
};

// The generator's accounts: gen0001 with the password "пароль0001", then
// gen000N with "pass000N"; ids from 100001; every fourth without full access.
struct GeneratedAccount {
    int64_t id;
    std::string login;
    std::string password;
    bool full;
};

// For example, a = 4 gives login gen0004, password pass0004, id 100004, and full false because 4 %
// 4 == 0.
GeneratedAccount AccountNumber(int a) {
    char login[16];
    std::snprintf(login, sizeof login, "gen%04d", a);
    char password[32];
    std::snprintf(password, sizeof password, a == 1 ? "пароль%04d" : "pass%04d", a);
    return {100000 + a, login, password, a % 4 != 0};
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// User plus system CPU time of the whole process, all threads, in seconds. The microsecond parts
// are summed before dividing, so their sum may exceed one second.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The index checker's stuck-row select on rows placements of one account, all
// but ten of them in -2: its time before and after the index statistics are
// refreshed, as the run now does at its start and after the import.
int StuckSelectFigure(int rows) {
    // The directory name carries the pid, so concurrent runs do not share a database.
    const fs::path dir =
        fs::temp_directory_path() / ("harvolen-stuck-select-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string db = (dir / "stuck.fdb").string();
    const std::string ini = (dir / "harvolen.ini").string();
    CreateDatabaseWithSchema(db, "SYSDBA", "bench");
    std::ofstream(ini) << "[system]\nMinDelay=0\n[DB]\nDBServer=" << db
                       << "\nDBUser=SYSDBA\nDBPass=bench\n";
    QuietUi ui;
    CadencePacing pacing;
    Tdm dm(ui, ini, pacing);
    if (dm.DataModuleCreate() != Tdm::CreateResult::Ok) {
        return 1;
    }
    // n yields 0 to 999, and the cross join gives i = a*1000 + b for up to 1 000 000 rows below
    // rows. Each row gets id i+1, site and page i, and status 1 for i < 10, else -2. With rows =
    // 5000, for example: ids 1 to 5000, ten of them in status 1.
    auto fill = dm.NewStatement();
    // A thousand by a thousand numbers from a recursive query (its depth is
    // limited to 1024).
    dm.QueryCloseExecCommit(
        fill,
        "insert into seolink (id, account_id, site_id, page_id, id_status) "
        "with recursive n as (select 0 as i from rdb$database union all select i + 1 from n "
        "where i < 999) select a.i * 1000 + b.i + 1, 1, a.i * 1000 + b.i, a.i * 1000 + b.i, "
        "iif(a.i * 1000 + b.i < 10, 1, -2) from n a cross join n b where a.i * 1000 + b.i < " +
            std::to_string(rows));
    // Of the filled rows, only the ten in status 1 can match; account 1 owns them all.
    const std::string select =
        "Select first 1 id, id_status, date_set_status from seolink where "
        "(id_status in (1,2) or (id_status=9 and "
        "date_set_status<current_timestamp-1/24/30)) and account_id = 1";
    // Opens a fresh dataset, runs the select 20 times and returns milliseconds per run. For
    // example, 20 runs in 0.1 s give 5 ms.
    auto time = [&] {
        auto ds = dm.NewDataset();
        const auto start = std::chrono::steady_clock::now();
        constexpr int kTimes = 20;
        for (int i = 0; i < kTimes; ++i) {
            dm.QueryCloseOpen(ds, select);
        }
        return Seconds(std::chrono::steady_clock::now() - start) * 1000.0 / kTimes;
    };
    const double before = time();
    // Sits between the two timings, so msBefore and msAfter differ only by the refreshed
    // statistics.
    RefreshPlacementStatistics(dm);
    const double after = time();
    std::cout << "{\"rows\": " << rows << ", \"msBefore\": " << before
              << ", \"msAfter\": " << after << "}" << std::endl;
    dm.DataModuleDestroy();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--stuck-select") {
        return StuckSelectFigure(std::atoi(argv[2]));
    }
    int placements = 1000;
    int accounts = 2;
    int seed = 7;
    std::string bin;
    bool forcedWrites = false;
    // A value option takes the word after it, and an unknown option skips one word the same way.
    // --forced-writes takes none.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--forced-writes") {
            forcedWrites = true;
            continue;
        }
        // A value option given last has no value; parsing stops and the defaults stand.
        if (i + 1 >= argc) {
            break;
        }
        if (a == "--placements") {
            placements = std::atoi(argv[i + 1]);
        } else if (a == "--accounts") {
            accounts = std::atoi(argv[i + 1]);
        } else if (a == "--seed") {
            seed = std::atoi(argv[i + 1]);
        } else if (a == "--bin") {
            bin = argv[i + 1];
        }
        ++i;
    }
    // atoi gives 0 for text that is not a number, so a bad count fails here with the usage line.
    if (bin.empty() || placements <= 0 || accounts <= 0) {
        std::cerr << "usage: bench_run_scaling --placements N [--accounts A] [--seed S] --bin DIR\n";
        return 2;
    }

    const fs::path dir = fs::temp_directory_path() / ("harvolen-run-scaling-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string scenario = (dir / "world.json").string();
    {
        // The generator writes the scenario file and must exit with status 0 before the sandbox
        // serves it.
        Child generate({bin + "/harvolen-sandbox", "generate", "--accounts", std::to_string(accounts),
                        "--placements", std::to_string(placements), "--seed",
                        std::to_string(seed), "--out", scenario});
        if (generate.Wait() != 0) {
            std::cerr << "the generator failed\n";
            return 1;
        }
    }
    // Port 0 lets the sandbox pick a free port, which it reports in its first stdout line.
    Child sandbox({bin + "/harvolen-sandbox", "serve", scenario, "--port", "0"});
    const std::string listening = sandbox.Line();
    const size_t colon = listening.rfind(':');
    // rfind with position 0 tests for the prefix.
    if (listening.rfind("listening on", 0) != 0 || colon == std::string::npos) {
        std::cerr << "the sandbox did not start: " << listening << "\n";
        return 1;
    }
    const int port = std::atoi(listening.c_str() + colon + 1);

    const std::string db = (dir / "run.fdb").string();
    const std::string ini = (dir / "harvolen.ini").string();
    const std::string password = "bench";
    CreateDatabaseWithSchema(db, "SYSDBA", password);
    // Every statement of the program commits; with forced writes each commit
    // waits for the disk (about 10 ms here), which would measure the disk
    // rather than the program. --forced-writes keeps them.
    if (!forcedWrites) {
        // A failure here is only reported; the run then goes on with forced writes.
        Child gfix({"/usr/bin/gfix", "-write", "async", db, "-user", "SYSDBA", "-password",
                    password});
        if (gfix.Wait() != 0) {
            std::cerr << "gfix -write async failed\n";
        }
    }
    std::ofstream(ini) << "[system]\nMinDelay=0\nConnectTimeout=10000\nCreateTxt=0\n"
                       << "UseMiltiThread=1\n[proxy]\nuse=1\nserver=127.0.0.1\nport=" << port
                       << "\n[DB]\nDBServer=" << db << "\nDBUser=SYSDBA\nDBPass=" << password
                       << "\n";

    QuietUi ui;
    CadencePacing pacing;
    int status = 0;
    {
        Tdm dm(ui, ini, pacing);
        // Log text collects in ui.buffer and is counted when the program empties it.
        dm.logSink = [&ui](const std::string& text, bool) { ui.buffer.Append(text); };
        if (dm.DataModuleCreate() != Tdm::CreateResult::Ok) {
            // Stopped here so the sandbox process does not outlive this early return.
            sandbox.Stop();
            return 1;
        }
        // Accounts use the generator's ids and logins so that the imported projects can refer to
        // them. The md5 column takes the hex MD5 of the password.
        for (int a = 1; a <= accounts; ++a) {
            const GeneratedAccount account = AccountNumber(a);
            auto st = dm.NewStatement(
                "insert into account (id, login, md5, f_full, f_seo, f_wm) values (:id, :login, "
                ":md5, :f_full, 1, 0)");
            st->SetInt("id", account.id);
            st->SetText("login", account.login);
            st->SetText("md5", Md5Hex(account.password));
            st->SetInt("f_full", account.full ? 1 : 0);
            dm.QueryCloseExecCommit(st, "");
        }
        LoadProjectsAndUrls(dm, [] { return true; });

        RunChoices choices;
        choices.linkType = [] { return LinkType::All; };
        std::unique_ptr<Dataset> ibq;
        // The counters are reset, and statement timing switched on, only around the run. The
        // account inserts and the import are therefore left out of every figure.
        ResetTimeShares();
        ResetStatementTimes();
        EnableStatementTimes(true);
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const RunEnd end = LinkCheckRun(dm, choices, ibq).Command();
        const double wall = Seconds(std::chrono::steady_clock::now() - start);
        const double cpu = CpuSeconds() - cpuBefore;
        const TimeShareTotals shares = ReadTimeShares();
        EnableStatementTimes(false);
        const std::vector<StatementTime> statements = ReadStatementTimes();

        // Placements still in seolink after the run, printed as undecided.
        auto left = dm.NewDataset("select count(*) as n from seolink");
        dm.QueryCloseOpen(left, "");
        rusage usage{};
        // ru_maxrss is in kilobytes on Linux, hence the division by 1024 for megabytes.
        getrusage(RUSAGE_SELF, &usage);
        // In the order of the time-share categories; kTimeShareCount must not exceed three.
        const char* names[] = {"database", "http", "analysis"};
        double inside = 0;
        std::cout << "{\"placements\": " << placements << ", \"accounts\": " << accounts
                  << ", \"forcedWrites\": " << (forcedWrites ? "true" : "false") << ", \"completed\": " << (end == RunEnd::Completed ? "true" : "false")
                  << ", \"undecided\": " << left->AsInt("N") << ", \"seconds\": " << wall
                  << ", \"msPerPlacement\": " << wall * 1000.0 / placements
                  << ", \"cpuSeconds\": " << cpu << ", \"pausesCountedSeconds\": "
                  << static_cast<double>(pacing.CountedMs()) / 1000.0
                  << ", \"peakRssMb\": " << static_cast<double>(usage.ru_maxrss) / 1024.0
                  << ", \"logLines\": " << ui.lines << ", \"cpuShares\": {";
        // Each share is the category's CPU time over the whole process's CPU time, and "outside"
        // is the rest. For example, with cpu 10 s and 4, 1 and 2 s inside, the shares are 0.4, 0.1
        // and 0.2, and outside is 0.3.
        for (size_t i = 0; i < kTimeShareCount; ++i) {
            const double s = static_cast<double>(shares.cpuNs[i]) / 1e9;
            inside += s;
            std::cout << "\"" << names[i] << "\": " << (cpu > 0 ? s / cpu : 0) << ", ";
        }
        std::cout << "\"outside\": " << (cpu > 0 ? 1.0 - inside / cpu : 0) << "}, \"calls\": {";
        for (size_t i = 0; i < kTimeShareCount; ++i) {
            std::cout << (i ? ", " : "") << "\"" << names[i] << "\": " << shares.calls[i];
        }
        std::cout << "}, \"wallSecondsSummedOverThreads\": {";
        // Summed over threads, so these can exceed the run's wall time.
        for (size_t i = 0; i < kTimeShareCount; ++i) {
            std::cout << (i ? ", " : "") << "\"" << names[i]
                      << "\": " << static_cast<double>(shares.wallNs[i]) / 1e9;
        }
        constexpr size_t kStatementsShown = 8;
        nlohmann::json shown = nlohmann::json::array();
        // At most the first eight, in the order ReadStatementTimes gives them.
        for (size_t i = 0; i < std::min(statements.size(), kStatementsShown); ++i) {
            const StatementTime& t = statements[i];
            const double calls = static_cast<double>(t.calls);
            shown.push_back({{"sql", t.sql},
                             {"calls", t.calls},
                             {"msPerCall", static_cast<double>(t.runNs) / 1e6 / calls},
                             {"waitMsPerCall", static_cast<double>(t.waitNs) / 1e6 / calls}});
        }
        std::cout << "}, \"statements\": " << shown.dump() << "}" << std::endl;
        // The exit status is 1 when the run ended any way other than Completed.
        status = end == RunEnd::Completed ? 0 : 1;
    }
    // Runs after the Tdm scope has closed. Errors from removing the directory are ignored through
    // ec.
    sandbox.Stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
