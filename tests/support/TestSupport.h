#pragma once

#include "app/Tdm.h"
#include "base/Pacing.h"
#include "base/UserInterface.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace harvolen::test {

// A folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Pacing that records every pause and sleeps only a fraction of it.
class RecordingPacing : public Pacing {
public:
    explicit RecordingPacing(double realFraction = 0.0) : realFraction_(realFraction) {}
    void Sleep(std::chrono::milliseconds duration) override;
    // Recorded as one pause; its real part is slept in slices with serve
    // between them (serve is called at least once).
    void SleepServing(std::chrono::milliseconds duration,
                      const std::function<void()>& serve) override;
    std::vector<long long> Pauses() const;
    long long TotalMs() const;
    void Clear();

private:
    double realFraction_;
    mutable std::mutex mutex_;
    std::vector<long long> pauses_;
};

// A UserInterface that records what the commands show and answers questions
// from a script.
class RecordingUi : public UserInterface {
public:
    void LogMessage(const std::string& text, bool showBox) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    std::optional<AccountInput> EditAccount(const AccountInput& initial) override;
    std::optional<SiteInput> EditSite(const SiteInput& initial) override;
    std::optional<std::string> ChooseOpenFile() override;
    void ShowPage(Page page) override;
    void SetCommandEnabled(CommandId command, bool enabled) override;
    void SetStatusText(int panel, const std::string& text) override;
    void ShowList(ListId list) override;
    // Moves the lines of the sink's buffer to the log, as the window does.
    void EmptyLogBuffer() override;
    void ProcessEvents() override {
        ++eventsProcessed;
        if (onProcessEvents) {
            onProcessEvents();
        }
    }
    void RequestTerminate() override { terminateRequested = true; }

    // A sink that appends to `buffered` (thread-safe), as LogOrBuffer without
    // the immediate flag does.
    LogSink Sink();
    std::vector<std::string> Buffered() const;

    std::vector<std::string> log;    // LogMessage lines
    std::vector<std::string> boxes;  // message boxes (including LogMessage with box)
    std::vector<std::string> questions;
    std::vector<bool> answers;  // answers to the next questions, default no
    std::vector<std::optional<AccountInput>> accountAnswers;
    std::vector<AccountInput> accountDialogs;  // what each dialog was opened with
    std::vector<std::optional<SiteInput>> siteAnswers;
    std::vector<SiteInput> siteDialogs;
    std::vector<std::optional<std::string>> fileAnswers;
    std::vector<Page> pages;
    std::vector<std::pair<CommandId, bool>> commandStates;
    std::vector<ListId> lists;
    std::vector<std::string> status0;
    std::vector<std::string> status1;
    std::atomic<int> eventsProcessed{0};
    // Called on every ProcessEvents, as a window would serve a click.
    std::function<void()> onProcessEvents;
    bool terminateRequested = false;

private:
    mutable std::mutex bufferMutex_;
    std::vector<std::string> buffered_;
};

// A fresh database made by the schema, in a temporary folder, with a settings
// file naming it. extraIni holds lines of section "system" (its keys win over
// the defaults of the test, such as MinDelay=0); it may open further sections.
enum class DbMode { Embedded, Server };

// The server of the server-mode tests ("host" and SYSDBA password, from
// scripts/test), or nullopt when none was started.
std::optional<std::pair<std::string, std::string>> TestServer();

class TestDatabase {
public:
    explicit TestDatabase(const std::string& extraIni = "", DbMode mode = DbMode::Embedded);
    const std::string& DbPath() const { return dbPath_; }
    const std::string& IniPath() const { return iniPath_; }
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    std::string dbPath_;
    std::string iniPath_;
};

// A data module on a TestDatabase, created, with MinDelay 0 unless the extra
// settings say otherwise, recording its pauses and log lines.
// Runs a statement on the data module; fails the test when it fails.
void ExecOn(Tdm& dm, const std::string& sql);
// Rows of a select as texts, one vector per row; a failed select fails the test.
std::vector<std::vector<std::string>> QueryOn(Tdm& dm, const std::string& sql);

struct TestModule {
    explicit TestModule(const std::string& extraIni = "", DbMode mode = DbMode::Embedded);
    TestDatabase db;
    RecordingUi ui;
    RecordingPacing pacing;
    std::unique_ptr<Tdm> dm;

    // Runs a statement; fails the test when it fails.
    void Exec(const std::string& sql);
    // Rows of a select as texts, one vector per row.
    std::vector<std::vector<std::string>> Query(const std::string& sql);
    std::string Scalar(const std::string& sql);
};

}  // namespace harvolen::test
