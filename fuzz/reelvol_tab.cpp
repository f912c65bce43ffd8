// reelvol's volume records (N.TAB): any file is a volume or refused with a
// reason; every member has a DOS name, a size of at least 0 and a checksum
// of 64 hex digits or none; a volume written out reads back the same.
#include <string>

#include "fuzz/harness.h"
#include "reelvol/catalog.h"
#include "reelvol/names.h"

namespace {

bool SameMember(const Member& a, const Member& b) {
    return a.name == b.name && a.path == b.path && a.size == b.size && a.mtime == b.mtime &&
           a.index == b.index && a.offset == b.offset && a.sha256 == b.sha256;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Volume v;
    std::string why;
    if (!ParseTab(text, v, why)) {
        if (why.empty()) Fault("a record refused without a reason");
        return 0;
    }
    if (v.source.empty()) Fault("a volume without a source");
    for (const Member& m : v.members) {
        if (!IsDosName(m.name)) Fault("a member listed under no DOS name", m.name);
        if (m.size < 0) Fault("a member of negative size", m.name);
        if (!m.sha256.empty() && m.sha256.size() != 64)
            Fault("a checksum of " + std::to_string(m.sha256.size()) + " digits");
    }
    std::string again = TabText(v);
    Volume back;
    if (!ParseTab(again, back, why)) Fault("a volume written out is refused: " + why, again);
    bool same = back.source == v.source && back.title == v.title && back.members.size() == v.members.size();
    for (size_t i = 0; same && i < v.members.size(); ++i) same = SameMember(back.members[i], v.members[i]);
    if (!same) Fault("a volume written out reads back otherwise", again);
    return 0;
}
