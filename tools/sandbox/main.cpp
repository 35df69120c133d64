// harvolen-sandbox: serves a scenario, or generates one.
#include "Generator.h"
#include "Sandbox.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

using harvolen::sandbox::GeneratorOptions;
using harvolen::sandbox::Sandbox;
using harvolen::sandbox::ScenarioError;

void Usage() {
    std::cerr << "usage: harvolen-sandbox serve SCENARIO [--port P]\n"
                 "       harvolen-sandbox generate --accounts N --placements M --seed S "
                 "[--out FILE]\n";
}

// Accepts only a whole non-negative decimal number. Empty text, trailing characters, overflow
// (errno set) and negatives all give nullopt.
std::optional<long long> Number(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0) {
        return std::nullopt;
    }
    return value;
}

int Serve(int argc, char** argv) {
    if (argc < 3) {
        Usage();
        return 2;
    }
    const std::string file = argv[2];
    int port = 0;
    // Only "--port P" may follow the file name. Any other word, or "--port" without a value,
    // prints the usage and exits with 2. Port 0 is the default.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            const auto value = Number(argv[++i]);
            if (!value || *value > 65535) {
                std::cerr << "harvolen-sandbox: bad port " << argv[i] << "\n";
                return 2;
            }
            port = static_cast<int>(*value);
        } else {
            Usage();
            return 2;
        }
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "harvolen-sandbox: cannot read " << file << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();

    // The signals are taken synchronously so the server stops cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask is set before the Sandbox is built. Threads inherit the mask of the thread that
    // creates them, so any thread it starts leaves SIGINT and SIGTERM for sigwait here.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        const auto started = std::chrono::steady_clock::now();
        Sandbox sandbox(text.str(), std::filesystem::path(file).parent_path());
        const auto loaded = std::chrono::steady_clock::now();
        // The printed port is the value Start returns, not the one requested, so a caller passing
        // 0 learns the real port from stdout.
        const int bound = sandbox.Start(port);
        std::cerr << "scenario loaded in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(loaded - started).count()
                  << " ms\n";
        std::cout << "listening on 127.0.0.1:" << bound << std::endl;
        int received = 0;
        // The main thread blocks here until SIGINT or SIGTERM arrives, then stops the sandbox and
        // exits with 0.
        sigwait(&signals, &received);
        sandbox.Stop();
        std::cerr << "stopped\n";
        return 0;
    } catch (const ScenarioError& e) {
        std::cerr << "harvolen-sandbox: scenario " << file << ": " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "harvolen-sandbox: " << e.what() << "\n";
        return 1;
    }
}

int Generate(int argc, char** argv) {
    GeneratorOptions options;
    std::string out = "sandbox-scenario.json";
    bool haveAccounts = false, havePlacements = false, haveSeed = false;
    // Arguments are read in flag-value pairs, so a trailing flag with no value is a usage error.
    // "--out" takes its value unchecked, while the other flags require a number.
    for (int i = 2; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        const char* value = argv[++i];
        if (flag == "--out") {
            out = value;
            continue;
        }
        const auto number = Number(value);
        // The cap of 100000000 keeps the static_cast to int below in range.
        if (!number || *number > 100000000) {
            std::cerr << "harvolen-sandbox: bad number for " << flag << ": " << value << "\n";
            return 2;
        }
        // "--accounts 0" fails this test and falls to the usage branch. The three numeric flags
        // are each required, checked after the loop.
        if (flag == "--accounts" && *number >= 1) {
            options.accounts = static_cast<int>(*number);
            haveAccounts = true;
        } else if (flag == "--placements") {
            options.placements = static_cast<int>(*number);
            havePlacements = true;
        } else if (flag == "--seed") {
            options.seed = static_cast<uint64_t>(*number);
            haveSeed = true;
        } else {
            Usage();
            return 2;
        }
    }
    if (!haveAccounts || !havePlacements || !haveSeed) {
        Usage();
        return 2;
    }
    const auto generated = harvolen::sandbox::GenerateScenario(options);
    const std::string scenarioText = generated.scenario.dump(1);
    const std::string expectedFile = out + ".expected.json";
    std::ofstream scenarioOut(out, std::ios::binary);
    std::ofstream expectedOut(expectedFile, std::ios::binary);
    scenarioOut << scenarioText << "\n";
    expectedOut << generated.expected.dump(1) << "\n";
    // Closing both streams first flushes them, so a write failure shows in the stream state that
    // is checked next.
    scenarioOut.close();
    expectedOut.close();
    if (!scenarioOut || !expectedOut) {
        std::cerr << "harvolen-sandbox: cannot write " << out << " or " << expectedFile << "\n";
        return 1;
    }
    // Loading it back shows what a test pays for a scenario of this size.
    const auto started = std::chrono::steady_clock::now();
    // No base directory is given, so relative file names in the generated scenario resolve from an
    // empty path.
    Sandbox check(scenarioText);
    const auto loaded = std::chrono::steady_clock::now();
    std::cerr << "wrote " << out << " (" << options.placements << " placements, "
              << scenarioText.size() << " bytes) and " << expectedFile << "; loads in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(loaded - started).count()
              << " ms\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
        return Serve(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "generate") == 0) {
        return Generate(argc, argv);
    }
    Usage();
    return 2;
}
