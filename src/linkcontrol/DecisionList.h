#pragma once

#include "base/ValueTypes.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvolen {

class Dataset;
class Tdm;

// Which decisions of the history to list: from a day on, of one account, of
// one verdict ("accept", "refuse" or "gbl"). Each part is optional.
struct DecisionFilter {
    std::optional<Date> since;
    std::optional<int64_t> account;
    std::optional<std::string> verdict;
};

// Reading the history of decisions for harvolen-cli and the window. The
// rows come oldest first. Every row carries the stored columns that
// harvolen-cli prints and the CSV file holds (DecisionExportColumns), and
// for the window the day (DECIDED_ON), the account's name, the page, the verdict, reason
// and delivery in words, and the 1/0 columns ACCEPTED, REFUSED, BLACKLISTED
// that its group summaries add up.
class DecisionList {
public:
    // The stored columns, in the order they are printed and exported.
    static const std::vector<std::string>& ExportColumns();

    // The select of the history; the filter's values are bound parameters.
    static std::string Sql(const DecisionFilter& filter);

    // Opens the history in handle (created when empty). True on failure, as
    // the statement helpers report; a database without the table fails too
    // (see DecisionHistory).
    static bool Open(Tdm& dm, const DecisionFilter& filter, std::unique_ptr<Dataset>& handle);

    // The export columns of every row as CSV after RFC 4180: comma-separated,
    // a header row, fields with a comma, quote or line break in double quotes
    // (quotes doubled), lines ended by CR LF. The text is UTF-8 behind a
    // byte-order mark, by which spreadsheets tell UTF-8 from the local code
    // page and show Cyrillic addresses and logins as they are.
    static void WriteCsv(std::ostream& out, const Dataset& rows);
};

// "Сохранить в CSV...": writes the filtered history to path and logs how
// many decisions it holds. A failure is shown in a message box; false then.
bool SaveDecisionsCsv(Tdm& dm, const DecisionFilter& filter, const std::string& path);

// One field of a CSV line after RFC 4180, quoted when it must be.
std::string CsvField(std::string_view text);

}  // namespace harvolen
