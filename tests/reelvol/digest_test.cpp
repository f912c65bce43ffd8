// Members' SHA-256: the known digests, holes counted as the zeros they
// read as (however the stretches are cut), and data that goes backwards
// giving no digest at all.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "reelvol/digest.h"

namespace {

// The digest of stretches (offset, data) of a member of size bytes.
std::string DigestOf(const std::vector<std::pair<int64_t, std::string>>& stretches, int64_t size) {
    MemberDigest d;
    DigestStart(d);
    for (const auto& [offset, data] : stretches) DigestAdd(d, data.data(), data.size(), offset);
    return DigestFinish(d, size);
}

TEST(Digest, KnownValuesHolesAsZerosAndNoDigestForDataGoingBack) {
    EXPECT_EQ(DigestOf({}, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(DigestOf({{0, "abc"}}, 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string whole =
        DigestOf({{0, std::string(3, '\0') + "ab" + std::string(70000, '\0') + "c"}}, 70010);
    EXPECT_EQ(DigestOf({{3, "ab"}, {70005, "c"}}, 70010), whole) << "holes before, between and after";
    EXPECT_EQ(DigestOf({{3, "a"}, {4, "b"}, {70005, "c"}}, 70010), whole);
    EXPECT_EQ(DigestOf({{3, "ab"}, {2, "x"}}, 10), "") << "data before what was taken";
    EXPECT_EQ(DigestOf({{0, "abcdef"}}, 3), "") << "more data than the size";
}

}  // namespace
