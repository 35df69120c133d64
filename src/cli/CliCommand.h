#pragma once

#include "base/UserInterface.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace harvolen {

class CliInterface;
class StopSignals;
class Tdm;

// Exit statuses of harvolen-cli.
enum CliStatus { kCliOk = 0, kCliFailed = 1, kCliUsage = 2, kCliStopped = 130 };

struct CliContext {
    CliInterface& ui;
    Tdm& dm;  // created (database open) when the command needs the database
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // Ctrl-C and SIGTERM caught so far. Network waits give up at the first;
    // a command that stops in two steps (a stop request first, the end at
    // once on the second) sets its own abort check on dm.http and reads the
    // count itself.
    const StopSignals& stopSignals;
};

// One command of harvolen-cli: the words that name it ("accounts", "list"),
// a usage line, whether it needs the database, and the handler, which gets
// the arguments after the command words and returns an exit status.
struct CliCommand {
    std::vector<std::string> words;
    std::string usage;
    bool needsDatabase = true;
    std::function<int(CliContext&, const std::vector<std::string>& args)> run;
};

using CliCommands = std::vector<CliCommand>;

// Prints a list of the window as tab-separated rows under a header line.
int PrintList(CliContext& ctx, ListId list);
// A field value on one line of tab-separated output: tabs and line breaks
// become blanks.
std::string OneCell(std::string text);

// Each area adds its commands here.
void AddSettingsCommands(CliCommands& commands);
void AddExchangeCommands(CliCommands& commands);
void AddListCommands(CliCommands& commands);
void AddDiagnosticsCommands(CliCommands& commands);
void AddLinksCommands(CliCommands& commands);
void AddSitesCommands(CliCommands& commands);
void AddDecisionsCommands(CliCommands& commands);

}  // namespace harvolen
