// The telnet filter: the door's side of telnet as pure byte logic.  The
// commands and options it knows, where the negotiation of each option
// stands, and the filter that takes commands out of received bytes and
// makes the answers.  The serial driver runs it as a layer over the socket
// backend (and over --connect with --telnet).
#pragma once
#include <cstddef>
#include <string>

enum : unsigned char {
    TelSe = 240,
    TelSb = 250,
    TelWill = 251,
    TelWont = 252,
    TelDo = 253,
    TelDont = 254,
    TelIac = 255,
    TelOptBinary = 0,
    TelOptEcho = 1,
    TelOptSga = 3,
};
// Where one side of an option stands: off, on, or asked for and not yet
// answered (an answer to our own request needs no reply).
enum class TelOption : unsigned char { Off, On, Asked };
struct TelnetState {
    int mode = 0;            // where in a command the last byte left us
    unsigned char verb = 0;  // WILL, WONT, DO or DONT awaiting its option
    bool afterCr = false;    // the last data byte was CR
    // Our side: ECHO, SUPPRESS-GO-AHEAD and BINARY, all offered at the start.
    TelOption echo = TelOption::Asked, sga = TelOption::Asked, binary = TelOption::Asked;
    // The peer's side: BINARY asked for at the start, SUPPRESS-GO-AHEAD taken
    // when offered; every other offer of the peer is refused.
    TelOption peerBinary = TelOption::Asked, peerSga = TelOption::Off;
};
// Received bytes through the filter: data for the door appended to data,
// negotiation answers appended to reply.  CR NUL and CR LF arrive as CR.
void TelnetReceive(TelnetState& s, const unsigned char* bytes, size_t n, std::string& data,
                   std::string& reply);
// Bytes for the wire: every 255 doubled.
std::string TelnetEscape(const std::string& bytes);
// What the door sends when it takes a connection (the state TelnetState
// starts in): WILL ECHO, WILL SGA, WILL BINARY, DO BINARY.
std::string TelnetOffer();
