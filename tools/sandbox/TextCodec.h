#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Byte-level text helpers of the sandbox: the Windows-1251 code page spoken by
// the program at its edges, password digests, URL decoding and base64. The
// sandbox keeps its own copies so that it shares no code with the program it
// plays against.
namespace harvolen::sandbox {

// UTF-8 to Windows-1251; characters the code page lacks become "?".
std::string Utf8ToCp1251(std::string_view utf8);
// Windows-1251 to UTF-8 (every byte has a character).
std::string Cp1251ToUtf8(std::string_view cp1251);
bool IsValidUtf8(std::string_view text);

// Lower-cases ASCII and Cyrillic letters of a UTF-8 text (through Windows-1251).
std::string LowerUtf8(std::string_view utf8);
std::string AsciiLower(std::string_view text);

// MD5 of the bytes, 32 lower-case hexadecimal digits.
std::string Md5HexLower(std::string_view bytes);

// "%XX" becomes its byte, "+" a blank; a malformed "%" stays as it is.
std::string UrlDecode(std::string_view text);

// Standard base64 (padding optional, whitespace ignored); nullopt when malformed.
std::optional<std::string> Base64Decode(std::string_view text);
std::string Base64Encode(std::string_view bytes);

// Strict decimal integer (optional leading "-"), nullopt otherwise.
std::optional<int64_t> ParseInteger(std::string_view text);

}  // namespace harvolen::sandbox
