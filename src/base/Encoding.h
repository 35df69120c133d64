#pragma once

#include <string>
#include <string_view>

// Conversions between the program's UTF-8 text and the Windows-1251 code page
// spoken at the edges (database connection, URL encoding, password digests,
// result files and web pages).
namespace harvolen {

// UTF-8 to Windows-1251. A character the code page lacks, and any byte that is
// not part of valid UTF-8, becomes "?".
std::string Utf8ToCp1251(std::string_view utf8);

// Windows-1251 to UTF-8. Every byte has a character, so nothing is lost.
std::string Cp1251ToUtf8(std::string_view cp1251);

bool IsValidUtf8(std::string_view text);

// Lower-cases ASCII letters only; every other byte stays as it is.
std::string AsciiLower(std::string_view text);

// Removes bytes 0 to 32 at both ends.
std::string_view TrimControl(std::string_view text);

}  // namespace harvolen
