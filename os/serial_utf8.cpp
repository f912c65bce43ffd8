// A caller whose terminal is UTF-8 (--utf8): a layer over the line's
// backend turns the door's code page 437 bytes into UTF-8 on the way out
// and the caller's UTF-8 back into code page 437 on the way in (the
// translation is term/utf8.h), so everything above the driver, what is
// logged, looked up and handed on included, sees the bytes it would see
// from a code page 437 terminal.
#include "os/serial_backend.h"

bool Utf8Layer::Open(const LineSettings& settings) {
    in = Utf8InState{};
    return inner->Open(settings);
}

void Utf8Layer::Close(bool callerGone) {
    inner->Close(callerGone);
    in = Utf8InState{};
}

ptrdiff_t Utf8Layer::Read(std::string& data, size_t max) {
    std::string raw;
    ptrdiff_t n = inner->Read(raw, max);
    if (n > 0) Utf8Receive(in, reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), data);
    return n;
}

LineWrite Utf8Layer::Write(const std::string& bytes) { return inner->Write(Utf8FromCp437(bytes)); }
