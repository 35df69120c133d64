/*
 * Wraps an OpenSSL EVP digest context set up for MD5; the destructor frees it. Md5HexOfBytes makes
 * one context, feeds the bytes once and finalises. HexDigest finalises the context, so one object
 * yields one digest. Every OpenSSL failure throws std::runtime_error.
 */
#include "base/Md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace harvolen {

Md5::Md5() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
        // EVP_MD_CTX_free accepts a null context, so this covers both a failed allocation and a
        // failed init.
        EVP_MD_CTX_free(ctx_);
        throw std::runtime_error("MD5 is not available");
    }
}

Md5::~Md5() {
    EVP_MD_CTX_free(ctx_);
}

void Md5::Update(const void* data, size_t size) {
    // A zero size is skipped, so empty input still gives the digest of no bytes.
    if (size != 0 && EVP_DigestUpdate(ctx_, data, size) != 1) {
        throw std::runtime_error("MD5 update failed");
    }
}

std::string Md5::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_, digest, &length) != 1) {
        throw std::runtime_error("MD5 final failed");
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble comes first: byte 0x3A becomes "3A".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

std::string Md5HexOfBytes(std::string_view bytes) {
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    return md5.HexDigest();
}

}  // namespace harvolen
