#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace harvolen {

struct Hosts;

// One row of the counter-picture table: the citation index a picture shows
// and the MD5 of the picture's bytes. Rows whose picture we have never seen
// carry no digest and never match.
struct CitationRow {
    std::string value;   // decimal digits, as the table orders them
    std::string digest;  // 32 upper-case hexadecimal digits, or empty
};

// The table that turns a counter picture into a site's thematic citation
// index. It always has the same 179 rows in ascending order of the value
// text ("0", "10", "100", "1000", "10000", "110", ...); only the digests vary
// with where the table came from.
//
// Text form (the built-in data and a user's cy_digests.txt): one row per line,
// "value<TAB>digest" or the value alone for an unknown picture; blank lines
// and lines starting with "#" are skipped; a line may end in CR LF.
class CitationTable {
public:
    // The 179 values the counter can show, in table order.
    static const std::vector<std::string>& Values();

    // The table shipped with the program (src/analysis/cy_digests.txt).
    static const CitationTable& BuiltIn();

    // Reads a table in text form. A value outside the fixed list, a value given
    // twice, a digest that is not 32 upper-case hexadecimal digits or a digest
    // given twice rejects the whole text: every bad line is reported (the
    // first few in full), and the result is false with `table` unchanged, so a
    // half-good file never mixes with another table. Values the text leaves
    // out are unknown rows.
    static bool Parse(std::string_view text, std::string_view sourceName, CitationTable& table,
                      std::vector<std::string>& messages);

    // Every row unknown.
    CitationTable();

    const std::vector<CitationRow>& Rows() const { return rows_; }
    size_t KnownCount() const;

private:
    std::vector<CitationRow> rows_;
};

// Path of the user's table: cy_digests.txt beside the running executable.
std::string CitationDigestsPath();

// The table to use: the file at path when it exists and reads cleanly (with
// one line saying so), otherwise the built-in table. A missing file is silent;
// an unreadable or rejected one leaves lines saying why and that the built-in
// table stays in force. The caller logs the lines.
CitationTable LoadCitationTable(const std::string& path, std::vector<std::string>& messages);

// The index a counter picture shows: MD5 of all its bytes against the rows in
// table order; the first row with that digest gives its value, -1 when none.
int CitationIndexOfPicture(const CitationTable& table, std::string_view pictureBytes);

// What to fetch for a site's counter picture: the counter host, "/cycounter?"
// and the site address as the caller passes it (not URL-encoded).
std::string CitationCounterAddress(const Hosts& hosts, std::string_view site);

}  // namespace harvolen
