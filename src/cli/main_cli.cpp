// harvolen-cli: the program's commands without a window, for scripts and cron.

#include "app/Tdm.h"
#include "base/StopSignals.h"
#include "cli/CliCommand.h"
#include "cli/CliInterface.h"
#include "exchange/HttpTransport.h"
#include "settings/Settings.h"

#include <cstdlib>
#include <iostream>

using namespace harvolen;

namespace {

void PrintUsage(const CliCommands& commands, std::ostream& out) {
    out << "usage: harvolen-cli [--config FILE] [--yes] COMMAND ...\n\ncommands:\n";
    for (const CliCommand& c : commands) {
        out << "  " << c.usage << "\n";
    }
}

// The command whose words start the arguments, the longest such one.
const CliCommand* FindCommand(const CliCommands& commands, const std::vector<std::string>& args) {
    const CliCommand* best = nullptr;
    for (const CliCommand& c : commands) {
        if (c.words.size() > args.size()) {
            continue;
        }
        if (std::equal(c.words.begin(), c.words.end(), args.begin()) &&
            (!best || c.words.size() > best->words.size())) {
            best = &c;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    CliCommands commands;
    AddSettingsCommands(commands);
    AddExchangeCommands(commands);
    AddListCommands(commands);
    AddDiagnosticsCommands(commands);
    AddLinksCommands(commands);
    AddSitesCommands(commands);
    AddDecisionsCommands(commands);

    std::string configPath = DefaultSettingsPath();
    bool yes = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--config") {
            if (i + 1 >= argc) {
                std::cerr << "--config needs a file name\n";
                return kCliUsage;
            }
            configPath = argv[++i];
        } else if (a.rfind("--config=", 0) == 0) {
            configPath = a.substr(9);
        } else if (a == "--yes") {
            yes = true;
        } else if (a == "--help" || a == "-h") {
            PrintUsage(commands, std::cout);
            return kCliOk;
        } else {
            args.push_back(a);
        }
    }
    const CliCommand* command = FindCommand(commands, args);
    if (!command) {
        PrintUsage(commands, std::cerr);
        return kCliUsage;
    }
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(command->words.size()));

    // Interrupted calls fail rather than restart, so that Ctrl-C at the
    // password prompt ends the read instead of waiting for Enter. Declared
    // before the data module: the signals are caught until it has closed the
    // database.
    StopSignals stopSignals(StopSignals::Calls::Interrupt);
    CliInterface ui(std::cout, std::cerr, yes);
    Tdm dm(ui, configPath);
    dm.logSink = ui.Sink();
    stopSignals.Hold();
    const Tdm::CreateResult created =
        command->needsDatabase ? dm.DataModuleCreate() : dm.ReadSettingsFile();
    stopSignals.TakeOver();
    if (created != Tdm::CreateResult::Ok) {
        return stopSignals.Count() > 0 ? kCliStopped : kCliFailed;
    }
    dm.http->SetAbortCheck([&stopSignals] { return stopSignals.Count() > 0; });
    int status = kCliStopped;
    if (stopSignals.Count() == 0) {
        CliContext ctx{ui, dm, std::cin, std::cout, std::cerr, stopSignals};
        status = command->run(ctx, args);
    }
    ui.EmptyLogBuffer();
    if (status == kCliUsage) {
        std::cerr << "usage: harvolen-cli " << command->usage << "\n";
    }
    if (stopSignals.Count() > 0 && command->needsDatabase) {
        // Stopped: every statement of the command has been committed as it
        // ran, so nothing is left to save. The engine's detach after a stop
        // has been seen to spin for ever inside its shared monitoring memory,
        // so the process ends without it, as after any crash, which the
        // engine recovers from.
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(kCliStopped);
    }
    dm.DataModuleDestroy();
    ui.EmptyLogBuffer();  // lines of workers that ended only now
    if (status == kCliOk && ui.TerminateRequested()) {
        status = kCliFailed;
    }
    // A stopped command may have ended in any state, failed calls included:
    // the caller learns that it was stopped.
    return stopSignals.Count() > 0 ? kCliStopped : status;
}
