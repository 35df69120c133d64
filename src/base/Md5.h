#pragma once

#include <string>
#include <string_view>

namespace harvolen {

// MD5 digest of the given bytes as 32 upper-case hexadecimal digits.
std::string Md5HexOfBytes(std::string_view bytes);

}  // namespace harvolen
