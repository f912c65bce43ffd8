// The local keyboard's decoder: terminal bytes in pieces, some a moment
// apart and some long enough apart for the wait on a lone ESC to run out,
// settled as the console settles them.  Every key delivered is a key, a
// half-read sequence stays short and has a deadline, and a wait that ran
// out settles it.
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "term/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    unsigned char seed = data[0];
    KeyDecoder d;
    std::vector<PcKey> keys;
    int64_t now = 0;
    size_t n = 0;
    for (const std::string& piece : Pieces(bytes, seed)) {
        KeyDecode(d, piece, keys, now);
        if (d.pending.size() > 40) Fault("the decoder holds a long half-read sequence", d.pending);
        if (!d.pending.empty() && KeyDecodeDeadline(d) < 0) Fault("a half-read sequence has no deadline");
        now += ((seed >> (n++ % 8)) & 1) ? 1000 : 1;
        int64_t due = KeyDecodeDeadline(d);
        if (due >= 0 && now >= due) {
            KeyDecodeTimeout(d, keys);
            if (!d.pending.empty()) Fault("a run-out wait leaves a sequence half read", d.pending);
        }
    }
    KeyDecodeTimeout(d, keys);
    for (const PcKey& k : keys)
        if (k.ascii == 0 && k.scan == 0) Fault("an empty key is delivered");
    return 0;
}
