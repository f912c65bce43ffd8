// SHA-256 of a member's content through libcrypto's EVP interface: data
// handed over in stretches at their offsets, so the holes of a sparse
// member count as the zero bytes they read as.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

struct MemberDigest {
    evp_md_ctx_st* ctx = nullptr;
    int64_t pos = 0;  // bytes taken so far
    bool broken = false;
};

void DigestStart(MemberDigest& d);
// A stretch of data at offset; one before the bytes taken already breaks
// the digest (no member's data goes backwards).
void DigestAdd(MemberDigest& d, const void* data, size_t n, int64_t offset);
// The lower-case hex digest of the content up to size (zeros to the end),
// or empty when it broke; the context is freed.
std::string DigestFinish(MemberDigest& d, int64_t size);
void DigestDrop(MemberDigest& d);
