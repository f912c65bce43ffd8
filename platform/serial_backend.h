// The serial driver's backends as the driver and its tests see them: the
// termios device, the telnet filter of the socket backend, and test hooks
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

// Telnet on the socket backend.
enum : unsigned char {
    TelSe = 240, TelSb = 250, TelWill = 251, TelWont = 252, TelDo = 253, TelDont = 254,
    TelIac = 255,
    TelOptEcho = 1, TelOptSga = 3,
};
struct TelnetState {
    int mode = 0;             // where in a command the last byte left us
    unsigned char verb = 0;   // WILL, WONT, DO or DONT awaiting its option
    bool afterCr = false;     // the last data byte was CR
    bool echoOn = true;       // our side's ECHO and SUPPRESS-GO-AHEAD
    bool sgaOn = true;
};
// Received bytes through the filter: data for the door appended to data,
// negotiation answers appended to reply.
void TelnetReceive(TelnetState& s, const unsigned char* bytes, size_t n, std::string& data,
                   std::string& reply);
// Bytes for the wire: every 255 doubled.
std::string TelnetEscape(const std::string& bytes);
// What the door offers when it takes a socket: WILL ECHO, WILL SGA.
std::string TelnetOffer();

// Test hooks: the stdio backend on other descriptors, and how long a
// transmit waits for a stalled line before dropping the rest (ms).
void LineUseStdioFds(int in, int out);
void LineSetStallLimit(int ms);
