// The telnet filter: commands, negotiation and subnegotiation are taken
// out of the received bytes and answered here, so line input only ever
// sees the caller's characters; 255 is doubled on the way out.
#include "term/telnet.h"

#include <string>

namespace {

enum Mode { Data, AfterIac, AfterVerb, InSub, InSubAfterIac };

std::string Command(unsigned char verb, unsigned char option) {
    return std::string{static_cast<char>(TelIac), static_cast<char>(verb), static_cast<char>(option)};
}

// Our side agrees to ECHO, SUPPRESS-GO-AHEAD and BINARY; the peer's BINARY
// and SUPPRESS-GO-AHEAD are taken, its other offers refused (NAWS,
// TERMINAL-TYPE ...).  Only a change of state is answered, and an answer
// to our own request is not, so negotiation never loops.
TelOption* OurOption(TelnetState& s, unsigned char option) {
    switch (option) {
        case TelOptEcho: return &s.echo;
        case TelOptSga: return &s.sga;
        case TelOptBinary: return &s.binary;
        default: return nullptr;
    }
}

TelOption* PeerOption(TelnetState& s, unsigned char option) {
    switch (option) {
        case TelOptBinary: return &s.peerBinary;
        case TelOptSga: return &s.peerSga;
        default: return nullptr;
    }
}

// An option of ours or the peer's asked on (yes) or off; `agree` and
// `refuse` are the verbs that say so.
void Settle(TelOption* o, bool yes, unsigned char agree, unsigned char refuse, unsigned char option,
            std::string& reply) {
    if (!o) {
        if (yes) reply += Command(refuse, option);  // an option we never take
        return;
    }
    if (yes) {
        if (*o == TelOption::Off) reply += Command(agree, option);
        *o = TelOption::On;
    } else {
        if (*o == TelOption::On) reply += Command(refuse, option);
        *o = TelOption::Off;
    }
}

void Negotiate(TelnetState& s, unsigned char verb, unsigned char option, std::string& reply) {
    switch (verb) {
        case TelDo: Settle(OurOption(s, option), true, TelWill, TelWont, option, reply); break;
        case TelDont: Settle(OurOption(s, option), false, TelWill, TelWont, option, reply); break;
        case TelWill: Settle(PeerOption(s, option), true, TelDo, TelDont, option, reply); break;
        case TelWont: Settle(PeerOption(s, option), false, TelDo, TelDont, option, reply); break;
        default: break;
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
                } else if (s.afterCr && (c == 0 || c == '\n')) {
                    s.afterCr = false;  // CR NUL and CR LF are the one end of line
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
            case InSubAfterIac: s.mode = c == TelSe ? Data : InSub; break;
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

std::string TelnetOffer() {
    return Command(TelWill, TelOptEcho) + Command(TelWill, TelOptSga) + Command(TelWill, TelOptBinary) +
           Command(TelDo, TelOptBinary);
}
