/*
 * Implements the shared test helpers: temporary folders, whole-file input and output, a pacing
 * object that records pauses, a UI that records calls and replays scripted answers, and a Firebird
 * test database. A TestModule first builds its TestDatabase, which creates the schema and writes
 * the ini. It then creates a Tdm on that ini with its ui and pacing, routes the log sink into the
 * ui, and runs DataModuleCreate. Exec, Query and Scalar then go through that data module, and a
 * failed statement or query is reported as a test failure, not thrown.
 */
#include "support/TestSupport.h"

#include "db/Schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace harvolen::test {

TempDir::TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name already exists, so the loop draws another
    // random suffix. Other errors throw.
    for (;;) {
        path_ = base / ("harvolen-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    // Binary mode passes CRLF and non-UTF-8 bytes through unchanged. A file that cannot be opened
    // yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void RecordingPacing::Sleep(std::chrono::milliseconds duration) {
    {
        std::lock_guard lock(mutex_);
        // The requested duration is always recorded, even when nothing is really slept.
        pauses_.push_back(duration.count());
    }
    if (realFraction_ > 0) {
        // Only realFraction_ of the pause is really slept. For example, 1000 ms at 0.01 gives
        // 10000 microseconds, which is 10 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(
            static_cast<long long>(static_cast<double>(duration.count()) * 1000 * realFraction_)));
    }
}

void RecordingPacing::SleepServing(std::chrono::milliseconds duration,
                                   const std::function<void()>& serve) {
    {
        std::lock_guard lock(mutex_);
        pauses_.push_back(duration.count());
    }
    // With no real part, serve runs exactly once.
    if (realFraction_ <= 0) {
        if (serve) {
            serve();
        }
        return;
    }
    // The real part is slept in slices with serve between them, as the real
    // pacing does.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::microseconds(static_cast<long long>(
                         static_cast<double>(duration.count()) * 1000 * realFraction_));
    // The pause is slept in slices of at most 20 ms, with serve after each. For example, 100 ms at
    // 0.5 gives slices of 20, 20 and 10 ms. The do-while runs serve at least once.
    do {
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20),
                                                          end - std::chrono::steady_clock::now()));
        if (serve) {
            serve();
        }
    } while (std::chrono::steady_clock::now() < end);
}

std::vector<long long> RecordingPacing::Pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
}

// TotalMs sums the requested pauses, not the time really slept.
long long RecordingPacing::TotalMs() const {
    std::lock_guard lock(mutex_);
    long long total = 0;
    for (long long p : pauses_)
        total += p;
    return total;
}

void RecordingPacing::Clear() {
    std::lock_guard lock(mutex_);
    pauses_.clear();
}

void RecordingUi::LogMessage(const std::string& text, bool showBox) {
    log.push_back(text);
    // Each logged message also shows in status panel 0, as the buffered lines do in
    // EmptyLogBuffer.
    status0.push_back(text);
    if (showBox) {
        boxes.push_back(text);
    }
}

void RecordingUi::ShowMessage(const std::string& text) {
    boxes.push_back(text);
}

// Answers are consumed first in, first out. When the queue runs out, the answer is no.
bool RecordingUi::AskYesNo(const std::string& text) {
    questions.push_back(text);
    if (answers.empty()) {
        return false;
    }
    const bool a = answers.front();
    answers.erase(answers.begin());
    return a;
}

// With no scripted answer, the dialog counts as cancelled. The same holds for EditSite and
// ChooseOpenFile.
std::optional<AccountInput> RecordingUi::EditAccount(const AccountInput& initial) {
    accountDialogs.push_back(initial);
    if (accountAnswers.empty()) {
        return std::nullopt;
    }
    auto a = accountAnswers.front();
    accountAnswers.erase(accountAnswers.begin());
    return a;
}

std::optional<SiteInput> RecordingUi::EditSite(const SiteInput& initial) {
    siteDialogs.push_back(initial);
    if (siteAnswers.empty()) {
        return std::nullopt;
    }
    auto a = siteAnswers.front();
    siteAnswers.erase(siteAnswers.begin());
    return a;
}

std::optional<std::string> RecordingUi::ChooseOpenFile() {
    if (fileAnswers.empty()) {
        return std::nullopt;
    }
    auto a = fileAnswers.front();
    fileAnswers.erase(fileAnswers.begin());
    return a;
}

void RecordingUi::ShowPage(Page page) {
    pages.push_back(page);
}
void RecordingUi::SetCommandEnabled(CommandId c, bool e) {
    commandStates.emplace_back(c, e);
}
void RecordingUi::SetStatusText(int panel, const std::string& text) {
    (panel == 0 ? status0 : status1).push_back(text);
}
void RecordingUi::ShowList(ListId list) {
    lists.push_back(list);
}

LogSink RecordingUi::Sink() {
    // Immediate lines are logged at once with a message box. Other lines wait under bufferMutex_
    // until EmptyLogBuffer.
    return [this](const std::string& text, bool immediate) {
        if (immediate) {
            LogMessage(text, true);
            return;
        }
        std::lock_guard lock(bufferMutex_);
        buffered_.push_back(text);
    };
}

void RecordingUi::EmptyLogBuffer() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(bufferMutex_);
        // The buffer is swapped out under the lock, so the lines are appended without holding it.
        // Buffered lines never produce boxes.
        lines.swap(buffered_);
    }
    for (std::string& line : lines) {
        status0.push_back(line);
        log.push_back(std::move(line));
    }
}

std::vector<std::string> RecordingUi::Buffered() const {
    std::lock_guard lock(bufferMutex_);
    return buffered_;
}

std::optional<std::pair<std::string, std::string>> TestServer() {
    const char* host = std::getenv("HARVOLEN_TEST_FB_HOST");
    const char* pass = std::getenv("HARVOLEN_TEST_FB_PASSWORD");
    // Both variables must be set, and the host must be non-empty. An empty password is accepted.
    if (!host || !pass || !*host) {
        return std::nullopt;
    }
    return std::make_pair(std::string(host), std::string(pass));
}

TestDatabase::TestDatabase(const std::string& extraIni, DbMode mode) {
    dbPath_ = dir_.File("test.fdb");
    iniPath_ = dir_.File("harvolen.ini");
    std::string password = "masterkey";
    if (mode == DbMode::Server) {
        const auto server = TestServer();
        if (!server) {
            throw std::runtime_error("no Firebird server for the server-mode tests");
        }
        // The server may run under its own account: let it into the folder.
        std::filesystem::permissions(dir_.Path(), std::filesystem::perms::all);
        // In server mode the path takes the server's "host:" prefix, and that prefixed path is
        // what the ini receives.
        dbPath_ = server->first + ":" + dbPath_;
        password = server->second;
    }
    // The schema is created before the ini exists, so the data module opens a complete database.
    CreateDatabaseWithSchema(dbPath_, "SYSDBA", password);
    // The extra lines come first, so that their keys win over the defaults here.
    WriteFile(iniPath_, "[system]\n" + extraIni + "\nMinDelay=0\n[DB]\nDBServer=" + dbPath_ +
                            "\nDBUser=SYSDBA\nDBPass=" + password + "\n");
}

TestModule::TestModule(const std::string& extraIni, DbMode mode) : db(extraIni, mode) {
    dm = std::make_unique<Tdm>(ui, db.IniPath(), pacing);
    dm->logSink = ui.Sink();
    // A failed creation is recorded as a test failure, but the module is still built.
    if (dm->DataModuleCreate() != Tdm::CreateResult::Ok) {
        ADD_FAILURE() << "data module not created";
    }
}

void ExecOn(Tdm& dm, const std::string& sql) {
    auto st = dm.NewStatement();
    // QueryCloseExecCommit returns true on failure.
    ASSERT_FALSE(dm.QueryCloseExecCommit(st, sql)) << sql;
}

std::vector<std::vector<std::string>> QueryOn(Tdm& dm, const std::string& sql) {
    auto ds = dm.NewDataset();
    std::vector<std::vector<std::string>> rows;
    if (dm.QueryCloseOpen(ds, sql)) {
        ADD_FAILURE() << "query failed: " << sql;
        return rows;
    }
    // Each row is every field, in FieldNames order, as text.
    for (ds->First(); !ds->Eof(); ds->Next()) {
        std::vector<std::string> row;
        for (const auto& name : ds->FieldNames()) {
            row.push_back(ds->Field(name).AsText());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void TestModule::Exec(const std::string& sql) {
    ExecOn(*dm, sql);
}

std::vector<std::vector<std::string>> TestModule::Query(const std::string& sql) {
    return QueryOn(*dm, sql);
}

std::string TestModule::Scalar(const std::string& sql) {
    const auto rows = Query(sql);
    // The "<no row>" placeholder compares unequal to any real value a test expects.
    return rows.empty() || rows[0].empty() ? std::string("<no row>") : rows[0][0];
}

}  // namespace harvolen::test
