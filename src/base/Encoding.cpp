/*
 * Converts between UTF-8 and Windows-1251 and offers two ASCII helpers. The upper 128 code-page
 * bytes are mapped once, through iconv, into a table built on first use. The conversions then only
 * look up that table, after DecodeUtf8 has checked each multibyte sequence strictly. The first
 * conversion throws std::runtime_error if iconv has no WINDOWS-1251 converter.
 */
#include "base/Encoding.h"

#include <iconv.h>

#include <array>
#include <stdexcept>
#include <unordered_map>

namespace harvolen {
namespace {

// Decodes the UTF-8 sequence at the start of text; returns its length and
// stores the code point, or returns 0 when the sequence is not valid UTF-8.
size_t DecodeUtf8(std::string_view text, uint32_t& cp) {
    // Every caller passes a non-empty view (substr(i) with i below the size), so reading text[0]
    // is in range.
    const auto b0 = static_cast<unsigned char>(text[0]);
    size_t len = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (text.size() < len) {
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits. For 0xD0 0x9F, cp starts at 0x10 and becomes (0x10
        // << 6) | 0x1F = 0x41F.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not valid.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        // For example, 0xC0 0x80 decodes to 0, which is below 0x80 for a 2-byte form and is
        // therefore rejected as overlong.
        return 0;
    }
    return len;
}

// The byte count follows the code point's range; 0x41F becomes 0xD0 0x9F, the reverse of the
// decoding example above.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The upper half of Windows-1251 as iconv defines it, read once, so that the
// conversions themselves need no iconv descriptor and stay re-entrant.
struct Cp1251Table {
    std::array<uint32_t, 128> toUnicode{};  // 0 where the byte has no character
    // The reverse map is filled in byte order, so if two bytes gave the same code point, emplace
    // would keep the lower byte.
    std::unordered_map<uint32_t, char> fromUnicode;

    Cp1251Table() {
        // UTF-32LE makes each converted character exactly 4 little-endian bytes, which are
        // reassembled below.
        iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1251");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error("iconv has no WINDOWS-1251 converter");
        }
        for (int b = 0x80; b < 0x100; ++b) {
            char in = static_cast<char>(b);
            unsigned char res[8];
            char* inPtr = &in;
            size_t inLeft = 1;
            char* outPtr = reinterpret_cast<char*>(res);
            size_t outLeft = sizeof(res);
            // The state is reset before each byte, so a byte that failed leaves nothing pending
            // for the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // A byte iconv rejects, or one that does not yield exactly one 4-byte unit, keeps 0 in
            // toUnicode and gets no reverse entry.
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
                outPtr - reinterpret_cast<char*>(res) == 4) {
                const uint32_t cp =
                    res[0] | (res[1] << 8) | (res[2] << 16) | (static_cast<uint32_t>(res[3]) << 24);
                toUnicode[b - 0x80] = cp;
                fromUnicode.emplace(cp, static_cast<char>(b));
            }
        }
        iconv_close(cd);
    }
};

const Cp1251Table& Table() {
    // The static is initialised once, safely across threads; if the constructor throws, the next
    // call tries again.
    static const Cp1251Table table;
    return table;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    uint32_t cp = 0;
    while (i < text.size()) {
        // ASCII bytes are skipped without building a substring.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t len = DecodeUtf8(text.substr(i), cp);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string Utf8ToCp1251(std::string_view utf8) {
    const Cp1251Table& table = Table();
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    uint32_t cp = 0;
    while (i < utf8.size()) {
        const char c = utf8[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        const size_t len = DecodeUtf8(utf8.substr(i), cp);
        if (len == 0) {
            out.push_back('?');
            ++i;
            continue;
        }
        const auto it = table.fromUnicode.find(cp);
        // A valid code point outside the code page becomes one "?", however many bytes it took.
        out.push_back(it == table.fromUnicode.end() ? '?' : it->second);
        i += len;
    }
    return out;
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
    const Cp1251Table& table = Table();
    std::string out;
    // Only a size hint: each upper byte expands to two or more UTF-8 bytes, and the string grows
    // past the reservation when needed.
    out.reserve(cp1251.size() + cp1251.size() / 2);
    for (const char c : cp1251) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            const uint32_t cp = table.toUnicode[b - 0x80];
            // Zero is the table's mark for a byte iconv gave no character.
            if (cp == 0) {
                out.push_back('?');  // 0x98 is the only byte without a character
            } else {
                AppendUtf8(out, cp);
            }
        }
    }
    return out;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes from 0x80 up are never touched, so multibyte UTF-8 sequences pass through intact.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view TrimControl(std::string_view text) {
    size_t b = 0;
    size_t e = text.size();
    // The unsigned comparison keeps bytes from 0x80 up. Text made only of such control bytes gives
    // an empty view, and the result points into the caller's buffer.
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) {
        ++b;
    }
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) {
        --e;
    }
    return text.substr(b, e - b);
}

}  // namespace harvolen
