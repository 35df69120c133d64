// harvolen-cli decisions: the history of the link-check runs' decisions.

#include "app/Tdm.h"
#include "cli/CliCommand.h"
#include "db/Dataset.h"
#include "linkcontrol/DecisionHistory.h"
#include "linkcontrol/DecisionList.h"

#include <charconv>
#include <ostream>

namespace harvolen {
namespace {

// YYYY-MM-DD, a real calendar day.
std::optional<Date> DayArgument(std::string_view text) {
    // Each of the three fields must be parsed by std::from_chars over exactly its span, because
    // number() fails when fewer characters are consumed; "20x4" in the year stops at 'x', so the
    // whole argument becomes nullopt.
    int year = 0, month = 0, day = 0;
    const auto number = [&text](size_t from, size_t length, int& value) {
        const char* begin = text.data() + from;
        const auto [end, ec] = std::from_chars(begin, begin + length, value);
        return ec == std::errc() && end == begin + length;
    };
    // Length 10 and the two hyphens are checked first, so the fixed offsets 0, 5 and 8 always lie
    // inside text; fields that parse but that IsValidDate rejects also give nullopt.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !number(0, 4, year) ||
        !number(5, 2, month) || !number(8, 2, day) || !IsValidDate(year, month, day)) {
        return std::nullopt;
    }
    return Date{year, month, day};
}

// The whole text must be one integer: "12a" stops at 'a' and gives nullopt, and from_chars accepts
// a leading minus but not a plus sign.
std::optional<int64_t> AccountArgument(std::string_view text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The columns come from DecisionList::ExportColumns, not from the dataset, so the header is the
// same whatever the query returned. A column the dataset lacks (FieldIndex below zero) prints as
// an empty cell in every row. OneCell turns tabs and line breaks into spaces, so each record stays
// on one tab-separated line.
void PrintRows(std::ostream& out, const Dataset& rows) {
    const std::vector<std::string>& columns = DecisionList::ExportColumns();
    std::vector<int> indexes;
    for (size_t c = 0; c < columns.size(); ++c) {
        out << (c ? "\t" : "") << columns[c];
        indexes.push_back(rows.FieldIndex(columns[c]));
    }
    out << "\n";
    for (size_t r = 0; r < rows.RecordCount(); ++r) {
        for (size_t c = 0; c < columns.size(); ++c) {
            const int index = indexes[c];
            out << (c ? "\t" : "")
                << (index < 0 ? std::string()
                              : OneCell(rows.FieldAt(r, static_cast<size_t>(index)).AsText()));
        }
        out << "\n";
    }
    out.flush();
}

int DecisionsList(CliContext& ctx, const std::vector<std::string>& args) {
    DecisionFilter filter;
    std::optional<std::string> csv;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Every option takes a value, so an option in last place is a usage error. The value is
        // consumed before the option name is checked, so an unknown option also ends in kCliUsage.
        if (i + 1 >= args.size()) {
            return kCliUsage;
        }
        const std::string& value = args[++i];
        if (option == "--since") {
            filter.since = DayArgument(value);
            if (!filter.since) {
                ctx.err << "--since takes a day as YYYY-MM-DD, not \"" << value << "\""
                        << std::endl;
                return kCliUsage;
            }
        } else if (option == "--account") {
            filter.account = AccountArgument(value);
            if (!filter.account) {
                ctx.err << "--account takes an account id, not \"" << value << "\"" << std::endl;
                return kCliUsage;
            }
        } else if (option == "--verdict") {
            if (value != "accept" && value != "refuse" && value != "gbl") {
                ctx.err << "--verdict takes accept, refuse or gbl, not \"" << value << "\""
                        << std::endl;
                return kCliUsage;
            }
            filter.verdict = value;
        } else if (option == "--csv") {
            csv = value;
        } else {
            return kCliUsage;
        }
    }
    // With --csv the rows go only to the file, and SaveDecisionsCsv decides success; the history
    // check and the printing below are skipped.
    if (csv) {
        return SaveDecisionsCsv(ctx.dm, filter, *csv) ? kCliOk : kCliFailed;
    }
    // A database without the table says so once, in the log line of the history.
    if (!DecisionHistory(ctx.dm).Kept()) {
        return kCliFailed;
    }
    std::unique_ptr<Dataset> rows;
    // A true return from Open is taken as failure; rows is dereferenced only after Open returned
    // false.
    if (DecisionList::Open(ctx.dm, filter, rows)) {
        ctx.err << "The decision history could not be read." << std::endl;
        return kCliFailed;
    }
    PrintRows(ctx.out, *rows);
    return kCliOk;
}

}  // namespace

void AddDecisionsCommands(CliCommands& commands) {
    commands.push_back({{"decisions", "list"},
                        "decisions list [--since YYYY-MM-DD] [--account ID] "
                        "[--verdict accept|refuse|gbl] [--csv FILE]",
                        true,
                        DecisionsList});
}

}  // namespace harvolen
