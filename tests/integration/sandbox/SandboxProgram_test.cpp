// The harvolen-sandbox program: serve prints its address and stops on a
// signal; generate writes a scenario and its expectation.
#include "Generator.h"
#include "SandboxTestSupport.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

extern char** environ;

namespace harvolen::sandbox::test {
namespace {

const std::string kProgram = std::string(HARVOLEN_BIN_DIR) + "/harvolen-sandbox";

// A child process with its standard output and error on pipes.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int out[2], err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        args.insert(args.begin(), kProgram);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // One line of standard output, waiting at most timeout.
    std::string ReadLine(std::chrono::milliseconds timeout) {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + timeout;
        char c = 0;
        while (std::chrono::steady_clock::now() < until) {
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, 100) > 0) {
                if (read(out_, &c, 1) != 1 || c == '\n')
                    break;
                line.push_back(c);
            }
        }
        return line;
    }
    void Signal(int signal) { kill(pid_, signal); }
    // Exit status (waits), or -1 when it ended by a signal.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Errors() {
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(err_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool exited_ = false;
};

TEST(SandboxProgram, ServePrintsItsAddressAndStopsOnSignals) {
    for (const int signal : {SIGTERM, SIGINT}) {
        Child child({"serve", HARVOLEN_SANDBOX_DIR "/scenarios/demo.json"});
        const std::string line = child.ReadLine(std::chrono::seconds(10));
        std::smatch match;
        ASSERT_TRUE(
            std::regex_match(line, match, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)")))
            << line;
        HttpClient client(std::stoi(match[1]));
        const auto answer =
            client.Post("/xmlrpc/", CallXml("sape.login", {"demo", Md5HexLower("demo"), "1"}));
        EXPECT_EQ(Scalar(answer.body).second, "31337");
        child.Signal(signal);
        EXPECT_EQ(child.Wait(), 0);
    }
}

TEST(SandboxProgram, ServeRefusesABadScenarioWithAMessage) {
    harvolen::test::TempDir dir;
    harvolen::test::WriteFile(dir.File("bad.json"), R"({"accounts": [{"login": "x"}]})");
    Child bad({"serve", dir.File("bad.json")});
    EXPECT_EQ(bad.Wait(), 1);
    EXPECT_NE(bad.Errors().find("accounts[0].id: missing"), std::string::npos);

    Child missing({"serve", dir.File("none.json")});
    EXPECT_EQ(missing.Wait(), 1);
    EXPECT_NE(missing.Errors().find("cannot read"), std::string::npos);

    Child usage({"serve"});
    EXPECT_EQ(usage.Wait(), 2);
    Child badPort({"serve", dir.File("bad.json"), "--port", "http"});
    EXPECT_EQ(badPort.Wait(), 2);
}

TEST(SandboxProgram, GenerateWritesTheScenarioAndItsExpectation) {
    harvolen::test::TempDir dir;
    const std::string out = dir.File("world.json");
    // Recent placement dates count back from the clock, which may pass a
    // second boundary while the child runs.
    const auto before = GenerateScenario({2, 25, 9}).scenario;
    Child child({"generate", "--accounts", "2", "--placements", "25", "--seed", "9", "--out", out});
    EXPECT_EQ(child.Wait(), 0);
    const auto after = GenerateScenario({2, 25, 9}).scenario;
    const auto scenario = nlohmann::json::parse(harvolen::test::ReadFile(out));
    const auto expected = nlohmann::json::parse(harvolen::test::ReadFile(out + ".expected.json"));
    EXPECT_TRUE(scenario == before || scenario == after);
    EXPECT_EQ(expected["placements"].size(), 25u);
    EXPECT_EQ(expected["thresholds"]["MaxExtLink"], 7);

    Child usage({"generate", "--accounts", "2", "--placements", "x", "--seed", "9"});
    EXPECT_EQ(usage.Wait(), 2);
}

}  // namespace
}  // namespace harvolen::sandbox::test
