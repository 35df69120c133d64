// harvolen-cli links check, cache clear and settings set, as a cron job or
// a person at a terminal runs them.
#include "Generator.h"
#include "Sandbox.h"
#include "exchange/ExchangeSession.h"
#include "linkcontrol/ProjectImport.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace harvolen::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// A generated world reached through the proxy setting, its account stored and
// its projects imported; the CLI then runs in a folder of its own.
struct CliRunWorld {
    // Starts the sandbox first because its port goes into the [proxy] section of the settings;
    // extraSystem is placed ahead of the shared MinDelay and ConnectTimeout lines, so any extra
    // keys land in the section before [proxy].
    explicit CliRunWorld(json scenario, const std::string& extraSystem = "")
        : sandbox(scenario.dump()) {
        const int port = sandbox.Start();
        db = std::make_unique<TestDatabase>(extraSystem + "MinDelay=0\nConnectTimeout=5000\n" +
                                            "[proxy]\nuse=1\nserver=127.0.0.1\nport=" +
                                            std::to_string(port) + "\n");
        RecordingUi ui;
        RecordingPacing pacing;
        // This data module is local to the constructor and is destroyed when the constructor
        // returns, so it is gone before Start launches any CLI on the same database.
        Tdm dm(ui, db->IniPath(), pacing);
        EXPECT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::Ok);
        // Each scenario account is stored with the digest of its password and with f_full=1,
        // f_seo=1, f_wm=0; with json::object() as scenario, "accounts" is null, so no rows are
        // written. The id is inserted with dump(), so a numeric id goes in unquoted.
        for (const json& a : scenario["accounts"]) {
            ExecOn(dm, "insert into account (id, login, md5, f_full, f_seo, f_wm) values (" +
                           a["id"].dump() + ", '" + a["login"].get<std::string>() + "', '" +
                           Md5Hex(a["password"].get<std::string>()) + "', 1, 1, 0)");
        }
        // The callback passed here returns true on every call; the import must succeed for the CLI
        // to find projects and URLs.
        EXPECT_TRUE(LoadProjectsAndUrls(dm, [] { return true; }));
    }

    // Opens a new data module for each query, so it is meant for use after the CLI has ended
    // rather than while it still holds the database.
    std::vector<std::vector<std::string>> Query(const std::string& sql) {
        RecordingUi ui;
        RecordingPacing pacing;
        Tdm dm(ui, db->IniPath(), pacing);
        EXPECT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::Ok);
        return QueryOn(dm, sql);
    }

    // Starts harvolen-cli in the world's folder (where the result files go).
    std::unique_ptr<ChildProcess> Start(std::vector<std::string> args) {
        // The config option goes ahead of the command words, so every command in these tests reads
        // this world's settings file.
        args.insert(args.begin(), {"--config", db->IniPath()});
        // The working directory is switched only while the ChildProcess is built and is then
        // restored, so the CLI's link_ files land in the world's folder and this process keeps its
        // own directory.
        const fs::path previous = fs::current_path();
        fs::current_path(db->Dir().Path());
        auto child = std::make_unique<ChildProcess>(std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli",
                                                    args, Output());
        fs::current_path(previous);
        return child;
    }
    // Printed rereads the file on every call, so tests can poll it while the CLI is still running.
    std::string Output() const { return db->Dir().File("cli-output.txt"); }
    std::string Printed() const { return ReadFile(Output()); }

    // The sandbox is declared before db because the constructor needs its port to write the
    // settings; members are destroyed in reverse order, so the database goes first.
    sandbox::Sandbox sandbox;
    std::unique_ptr<TestDatabase> db;
};

// Counts overlapping matches because each search resumes one character after the last hit: "aaa"
// holds "aa" twice. An empty part matches at every offset, giving text.size() + 1.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(LinksCheckCli, ARunPrintsItsLinesAndProgressAndEndsWithStatusZero) {
    const auto generated = sandbox::GenerateScenario({1, 20, 4});
    for (const std::string mode : {"--multi-thread", "--single-thread"}) {
        SCOPED_TRACE(mode);
        // A new world for each mode, so the files and cache left by the first mode cannot satisfy
        // the second mode's checks.
        CliRunWorld w(generated.scenario);
        auto cli = w.Start({"links", "check", "--link-type", "all", mode});
        ASSERT_TRUE(cli->Started());
        EXPECT_EQ(cli->WaitEnd(120s), "exit 0") << w.Printed();
        const std::string printed = w.Printed();
        EXPECT_EQ(Occurrences(printed, "Обработка начата в "), 1u) << printed;
        // The closing line goes to the log and, as its message box, to standard error.
        EXPECT_EQ(Occurrences(printed, "Обработка завершена в "), 2u) << printed;
        if (mode == "--multi-thread") {
            EXPECT_EQ(Occurrences(printed, "Все ссылки для аккаунта проверены."), 1u);
            // Worker lines come through the buffer, and the statistics on standard error.
            EXPECT_NE(printed.find("Проверено:\t"), std::string::npos);
            EXPECT_NE(printed.find("Метка файлов с сылками: "), std::string::npos);
            EXPECT_NE(printed.find(")/"), std::string::npos) << "no statistics line";
        } else {
            EXPECT_NE(printed.find("Отказано: "), std::string::npos);
            EXPECT_NE(printed.find("1/"), std::string::npos) << "no progress line";
        }
        // rfind(prefix, 0) == 0 is a starts-with test; exactly two files named link_... must be in
        // the world's folder.
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(w.db->Dir().Path())) {
            files += e.path().filename().string().rfind("link_", 0) == 0;
        }
        EXPECT_EQ(files, 2u);
        // Decided placements have left the cache; the silent ones stay.
        size_t undecided = 0;
        for (const json& p : generated.expected["placements"]) {
            undecided += p["verdict"] == "none";
        }
        EXPECT_LE(w.Query("select id from seolink").size(), undecided + 4);
    }
}

TEST(LinksCheckCli, BadArgumentsAreUsageErrors) {
    // An empty world with no accounts: each bad argument set must be refused with status 2 before
    // any work starts.
    CliRunWorld w(json::object());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"links", "check", "--engine", "Google"},
          {"links", "check", "--link-type", "some"},
          {"links", "check", "--fast"}}) {
        auto cli = w.Start(args);
        EXPECT_EQ(cli->WaitEnd(30s), "exit 2") << w.Printed();
    }
}

// The first Ctrl-C is the stop button: the run ends its pass, logs its
// closing lines and exits with 130; what was decided is kept.
TEST(LinksCheckCli, TheFirstSignalStopsTheRunAndTheSecondEndsItAtOnce) {
    auto generated = sandbox::GenerateScenario({1, 40, 6});
    // Delays every donor page by 400 ms, so the run is still checking pages when the first worker
    // line appears and SIGINT arrives.
    generated.scenario["faults"].push_back(
        {{"engine", "donor"}, {"action", "delay"}, {"delayMs", 400}});
    {
        CliRunWorld w(generated.scenario, "CreateTxt=0\n");
        auto cli = w.Start({"links", "check", "--link-type", "all"});
        // Polls the output for up to 60 s until a worker has printed a checked line, so the signal
        // lands in the middle of the pass.
        ASSERT_TRUE(ChildProcess::Await(
            [&] { return w.Printed().find("Проверено:\t") != std::string::npos; }, 60s))
            << w.Printed();
        cli->Signal(SIGINT);
        EXPECT_EQ(cli->WaitEnd(60s), "exit 130") << w.Printed();
        const std::string printed = w.Printed();
        EXPECT_NE(printed.find("Принудительное завершение работы..."), std::string::npos)
            << printed;
        EXPECT_EQ(printed.find("Работа возобновится"), std::string::npos);
        EXPECT_FALSE(w.Query("select id from seolink").empty());
    }
    // Pages that take 20 s hold the stopped run in its wait for the page
    // checkers; the second signal does not wait for them.
    generated.scenario["faults"] =
        json::array({{{"engine", "donor"}, {"action", "delay"}, {"delayMs", 20000}}});
    // The first world went out of scope at the closing brace, so its sandbox and database are gone
    // before this one starts.
    CliRunWorld w(generated.scenario, "CreateTxt=0\n");
    auto cli = w.Start({"links", "check", "--link-type", "all"});
    ASSERT_TRUE(ChildProcess::Await(
        [&] { return w.Printed().find("Авторизация gen0001 прошла успешно!\n") != std::string::npos &&
                     w.Printed().find("Начанаю обработку") != std::string::npos; },
        60s))
        << w.Printed();
    // SIGINT goes 500 ms after processing starts and SIGTERM 300 ms later; WaitEnd gives 5 s, far
    // less than one 20 s page, so the test passes only if the second signal ends the process
    // without waiting for the page checkers.
    std::this_thread::sleep_for(500ms);
    cli->Signal(SIGINT);
    std::this_thread::sleep_for(300ms);
    cli->Signal(SIGTERM);
    EXPECT_EQ(cli->WaitEnd(5s), "exit 130") << w.Printed();
}

TEST(LinksCheckCli, CacheClearReportsTheClearAndSucceeds) {
    CliRunWorld w(json::object());
    auto cli = w.Start({"cache", "clear"});
    EXPECT_EQ(cli->WaitEnd(30s), "exit 0") << w.Printed();
    // The clear message must appear exactly twice in the output.
    EXPECT_EQ(Occurrences(w.Printed(), "Кешь очищен!"), 2u) << w.Printed();
}

// settings set writes the eight check values as the dialog does, and only them.
TEST(SettingsSetCli, WritesACheckSettingAndRefusesAnyOtherKeyLeavingTheFileAsItWas) {
    CliRunWorld w(json::object());
    const std::string ini = w.db->IniPath();
    // A hand-written comment and a foreign [extra] section with the same key name are appended;
    // the writer must change only its own MaxExtLink and keep this tail byte for byte.
    WriteFile(ini, ReadFile(ini) + "; kept by hand\n[extra]\nMaxExtLink=keep\n");

    auto cli = w.Start({"settings", "set", "MaxExtLink", "12"});
    EXPECT_EQ(cli->WaitEnd(30s), "exit 0") << w.Printed();
    const std::string written = ReadFile(ini);
    EXPECT_NE(written.find("MaxExtLink=12"), std::string::npos) << written;
    EXPECT_NE(written.find("; kept by hand\n[extra]\nMaxExtLink=keep\n"), std::string::npos);
    const std::vector<std::string> order = {"MaxNoResponce=", "MinSitePages=",  "MaxExtLink=12",
                                            "MinTextSize=",   "MaxDelayIndex=", "CheckExtLink=",
                                            "CreateTxt=",     "UseMiltiThread="};
    // Each key must be found after the previous one; since at starts at 0, the first key may not
    // sit at offset 0, and find takes the first occurrence, so MaxExtLink=keep in [extra] cannot
    // match "MaxExtLink=12".
    size_t at = 0;
    for (const std::string& key : order) {
        const size_t found = written.find(key);
        ASSERT_NE(found, std::string::npos) << key;
        EXPECT_GT(found, at) << key << " out of order";
        at = found;
    }

    // Refused cases: a key outside the eight, a non-numeric and a non-boolean value, and
    // 99999999999, which is above 2147483647. Each must exit 1, print the key and leave the file
    // exactly as the first set wrote it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"settings", "set", "MinDelay", "0"},
          {"settings", "set", "MaxExtLink", "twelve"},
          {"settings", "set", "CreateTxt", "maybe"},
          {"settings", "set", "MaxExtLink", "99999999999"}}) {
        auto refused = w.Start(args);
        EXPECT_EQ(refused->WaitEnd(30s), "exit 1") << w.Printed();
        EXPECT_NE(w.Printed().find(args[2]), std::string::npos) << w.Printed();
        EXPECT_EQ(ReadFile(ini), written);
    }
}

}  // namespace
}  // namespace harvolen::test
