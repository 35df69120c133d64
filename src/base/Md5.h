#pragma once

#include <string>
#include <string_view>

namespace harvolen {

// MD5 (RFC 1321) of the bytes exactly as given, written as 32 hexadecimal
// digits with A to F in upper case, the form the exchange and the
// counter-picture table use. Empty only if the crypto library fails.
std::string Md5HexOfBytes(std::string_view bytes);

}  // namespace harvolen
