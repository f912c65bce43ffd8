// Telnet on the socket line: any bytes from the peer, whole or in pieces,
// give the same data and answers; answers are whole commands; and what the
// door sends, escaped, reads back as it was at the far end.
#include <string>

#include "fuzz/harness.h"
#include "term/telnet.h"

namespace {

void CheckReply(const std::string& reply) {
    if (reply.size() % 3 != 0) Fault("an answer is not whole commands", reply);
    for (size_t i = 0; i < reply.size(); i += 3) {
        unsigned char iac = static_cast<unsigned char>(reply[i]),
                      verb = static_cast<unsigned char>(reply[i + 1]);
        if (iac != TelIac || verb < TelWill || verb > TelDont) Fault("an answer is not a negotiation", reply);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    unsigned char seed = data[0];
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    TelnetState whole;
    std::string data1, reply1;
    TelnetReceive(whole, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), data1, reply1);
    CheckReply(reply1);
    if (data1.size() > bytes.size()) Fault("more data than bytes received");

    TelnetState pieces;
    std::string data2, reply2;
    for (const std::string& p : Pieces(bytes, seed))
        TelnetReceive(pieces, reinterpret_cast<const unsigned char*>(p.data()), p.size(), data2, reply2);
    if (data1 != data2) Fault("pieces give other data", data1, data2);
    if (reply1 != reply2) Fault("pieces give other answers", reply1, reply2);

    // What the door sends, escaped, reads back as sent at the far end.
    TelnetState far;
    std::string back, farReply;
    std::string escaped = TelnetEscape(bytes);
    TelnetReceive(far, reinterpret_cast<const unsigned char*>(escaped.data()), escaped.size(), back,
                  farReply);
    if (!farReply.empty()) Fault("escaped data reads as negotiation", escaped);
    // Telnet's CR NUL and CR LF are one end of line: the NUL or LF after a CR
    // is not seen.
    std::string expect;
    bool afterCr = false;
    for (char c : bytes) {
        if (afterCr && (c == 0 || c == '\n')) {
            afterCr = false;
            continue;
        }
        expect += c;
        afterCr = c == '\r';
    }
    if (back != expect) Fault("escaped data reads back otherwise", expect, back);
    return 0;
}
