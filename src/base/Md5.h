#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace harvolen {

// MD5 (RFC 1321) over OpenSSL's EVP interface, fed piece by piece; the
// digest comes as 32 upper-case hexadecimal digits.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(const void* data, size_t size);
    std::string HexDigest();

private:
    evp_md_ctx_st* ctx_;
};

// MD5 digest of the given bytes as 32 upper-case hexadecimal digits.
std::string Md5HexOfBytes(std::string_view bytes);

}  // namespace harvolen
