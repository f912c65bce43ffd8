// Telnet, a layer over the socket backend and a --telnet connection: the
// door's offer when a connection opens, the received bytes through the
// telnet filter (term/telnet.h) and its answers sent once a run of reads
// ends, 255 doubled on the way out.
#include <string>

#include "os/serial_backend.h"

void TelnetLayer::Close(bool callerGone) {
    reply.clear();  // answers for a line that is going are not sent
    inner->Close(callerGone);
}

LineWrite TelnetLayer::Greet() {
    LineWrite w = inner->Greet();
    if (offered || w != LineWrite::Sent) return w;
    // A new connection: fresh negotiation state and the door's offer.
    state = TelnetState{};
    offered = true;
    return inner->Write(TelnetOffer());
}

ptrdiff_t TelnetLayer::Read(std::string& data, size_t max) {
    std::string raw;
    ptrdiff_t n = inner->Read(raw, max);
    if (n > 0)
        TelnetReceive(state, reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), data, reply);
    return n;
}

LineWrite TelnetLayer::ReadsDone() {
    LineWrite w = inner->ReadsDone();
    if (w != LineWrite::Sent || reply.empty()) return w;
    std::string answers;
    answers.swap(reply);
    return inner->Write(answers);
}

LineWrite TelnetLayer::Write(const std::string& bytes) { return inner->Write(TelnetEscape(bytes)); }
