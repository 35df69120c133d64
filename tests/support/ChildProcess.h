/*
 * Runs a program of the build as a child process and lets a test observe its end, signal it, and
 * check the files it has open. The constructor records the child's pid, or -1 when spawning fails.
 * WaitEnd reaps the child and caches how it ended in status_, and Running goes by that cache
 * alone. The destructor kills and reaps a child that WaitEnd has not reaped. Await is a general
 * polling helper for conditions such as HasOpen.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace harvolen::test {

// A program of the build run as a child process, standard input from
// /dev/null, standard output and error into one file, with extra environment
// variables ("NAME=value"). The destructor kills a child still running.
class ChildProcess {
public:
    ChildProcess(const std::string& program, std::vector<std::string> args,
                 const std::string& outputFile, const std::vector<std::string>& extraEnv = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File actions run in the child in order. Opening fd 1 must come before dup2(1, 2) so that
        // standard error shares the same file and offset.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // The program path becomes argv[0].
        args.insert(args.begin(), program);
        // argv points into the strings of the local args, which stay alive until posix_spawn
        // returns.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // The extra variables are placed ahead of the inherited environment.
        std::vector<std::string> env(extraEnv);
        for (char** e = environ; *e; ++e) {
            env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // posix_spawn does not search PATH, so program must be a path. On failure, pid_ -1 makes
        // Started false and turns the destructor into a no-op.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    // A child that exited but was never reaped by WaitEnd still counts as running here. The kill
    // does nothing to it, and the waitpid reaps it.
    ~ChildProcess() {
        if (Running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Running does not poll the child. It stays true until WaitEnd has reaped it.
    bool Running() const { return pid_ > 0 && !status_; }
    void Signal(int signal) { ::kill(pid_, signal); }

    // How the child ended: "exit N" or "signal N"; nullopt when it still runs
    // after limit.
    std::optional<std::string> WaitEnd(std::chrono::milliseconds limit) {
        // The loop polls with WNOHANG every 20 ms. With a zero limit it polls once. After reaping,
        // later calls return the cached status at once.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (Running()) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Any end that is not a normal exit is reported as a signal.
                status_ = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
                break;
            }
            if (std::chrono::steady_clock::now() >= until) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

    // Whether the child holds the file open (the database, once attached).
    bool HasOpen(const std::filesystem::path& file) const {
        // The loop scans the /proc/PID/fd links. equivalent follows each link, and errors such as
        // an fd closing mid-scan count as no match. An unreadable directory gives an empty scan
        // and false.
        std::error_code ec;
        const std::filesystem::path fdDir = "/proc/" + std::to_string(pid_) + "/fd";
        for (const auto& fd : std::filesystem::directory_iterator(fdDir, ec)) {
            std::error_code same;
            if (std::filesystem::equivalent(fd.path(), file, same)) {
                return true;
            }
        }
        return false;
    }

    // Waits at most limit for condition; true when it held.
    template <typename Condition>
    static bool Await(Condition condition, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline, so one that already holds returns true even
        // with a zero limit.
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    std::optional<std::string> status_;
};

}  // namespace harvolen::test
