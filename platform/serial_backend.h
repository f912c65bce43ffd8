// The serial driver's backends as the driver and its tests see them: the
// termios device, the telnet filter, the UTF-8 translation, and test hooks
// for descriptors and the transmit stall limit.
#pragma once
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/doserror.h"

// The device backend.  Opens the device raw with the door's settings and
// raises DoorError when it cannot; saved receives the settings found.
// reportsDcd tells whether the device answers for its modem lines.
int DeviceOpen(const std::string& name, int16_t dataBits, int16_t parity, int32_t speed,
               int16_t handshake, struct termios& saved, bool& reportsDcd);
// Puts the saved settings back, HUPCL excepted (so DTR stays up), and
// closes the descriptor.
void DeviceClose(int fd, const struct termios& saved);
// True when the device reports its carrier-detect line low.
bool DeviceCarrierDown(int fd);
// Raw input, output and local modes (the control modes untouched): for
// standard input and output when they are a terminal.
void TerminalRawSettings(struct termios& t);
// The settings the door runs the device with, made from those found.
void DeviceRawSettings(struct termios& t, int16_t dataBits, int16_t parity, int32_t speed,
                       int16_t handshake);
// The error number an open failure raises.
DosError DeviceOpenError(int e);

// Telnet on the socket backend (and on --connect with --telnet).
enum : unsigned char {
    TelSe = 240, TelSb = 250, TelWill = 251, TelWont = 252, TelDo = 253, TelDont = 254,
    TelIac = 255,
    TelOptBinary = 0, TelOptEcho = 1, TelOptSga = 3,
};
// Where one side of an option stands: off, on, or asked for and not yet
// answered (an answer to our own request needs no reply).
enum class TelOption : unsigned char { Off, On, Asked };
struct TelnetState {
    int mode = 0;             // where in a command the last byte left us
    unsigned char verb = 0;   // WILL, WONT, DO or DONT awaiting its option
    bool afterCr = false;     // the last data byte was CR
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

// A UTF-8 caller: the door's code page 437 bytes as UTF-8 (bytes below 128,
// control bytes and escape sequences, as they are), and the caller's UTF-8
// decoded back to code page 437.  A character without a code page 437 form
// and anything malformed (a stray continuation byte, an over-long form, a
// surrogate) is dropped; a character cut by the end of a read is completed
// by the next.
std::string Utf8FromCp437(const std::string& bytes);
struct Utf8InState {
    unsigned char held[4] = {};
    size_t have = 0, need = 0;  // bytes of the character held so far, and its length
};
void Utf8Receive(Utf8InState& s, const unsigned char* bytes, size_t n, std::string& data);

// Test hooks: the stdio backend on other descriptors, and how long a
// transmit waits for a stalled line before dropping the rest (ms).
void LineUseStdioFds(int in, int out);
void LineSetStallLimit(int ms);
