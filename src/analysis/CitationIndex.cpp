/*
 * Builds and loads the table that turns the MD5 of a counter picture into a citation index value.
 * Values() fixes the list of row values once, sorted as text. Every CitationTable starts with one
 * digest-less row per value in that same order, so a row's position in rows_ equals its value's
 * position in Values(). Parse fills digests into a fresh table and copies it out only when no line
 * failed. LoadCitationTable falls back to the cached BuiltIn table on any trouble, and
 * CitationIndexOfPicture hashes picture bytes and scans the rows.
 */
#include "analysis/CitationIndex.h"

#include "base/Encoding.h"
#include "base/Md5.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

// The built-in table, embedded from cy_digests.txt at build time.
extern const char kCitationDigests[];
extern const std::size_t kCitationDigestsSize;

namespace harvolen {
namespace {

// Beyond this many bad lines a rejected file is summed up, not listed: a
// wrong file given by mistake must not flood the log.
constexpr int kListedErrors = 10;

// Exactly 32 characters of 0-9 and A-F; a digest written in lower case fails here and so rejects
// the whole file.
bool IsDigest(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char ch) {
               return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F');
           });
}

// A field of a line as it can be shown in the log: short, and valid UTF-8
// even when the file is something else entirely.
std::string Shown(std::string_view field) {
    // Cutting at 40 bytes may split a multibyte UTF-8 character; such a piece, like any text that
    // is not UTF-8, is then read as CP1251.
    std::string text(field.substr(0, 40));
    if (!IsValidUtf8(text)) {
        text = Cp1251ToUtf8(text);
    }
    return "\"" + text + (field.size() > 40 ? "...\"" : "\"");
}

std::vector<std::string> BuildValues() {
    std::vector<int> numbers = {0};
    for (int v = 10; v <= 250; v += 10) {
        numbers.push_back(v);
    }
    for (int v = 275; v <= 500; v += 25) {
        numbers.push_back(v);
    }
    for (int v = 550; v <= 950; v += 50) {
        numbers.push_back(v);
    }
    for (int v = 1000; v <= 9900; v += 100) {
        numbers.push_back(v);
    }
    for (int v = 10000; v <= 35000; v += 1000) {
        numbers.push_back(v);
    }
    // Above 35000 the values follow no step and are listed one by one.
    for (int v : {37000, 38000, 40000, 44000, 46000, 48000, 59000, 60000, 75000, 79000, 81000,
                  88000, 110000, 150000, 160000, 230000, 240000, 250000}) {
        numbers.push_back(v);
    }
    std::vector<std::string> values;
    for (int v : numbers) {
        values.push_back(std::to_string(v));
    }
    // Parse finds values with std::lower_bound, which needs exactly this order; a numeric sort
    // here could make it report valid values as unknown.
    std::sort(values.begin(), values.end());  // plain character order, as the table keeps it
    return values;
}

}  // namespace

const std::vector<std::string>& CitationTable::Values() {
    static const std::vector<std::string> values = BuildValues();
    return values;
}

const CitationTable& CitationTable::BuiltIn() {
    // The lambda runs once, on the first call, as a function-local static. If the embedded text
    // failed to parse, t would be left untouched with every row unknown.
    static const CitationTable table = [] {
        CitationTable t;
        std::vector<std::string> ignored;  // the tests hold the built-in data to be clean
        Parse(std::string_view(kCitationDigests, kCitationDigestsSize), "cy_digests.txt", t,
              ignored);
        return t;
    }();
    return table;
}

// The row order must match Values(), because Parse writes each digest at the index lower_bound
// gives in Values().
CitationTable::CitationTable() {
    for (const std::string& value : Values()) {
        rows_.push_back({value, {}});
    }
}

size_t CitationTable::KnownCount() const {
    return static_cast<size_t>(std::count_if(
        rows_.begin(), rows_.end(), [](const CitationRow& r) { return !r.digest.empty(); }));
}

bool CitationTable::Parse(std::string_view text, std::string_view sourceName, CitationTable& table,
                          std::vector<std::string>& messages) {
    const std::vector<std::string>& values = Values();
    CitationTable parsed;
    // Each map keeps the first line that gave a key, so a repeat can name that line; lines
    // rejected for their value are never recorded.
    std::map<std::string, int> valueLine;   // value -> line that gave it
    std::map<std::string, int> digestLine;  // digest -> line that gave it
    int errors = 0;
    const std::string where(sourceName);
    // Every failing line raises errors, but only the first kListedErrors add a message. With 13
    // bad lines, 10 are listed here and the closing summary reports the other 3.
    auto fail = [&](int line, const std::string& what) {
        if (++errors <= kListedErrors) {
            messages.push_back(where + ", строка " + std::to_string(line) + ": " + what);
        }
    };

    int lineNo = 0;
    size_t pos = 0;
    // A last line without '\n' ends at text.size(), and pos then passes the end and stops the
    // loop; a trailing newline therefore adds no empty line.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Trimming control characters removes the CR of a CR LF ending before the comment and
        // empty checks.
        const std::string_view line = TrimControl(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const size_t tab = line.find('\t');
        const std::string value(TrimControl(line.substr(0, tab)));
        // Without a tab the whole line is the value and the row stays unknown. The value is still
        // recorded below, so naming it again on another line counts as a duplicate.
        const std::string digest(tab == std::string_view::npos ? std::string_view()
                                                               : TrimControl(line.substr(tab + 1)));

        const auto it = std::lower_bound(values.begin(), values.end(), value);
        if (it == values.end() || *it != value) {
            fail(lineNo, "значение " + Shown(value) + " не входит в таблицу ТИЦ");
            continue;
        }
        if (const auto seen = valueLine.find(value); seen != valueLine.end()) {
            fail(lineNo, "значение " + Shown(value) + " уже указано в строке " +
                             std::to_string(seen->second));
            continue;
        }
        valueLine[value] = lineNo;
        if (digest.empty()) {
            continue;
        }
        if (!IsDigest(digest)) {
            fail(lineNo, "отпечаток " + Shown(digest) +
                             " не из 32 шестнадцатеричных цифр в верхнем регистре");
            continue;
        }
        // Keeping digests unique across rows makes the first match in CitationIndexOfPicture the
        // only match for a parsed table.
        if (const auto seen = digestLine.find(digest); seen != digestLine.end()) {
            fail(lineNo,
                 "отпечаток " + digest + " уже указан в строке " + std::to_string(seen->second));
            continue;
        }
        digestLine[digest] = lineNo;
        // it - values.begin() is the value's position, which the constructor made the row's
        // position.
        parsed.rows_[static_cast<size_t>(it - values.begin())].digest = digest;
    }

    // On any error parsed is dropped and table keeps its old rows; messages already in the vector
    // stay, and the lines added here follow the listed errors.
    if (errors > 0) {
        if (errors > kListedErrors) {
            messages.push_back(where +
                               ": ещё ошибочных строк: " + std::to_string(errors - kListedErrors));
        }
        messages.push_back("Файл " + where + " отклонён целиком (ошибочных строк: " +
                           std::to_string(errors) + "), действует встроенная таблица ТИЦ");
        return false;
    }
    table = std::move(parsed);
    return true;
}

std::string CitationDigestsPath() {
    return FileBesideProgram("cy_digests.txt").string();
}

CitationTable LoadCitationTable(const std::string& path, std::vector<std::string>& messages) {
    std::error_code ec;
    // The error_code overload does not throw; when existence cannot be determined it gives false,
    // and the built-in table is used without a message.
    if (!std::filesystem::exists(path, ec)) {
        return CitationTable::BuiltIn();
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    // An empty file inserts no characters, which sets failbit on content, so it also takes this
    // branch.
    if (!file || !(content << file.rdbuf())) {
        messages.push_back("Не удалось прочитать " + path + ", действует встроенная таблица ТИЦ");
        return CitationTable::BuiltIn();
    }
    CitationTable table;
    // On rejection Parse has already added the reasons and the closing line, so only the fallback
    // is returned here.
    if (!CitationTable::Parse(content.str(), path, table, messages)) {
        return CitationTable::BuiltIn();
    }
    messages.push_back("Таблица ТИЦ прочитана из " + path + ": известно рисунков " +
                       std::to_string(table.KnownCount()) + " из " +
                       std::to_string(table.Rows().size()));
    return table;
}

int CitationIndexOfPicture(const CitationTable& table, std::string_view pictureBytes) {
    const std::string digest = Md5HexOfBytes(pictureBytes);
    // Rows without a digest are skipped. A value is always one of the texts from Values(), so
    // std::stoi gets plain digits.
    for (const CitationRow& row : table.Rows()) {
        if (!row.digest.empty() && row.digest == digest) {
            return std::stoi(row.value);
        }
    }
    return -1;
}

std::string CitationCounterAddress(const Hosts& hosts, std::string_view site) {
    return hosts.CyCounter + "/cycounter?" + std::string(site);
}

}  // namespace harvolen
