// reelvol's request reader: any queue entry is a request or refused with a
// reason, and a request written out again reads back the same.
#include <string>

#include "fuzz/harness.h"
#include "reelvol/queue.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Request r;
    std::string why;
    if (!ParseRequest(text, r, why)) {
        if (why.empty()) Fault("a request refused without a reason");
        return 0;
    }
    if (r.args.empty() || r.args.size() > 64)
        Fault("a request with " + std::to_string(r.args.size()) + " arguments");
    std::string again = RequestText(r);
    if (again.find('\r') != std::string::npos) Fault("a request written out holds a CR", again);
    Request back;
    // Escaping can make a large request too large to read again.
    if (again.size() > kRequestBytesMax) return 0;
    if (!ParseRequest(again, back, why)) Fault("a request written out is refused: " + why, again);
    if (back.queued != r.queued || back.caller != r.caller || back.node != r.node ||
        back.dropFile != r.dropFile || back.doorDir != r.doorDir || back.args != r.args ||
        RequestText(back) != again)
        Fault("a request written out reads back otherwise", again);
    return 0;
}
