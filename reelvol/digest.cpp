// SHA-256 through EVP, holes filled with zeros as they are read.
#include "reelvol/digest.h"

#include <openssl/evp.h>

#include <algorithm>

namespace {

void AddZeros(MemberDigest& d, int64_t upTo) {
    static const unsigned char kZeros[65536] = {};
    while (!d.broken && d.pos < upTo) {
        size_t n = static_cast<size_t>(std::min<int64_t>(upTo - d.pos, sizeof kZeros));
        if (EVP_DigestUpdate(d.ctx, kZeros, n) != 1) d.broken = true;
        d.pos += static_cast<int64_t>(n);
    }
}

}  // namespace

void DigestStart(MemberDigest& d) {
    DigestDrop(d);
    d = MemberDigest{};
    d.ctx = EVP_MD_CTX_new();
    d.broken = !d.ctx || EVP_DigestInit_ex(d.ctx, EVP_sha256(), nullptr) != 1;
}

void DigestAdd(MemberDigest& d, const void* data, size_t n, int64_t offset) {
    if (d.broken) return;
    if (offset < d.pos) {
        d.broken = true;
        return;
    }
    AddZeros(d, offset);
    if (EVP_DigestUpdate(d.ctx, data, n) != 1) d.broken = true;
    d.pos += static_cast<int64_t>(n);
}

std::string DigestFinish(MemberDigest& d, int64_t size) {
    std::string out;
    if (d.pos > size) d.broken = true;
    AddZeros(d, size);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (!d.broken && EVP_DigestFinal_ex(d.ctx, md, &len) == 1) {
        static const char kHex[] = "0123456789abcdef";
        for (unsigned i = 0; i < len; ++i) {
            out += kHex[md[i] >> 4];
            out += kHex[md[i] & 15];
        }
    }
    DigestDrop(d);
    return out;
}

void DigestDrop(MemberDigest& d) {
    if (d.ctx) EVP_MD_CTX_free(d.ctx);
    d.ctx = nullptr;
}
