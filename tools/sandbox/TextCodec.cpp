/*
 * Converts text between UTF-8 and Windows-1251 and provides the small byte helpers the sandbox
 * uses. DecodeUtf8 and AppendUtf8 handle the UTF-8 side. Cp1251ToCodePoint and CodePointToCp1251
 * map single bytes through kHighTable plus the fixed Cyrillic block. LowerUtf8 chains both
 * directions: it converts to the code page, folds letters there, and converts back. MD5 and base64
 * delegate to OpenSSL's EVP functions, and ParseInteger wraps std::from_chars.
 */
#include "TextCodec.h"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <cstdint>

namespace harvolen::sandbox {
namespace {

// Code points of Windows-1251 bytes 0x80 to 0xBF (0xC0 to 0xFF are U+0410 to U+044F).
constexpr std::array<uint16_t, 64> kHighTable = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// A zero entry in kHighTable marks a byte with no character, and that byte decodes to U+FFFD.
uint32_t Cp1251ToCodePoint(unsigned char byte) {
    if (byte < 0x80) {
        return byte;
    }
    if (byte >= 0xC0) {
        return 0x0410 + (byte - 0xC0);
    }
    const uint16_t cp = kHighTable[byte - 0x80];
    return cp == 0 ? 0xFFFD : cp;
}

// The reverse lookup is a linear scan of the 64 table entries. The cp != 0 test keeps an empty
// table slot from matching, and a code point found nowhere yields nullopt.
std::optional<unsigned char> CodePointToCp1251(uint32_t cp) {
    if (cp < 0x80) {
        return static_cast<unsigned char>(cp);
    }
    if (cp >= 0x0410 && cp <= 0x044F) {
        return static_cast<unsigned char>(0xC0 + (cp - 0x0410));
    }
    for (size_t i = 0; i < kHighTable.size(); ++i) {
        if (kHighTable[i] == cp && cp != 0) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return std::nullopt;
}

// Length of the valid UTF-8 sequence at the start of text, 0 when invalid.
size_t DecodeUtf8(std::string_view text, uint32_t& cp) {
    // Reads text[0] without checking, so callers must pass non-empty text; both callers do so
    // because they loop only while pos is within the text.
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
    if (text.size() < len) {
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, surrogates and values above U+10FFFF. For example, "\xC0\x80"
    // decodes to 0 in two bytes and is refused, while "\xC3\xA9" yields U+00E9 with length 2.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        return 0;
    }
    return len;
}

// Writes at most three bytes. Its only caller passes values from Cp1251ToCodePoint, all of which
// are below 0x10000.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        uint32_t cp = 0;
        const size_t len = DecodeUtf8(utf8.substr(pos), cp);
        // An invalid sequence costs one "?" per bad byte, and decoding resumes at the next byte.
        // For example, "\xFFA" becomes "?A".
        if (len == 0) {
            out.push_back('?');
            ++pos;
            continue;
        }
        const auto byte = CodePointToCp1251(cp);
        out.push_back(byte ? static_cast<char>(*byte) : '?');
        pos += len;
    }
    return out;
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
    std::string out;
    // Each code-page byte becomes at most three UTF-8 bytes, so the reserve is only an estimate.
    out.reserve(cp1251.size() * 2);
    for (char c : cp1251) {
        AppendUtf8(out, Cp1251ToCodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        uint32_t cp = 0;
        const size_t len = DecodeUtf8(text.substr(pos), cp);
        if (len == 0) {
            return false;
        }
        pos += len;
    }
    return true;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Letters are folded in the code page: bytes 0xC0 to 0xDF move up by 0x20 into 0xE0 to 0xFF, and
// byte 0xA8 becomes 0xB8. Because the text passes through Windows-1251, every character the code
// page lacks comes back as "?", so the result can differ from the input in more than case.
std::string LowerUtf8(std::string_view utf8) {
    std::string bytes = Utf8ToCp1251(utf8);
    for (char& c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 'A' && b <= 'Z') {
            c = static_cast<char>(b - 'A' + 'a');
        } else if (b >= 0xC0 && b <= 0xDF) {
            c = static_cast<char>(b + 0x20);
        } else if (b == 0xA8) {
            c = static_cast<char>(0xB8);
        }
    }
    return Cp1251ToUtf8(bytes);
}

std::string Md5HexLower(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // MD5 yields 16 bytes, which become 32 hex digits, high nibble first.
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    std::string clean;
    for (char c : text) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            clean.push_back(c);
        }
    }
    // The text is padded with "=" to a multiple of four. Input with one character too many (length
    // 1 mod 4) gets three "=" signs, and the first of those fails the position check below, so it
    // returns nullopt.
    while (clean.size() % 4 != 0) {
        clean.push_back('=');
    }
    for (size_t i = 0; i < clean.size(); ++i) {
        const char c = clean[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/' ||
                        (c == '=' && i + 2 >= clean.size());
        if (!ok) {
            return std::nullopt;
        }
    }
    std::string out(clean.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()),
                                  static_cast<int>(clean.size()));
    if (n < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    for (size_t i = clean.size(); i > 0 && clean[i - 1] == '='; --i) {
        ++padding;
    }
    out.resize(static_cast<size_t>(n) - std::min<size_t>(padding, static_cast<size_t>(n)));
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    // The extra byte holds the NUL terminator that EVP_EncodeBlock writes; the resize to the
    // returned length removes it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    // from_chars accepts a leading "-" but not "+" or blanks. The pointer check rejects trailing
    // text such as "12a", and an out-of-range value sets ec, which also gives nullopt.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace harvolen::sandbox
