/*
 * Holds INI text as a list of lines, each with its own line ending, so that Content gives back the
 * file byte for byte, including a leading UTF-8 BOM. Read and Write find a section by a
 * case-insensitive name. They then look for the key in that section's body, which runs up to the
 * next header. Write changes only the value of a key it finds, adds a missing key after the
 * section's last non-blank line, or appends a missing section at the end. Save writes a temporary
 * file and renames it over the target.
 */
#include "settings/IniFile.h"

#include "base/Encoding.h"

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace harvolen {
namespace {

// Only A to Z are folded, so Cyrillic or other non-ASCII names must match byte for byte.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Only spaces and tabs are trimmed; carriage returns never reach here because the constructor
// splits lines on them.
std::string_view TrimBlanks(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// "[name]" gives name; anything else nullopt.
std::optional<std::string_view> SectionName(std::string_view line) {
    const std::string_view t = TrimBlanks(line);
    // Text after the first ']' is ignored, so "[main] ; note" names "main", and "[]" gives an
    // empty name.
    if (t.size() < 2 || t.front() != '[') {
        return std::nullopt;
    }
    const size_t close = t.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return TrimBlanks(t.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
    const std::string_view t = TrimBlanks(line);
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

// Splits "key = value"; nullopt for lines that are not key lines.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line) {
    // A comment or header that contains '=' is never a key line. The split is at the first '=', so
    // "a = b=c" gives key "a" and value "b=c".
    if (IsComment(line) || SectionName(line)) {
        return std::nullopt;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(TrimBlanks(line.substr(0, eq)), TrimBlanks(line.substr(eq + 1)));
}

}  // namespace

IniFile::IniFile(std::string_view content) {
    // The BOM is kept apart so that Content can put it back and the first line's header still
    // parses.
    if (content.substr(0, 3) == "\xEF\xBB\xBF") {
        bom_ = "\xEF\xBB\xBF";
        content.remove_prefix(3);
    }
    size_t pos = 0;
    while (pos < content.size()) {
        // Each "\r\n", lone "\r" or lone "\n" ends a line. The last line keeps an empty ending
        // when it has none. Example: "a\r\nb" gives ("a", "\r\n") and ("b", ""). Empty content
        // gives no lines.
        const size_t br = content.find_first_of("\r\n", pos);
        Line line;
        if (br == std::string_view::npos) {
            line.text = std::string(content.substr(pos));
            pos = content.size();
        } else {
            line.text = std::string(content.substr(pos, br - pos));
            if (content[br] == '\r' && br + 1 < content.size() && content[br + 1] == '\n') {
                line.eol = "\r\n";
                pos = br + 2;
            } else {
                line.eol = std::string(1, content[br]);
                pos = br + 1;
            }
        }
        lines_.push_back(std::move(line));
    }
}

std::optional<IniFile> IniFile::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    return IniFile(buf.str());
}

bool IniFile::Save(const std::string& path) const {
    namespace fs = std::filesystem;
    // The process id keeps the temporary names of separate processes apart. The rename swaps in a
    // complete file.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out << Content();
        out.flush();
        if (!out) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    std::error_code ec;
    if (fs::exists(path, ec)) {
        // The old file's permissions are carried over. Errors here are ignored.
        fs::permissions(tmp, fs::status(path, ec).permissions(), ec);
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

std::string IniFile::Content() const {
    std::string out = bom_;
    for (const Line& l : lines_) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

// Returns the first body line and the next header's index, with the header itself excluded. When a
// name appears twice, the first section wins.
std::optional<std::pair<size_t, size_t>> IniFile::SectionBody(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const auto name = SectionName(lines_[i].text);
        if (name && EqualsNoCase(*name, section)) {
            size_t end = i + 1;
            while (end < lines_.size() && !SectionName(lines_[end].text)) {
                ++end;
            }
            return std::make_pair(i + 1, end);
        }
    }
    return std::nullopt;
}

// When a key appears twice, the first one is the one read and overwritten.
std::optional<size_t> IniFile::FindKey(size_t begin, size_t end, std::string_view key) const {
    for (size_t i = begin; i < end; ++i) {
        const auto kv = KeyValue(lines_[i].text);
        if (kv && EqualsNoCase(kv->first, key)) {
            return i;
        }
    }
    return std::nullopt;
}

bool IniFile::HasSection(std::string_view section) const {
    return SectionBody(section).has_value();
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
    const auto body = SectionBody(section);
    if (!body) {
        return std::nullopt;
    }
    const auto at = FindKey(body->first, body->second, key);
    if (!at) {
        return std::nullopt;
    }
    std::string_view value = KeyValue(lines_[*at].text)->second;
    // Removes a single pair of matching quotes: 'x' gives x, while "x' stays as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    // A file kept by hand on Windows is in Windows-1251; the program speaks UTF-8.
    return IsValidUtf8(value) ? std::string(value) : Cp1251ToUtf8(value);
}

// New lines copy the file's first line ending, or use "\r\n" when no line has one.
std::string IniFile::DefaultEol() const {
    for (const Line& l : lines_) {
        if (!l.eol.empty()) {
            return l.eol;
        }
    }
    return "\r\n";
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
    const std::string eol = DefaultEol();
    auto body = SectionBody(section);
    if (!body) {
        // The last line gets an ending so that the new header does not join onto it.
        if (!lines_.empty() && lines_.back().eol.empty()) {
            lines_.back().eol = eol;
        }
        lines_.push_back({"[" + std::string(section) + "]", eol});
        lines_.push_back({std::string(key) + "=" + std::string(value), eol});
        return;
    }
    if (const auto at = FindKey(body->first, body->second, key)) {
        Line& line = lines_[*at];
        // eq is present because FindKey matched a line that KeyValue split at '='. Example:
        // writing 7 to "Delay =  5" gives "Delay =  7".
        const size_t eq = line.text.find('=');
        // Keep the key as it was written, and the blanks before the value.
        size_t valueStart = eq + 1;
        while (valueStart < line.text.size() &&
               (line.text[valueStart] == ' ' || line.text[valueStart] == '\t')) {
            ++valueStart;
        }
        line.text = line.text.substr(0, valueStart) + std::string(value);
        return;
    }
    // New key: after the section's last non-blank line.
    size_t insertAt = body->second;
    while (insertAt > body->first && TrimBlanks(lines_[insertAt - 1].text).empty()) {
        --insertAt;
    }
    // Inserting after a final line with no ending would join the two lines, so that line gets the
    // default ending first.
    if (insertAt > 0 && lines_[insertAt - 1].eol.empty()) {
        lines_[insertAt - 1].eol = eol;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  Line{std::string(key) + "=" + std::string(value), eol});
}

}  // namespace harvolen
