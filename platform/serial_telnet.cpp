// Telnet on the socket backend: commands, negotiation and subnegotiation
// are taken out of the received bytes and answered here, so line input
// only ever sees the caller's characters; 255 is doubled on the way out.
#include <string>

#include "platform/serial_backend.h"

namespace {

enum Mode { Data, AfterIac, AfterVerb, InSub, InSubAfterIac };

std::string Command(unsigned char verb, unsigned char option) {
    return std::string{static_cast<char>(TelIac), static_cast<char>(verb), static_cast<char>(option)};
}

// Our side agrees to ECHO and SUPPRESS-GO-AHEAD only; the peer's offers
// are all refused.  A request for the state an option is already in gets
// no answer, so negotiation never loops.
void Negotiate(TelnetState& s, unsigned char verb, unsigned char option, std::string& reply) {
    bool* ours = option == TelOptEcho ? &s.echoOn : option == TelOptSga ? &s.sgaOn : nullptr;
    switch (verb) {
        case TelDo:
            if (!ours) reply += Command(TelWont, option);
            else if (!*ours) {
                *ours = true;
                reply += Command(TelWill, option);
            }
            break;
        case TelDont:
            if (ours && *ours) {
                *ours = false;
                reply += Command(TelWont, option);
            }
            break;
        case TelWill: reply += Command(TelDont, option); break;
        default: break;  // WONT: the peer's options are off already
    }
}

}  // namespace

void TelnetReceive(TelnetState& s, const unsigned char* bytes, size_t n, std::string& data,
                   std::string& reply) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = bytes[i];
        switch (s.mode) {
            case Data:
                if (c == TelIac) {
                    s.mode = AfterIac;
                } else if (s.afterCr && c == 0) {
                    s.afterCr = false;  // CR NUL is a lone CR
                } else {
                    data += static_cast<char>(c);
                    s.afterCr = c == '\r';
                }
                break;
            case AfterIac:
                if (c == TelIac) {
                    data += static_cast<char>(c);
                    s.afterCr = false;
                    s.mode = Data;
                } else if (c >= TelWill && c <= TelDont) {
                    s.verb = c;
                    s.mode = AfterVerb;
                } else if (c == TelSb) {
                    s.mode = InSub;
                } else {
                    s.mode = Data;  // NOP, GA, AYT, BRK ... are dropped
                }
                break;
            case AfterVerb:
                Negotiate(s, s.verb, c, reply);
                s.mode = Data;
                break;
            case InSub:
                if (c == TelIac) s.mode = InSubAfterIac;
                break;
            case InSubAfterIac:
                s.mode = c == TelSe ? Data : InSub;
                break;
        }
    }
}

std::string TelnetEscape(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        out += c;
        if (static_cast<unsigned char>(c) == TelIac) out += c;
    }
    return out;
}

std::string TelnetOffer() { return Command(TelWill, TelOptEcho) + Command(TelWill, TelOptSga); }
