// The serial-port driver the door speaks to the caller through: open,
// close, transmit, read byte, bytes waiting, flush, carrier lost, and the
// carrier-loss event, over one interface to the line's backends: a device
// (termios), standard input and output, an inherited socket and a stream
// the door connects itself, with telnet and UTF-8 as layers over them.
// Tests install a backend of their own through the same interface.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The serial driver's parity and handshake codes (a handshake code other
// than these asks for both handshakes).
namespace Parity {
enum : int16_t { None = 0, Odd = 1, Even = 2 };
}
namespace Handshake {
enum : int16_t { None = 0, XonXoff = 1, RtsCts = 2 };
}

// The settings for the line, as the open is asked for; the defaults are
// the door's own line: 8 data bits, no parity, the speed kept, RTS/CTS.
struct LineSettings {
    int16_t port = 0;  // COM port 1-4; 0 is no port
    int16_t irq = 0;   // accepted and ignored: interrupt lines mean nothing here
    int16_t dataBits = 8;
    int16_t parity = Parity::None;
    int32_t speed = 0;  // 0 keeps the line's speed
    int16_t handshake = Handshake::RtsCts;
    int stallMs = 30000;  // how long a write waits for a stalled line
};

// How a write to the line came out.  Sent: written (or, after the stall
// limit, the rest dropped); CallerGone: a hang-up signal came first, and
// nothing more is to be sent; HungUp: the write found the line's end.
enum class LineWrite { Sent, CallerGone, HungUp };

// One way bytes travel between the door and the caller.  The driver keeps
// the receive buffer, the gathered output and the carrier-loss event; a
// backend opens and closes its line, moves bytes without blocking and
// answers for the line.  A layer (telnet, UTF-8) is a backend over another
// one, changing the bytes on their way.
class LineBackend {
   public:
    virtual ~LineBackend() = default;
    // "device", "stdio", "socket", "connect", or a test's own.
    virtual const char* Name() const = 0;
    // Opens the line: false when there is nothing to open (port 0 of a
    // line the door opens itself); raises DoorError when it cannot.
    virtual bool Open(const LineSettings& settings) = 0;
    // Closes the open line, leaving it as found; callerGone: output the
    // caller will never take may be thrown away.
    virtual void Close(bool callerGone) = 0;
    // What the line carries first once open (telnet's offer).
    virtual LineWrite Greet() { return LineWrite::Sent; }
    // One read that never blocks, of at most max bytes of the line, the
    // door's bytes appended to data: the bytes taken from the line (>0),
    // 0 at the end of input, -1 with errno (EAGAIN: nothing now).
    virtual ptrdiff_t Read(std::string& data, size_t max) = 0;
    // A run of reads has ended with the line still up: what a layer owes
    // the line (telnet's answers) goes now.
    virtual LineWrite ReadsDone() { return LineWrite::Sent; }
    // Writes the door's bytes in order.
    virtual LineWrite Write(const std::string& bytes) = 0;
    // Asks the line whether the caller's carrier is gone.
    virtual bool CarrierDown() { return false; }
    // The line is known to be gone without asking it.
    virtual bool KnownGone() const { return false; }
    // Throws away what the line holds received and unread.
    virtual void DiscardInput() {}
    // Descriptor a wait polls for received bytes; -1 when none.
    virtual int WaitFd() const { return -1; }
    // Reads cost no system call, so the driver reads at every look rather
    // than only after a wait; HasArrived then tells of bytes not yet read.
    virtual bool ReadsFree() const { return false; }
    virtual bool HasArrived() const { return false; }
    // The line can be closed and opened again by the door (a device; stdio
    // and a socket belong to the BBS and are only checked).
    virtual bool Reopens() const { return false; }
    // The line is the COM port's device, which needs a device name.
    virtual bool UsesComDevice() const { return false; }
};

// Which backend the next open uses (the command line chooses); the device
// by default.  LineUseBackend installs any backend (kept by pointer).
void LineUseBackend(LineBackend& backend);
void LineUseDevice();
// telnet: the door speaks telnet on that line, as a layer over it (raw
// bytes otherwise).
void LineUseStdio(bool telnet = false);
void LineUseSocket(int fd, bool telnet = true);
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
LineBackend& LineBackendInUse();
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

// Opens the line as settings ask (port 0 opens nothing); the write stall
// limit is the driver's own (LineSetStallLimit), whatever settings hold.
// A device that cannot be opened raises DeviceUnavailable or the mapped
// errno.
void ComOpen(LineSettings settings);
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
// knows without asking (a backend whose reads are free); a real line is
// asked by a wait.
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
// its end, or the backend knows its carrier dropped.  Asks the line nothing
// and raises no event.  A wait must not block on such a line.
bool ComLineGone();
// True when received bytes already sit in the driver's own buffer (or have
// arrived at a backend whose reads are free), so a wait must not block; no
// event is raised.
bool ComHasBuffered();
