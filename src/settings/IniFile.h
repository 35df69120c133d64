#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvolen {

// A hand-kept INI file. Reading follows the usual Windows rules (section and
// key names without regard to letter case, blanks around values trimmed, one
// pair of enclosing quotes removed). Writing changes only the lines of the
// keys written; every other line, comment, key and section, and the file's
// line endings, stay byte for byte as they were.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string_view content);

    // nullopt when the file cannot be read.
    static std::optional<IniFile> Load(const std::string& path);
    // Writes through a temporary file beside the target, so a failed write
    // never leaves half a file. Returns false when the file cannot be written.
    bool Save(const std::string& path) const;

    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    void Write(std::string_view section, std::string_view key, std::string_view value);
    bool HasSection(std::string_view section) const;

    std::string Content() const;

private:
    struct Line {
        std::string text;  // without the line ending
        std::string eol;   // "\r\n", "\n", "\r" or "" for a last line without one
    };

    // Index range [begin, end) of the body of a section, or nullopt.
    std::optional<std::pair<size_t, size_t>> SectionBody(std::string_view section) const;
    std::optional<size_t> FindKey(size_t begin, size_t end, std::string_view key) const;
    std::string DefaultEol() const;

    std::string bom_;
    std::vector<Line> lines_;
};

}  // namespace harvolen
