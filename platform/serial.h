// The serial-port driver the door speaks to the caller through: open,
// close, transmit, read byte, bytes waiting, flush, carrier lost, and the
// carrier-loss event.  Backends: a device (termios), standard input and
// output, an inherited socket, a stream the door connects itself, and a
// fake line for tests.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

enum class LineBackend { Device, Stdio, Socket, Connect, Fake };

// Which backend the next open uses (the command line chooses); Device by
// default.
void LineUseDevice();
// telnet: the door speaks telnet on that line (raw bytes otherwise).
void LineUseStdio(bool telnet = false);
void LineUseSocket(int fd, bool telnet = true);
void LineUseFake();
// The device backend on a descriptor the door inherited open (a serial
// device a BBS hands over): the device is opened again through it, so the
// inherited descriptor itself stays as the BBS left it.
void LineUseDeviceFd(int fd);
// What an inherited descriptor is, as found when the process started
// (NoteInheritedDescriptors, before the door opens anything) or, without
// that, now.
void NoteInheritedDescriptors();
bool DescriptorInherited(int fd);
bool DescriptorIsSocket(int fd);
bool DescriptorIsTerminal(int fd);
// A stream the door connected itself (ConnectStream): raw bytes, or telnet
// as on an inherited socket.
void LineUseConnected(int fd, bool telnet);
// The caller's terminal is UTF-8: every backend translates between it and
// the door's code page 437 (off at start-up).
void LineUseUtf8(bool on);
LineBackend LineBackendInUse();
// Where --connect goes: a TCP listener (host name, IPv4 address, or IPv6
// address written in brackets) or a Unix-domain stream socket.
struct ConnectAddress {
    bool unixSocket = false;
    std::string host, port, path;
};
// False, with why, for text that is neither HOST:PORT, [V6]:PORT nor
// unix:PATH.
bool ParseConnectAddress(const std::string& text, ConnectAddress& address, std::string& why);
// The connected stream's descriptor (close-on-exec), or -1 with why: a
// refused or unanswered connection, a name that does not resolve, a path
// that is missing or no socket.
int ConnectStream(const ConnectAddress& address, std::string& why);
// COM port n (1-4) is this device; default /dev/ttyS0 to /dev/ttyS3.
void ComMapDevice(int16_t port, const std::string& device);
// The COM map, the write stall limit, the inherited descriptors and UTF-8
// back to their start-up values (no device mapped, 30 seconds, none noted,
// off).
void LineResetSetup();
std::string ComDeviceName(int16_t port);

// port 1-4 (0 opens nothing), irq ignored, data bits, parity (0 none),
// speed (0 keeps the line's speed), handshake (2 = RTS/CTS).  A device
// that cannot be opened raises DeviceUnavailable or the mapped errno.
void ComOpen(int16_t port, int16_t irq, int16_t dataBits, int16_t parity, int32_t speed, int16_t handshake);
// Puts the device's settings back; never lowers DTR; stdio is not closed.
void ComClose();
bool ComIsOpen();
// Takes bytes for the caller, in order.  They are gathered and written
// together when the door next waits (ComSendPending), or once enough has
// gathered; a line found hung up by that write raises the carrier-loss
// event and the rest is dropped.  After a hang-up signal nothing is sent.
void ComTransmit(const std::string& bytes);
// Writes what has gathered: before every wait, delay, program run and end.
void ComSendPending();
// The caller is gone (a hang-up signal): what has gathered and all later
// output is dropped until the line is opened again.
void ComDropOutput();
// A wait on the line has ended: bytes may have arrived.
void ComLineWaited();
// The received bytes not yet read, left in the buffer.
std::string ComReceived();
// True when bytes have come that the driver has not looked at yet and it
// knows without asking (the fake line); a real line is asked by a wait.
bool ComHasArrived();
// The oldest received byte, or 0 when none waits.  The kernel is asked
// only when the last read since a wait did not take everything.
unsigned char ComReadByte();
// Non-zero when bytes wait; a lost carrier raises the event and answers 0.
int16_t ComBytesWaiting();
void ComFlush();
// 1 when the carrier is gone, 0 when present or no port is open.
int16_t ComCarrierLost();
// The carrier-loss event: raised by the driver, taken by the door's events.
void ComRaiseCarrierEvent();
bool ComTakeCarrierEvent();
// Descriptor to wait on for received bytes; -1 when none (a line found
// gone has none left, see ComLineGone).
int ComFd();
// True once the open line is known to be gone: a read or a write has found
// its end, or the fake line's carrier dropped.  Asks the line nothing and
// raises no event.  A wait must not block on such a line.
bool ComLineGone();
// True when received bytes already sit in the driver's own buffer (or the
// fake line's), so a wait must not block; no event is raised.
bool ComHasBuffered();

// The fake line.
std::string& FakeLineSent();  // everything transmitted (written out first)
int FakeLineWriteCount();     // writes so far (each gathered batch is one)
void FakeLineFeed(const std::string& bytes);
void FakeLineDropCarrier();
// The caller's side closes as a pty's does: the line keeps its carrier
// until a read finds the end.  ended is asked at each of the driver's reads
// of the line (each carrier check, transmit, and byte read that finds the
// buffer empty), and the first read it answers true for finds the end.
void FakeLineEndWhen(std::function<bool()> ended);
void FakeLineReset();
int FakeLineOpenCount();                  // opens so far
int FakeLineCloseCount();
