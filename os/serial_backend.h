// The serial driver's backends as the driver and its tests see them: the
// descriptor backends (device, stdio, socket), the telnet and UTF-8 layers
// over any backend, the termios device, and test hooks for descriptors and
// the transmit stall limit.  The telnet filter and the UTF-8 translation
// the layers run are pure byte logic, in term/telnet.h and term/utf8.h.
#pragma once
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "os/serial.h"
#include "term/doserror.h"
#include "term/telnet.h"
#include "term/utf8.h"

// The device backend.  Opens the device raw with the door's settings and
// raises DoorError when it cannot; saved receives the settings found.
// reportsDcd tells whether the device answers for its modem lines.
int DeviceOpen(const std::string& name, int16_t dataBits, int16_t parity, int32_t speed, int16_t handshake,
               struct termios& saved, bool& reportsDcd);
// Puts the saved settings back, HUPCL excepted (so DTR stays up), and
// closes the descriptor.
void DeviceClose(int fd, const struct termios& saved);
// True when the device reports its carrier-detect line low.
bool DeviceCarrierDown(int fd);
// Raw input, output and local modes (the control modes untouched): for
// standard input and output when they are a terminal.
void TerminalRawSettings(struct termios& t);
// The settings the door runs the device with, made from those found.
void DeviceRawSettings(struct termios& t, int16_t dataBits, int16_t parity, int32_t speed, int16_t handshake);
// The error number an open failure raises.
DosError DeviceOpenError(int e);

// Test hooks: the stdio backend on other descriptors, and how long a
// transmit waits for a stalled line before dropping the rest (ms).
void LineUseStdioFds(int in, int out);
void LineSetStallLimit(int ms);

// True when fd is a socket.
bool IsSocket(int fd);

// The descriptor backends' common part: reads and writes that never block
// (recv and send on a socket; standard input and output, shared with the
// BBS, asked through poll first unless the door has descriptions of its
// own), and a write that gives up on a line stalled past the limit.
class FdLine : public LineBackend {
   public:
    ptrdiff_t Read(std::string& data, size_t max) override;
    LineWrite Write(const std::string& bytes) override;
    int WaitFd() const override { return inFd; }
    // Writes bytes as they stand (the telnet layer's offer and answers too).
    LineWrite Send(const char* bytes, size_t size);

   protected:
    // The open line's descriptors as the backend's Open leaves them.
    void Use(int in, int out, const LineSettings& settings);
    void Forget();
    int inFd = -1, outFd = -1;
    bool inSocket = false, outSocket = false;  // recv/send without blocking
    // Standard input and output reopened as descriptions of the door's own,
    // which never block; without them each read and write asks poll first.
    bool inOwn = false, outOwn = false;
    bool pollFirst = false;
    int stallMs = 30000;
};

// A terminal device (a COM port's, or one a BBS hands over open), taken
// raw with the door's settings and put back as found at close.
class DeviceLine : public FdLine {
   public:
    const char* Name() const override { return "device"; }
    bool Open(const LineSettings& settings) override;
    void Close(bool callerGone) override;
    bool CarrierDown() override;
    void DiscardInput() override;
    bool Reopens() const override { return true; }
    bool UsesComDevice() const override { return true; }
    // COM port n's device: the inherited one when useInherited and there is
    // one, else the mapped one, else /dev/ttyS0 to /dev/ttyS3; "" for none.
    std::string DeviceName(int16_t port, bool useInherited) const;
    std::map<int16_t, std::string> devices;
    std::string inherited;  // LineUseDeviceFd: the device opened through it

   private:
    struct termios saved {};
    bool reportsDcd = false;
};

// Standard input and output (or other descriptors, for tests): never
// closed, a terminal among them run raw while open.
class StdioLine : public FdLine {
   public:
    const char* Name() const override { return "stdio"; }
    bool Open(const LineSettings& settings) override;
    void Close(bool callerGone) override;
    int in = 0, out = 1;

   private:
    void TerminalsRaw();
    void TerminalsBack();
    bool inTty = false, outTty = false;
    struct termios inSaved {
    }, outSaved{};
};

// A stream socket: inherited from the BBS (--socket) or connected by the
// door (--connect).  It stays open at close: the BBS owns it, and a port
// reset takes it again.
class SocketLine : public FdLine {
   public:
    explicit SocketLine(const char* name) : name(name) {}
    const char* Name() const override { return name; }
    bool Open(const LineSettings& settings) override;
    void Close(bool) override { Forget(); }
    int fd = -1;

   private:
    const char* name;
};

// A layer: a backend over another, passing everything it does not change
// to the one beneath.
class LineLayer : public LineBackend {
   public:
    void Over(LineBackend& below) { inner = &below; }
    const char* Name() const override { return inner->Name(); }
    bool Open(const LineSettings& settings) override { return inner->Open(settings); }
    void Close(bool callerGone) override { inner->Close(callerGone); }
    LineWrite Greet() override { return inner->Greet(); }
    ptrdiff_t Read(std::string& data, size_t max) override { return inner->Read(data, max); }
    LineWrite ReadsDone() override { return inner->ReadsDone(); }
    LineWrite Write(const std::string& bytes) override { return inner->Write(bytes); }
    bool CarrierDown() override { return inner->CarrierDown(); }
    bool KnownGone() const override { return inner->KnownGone(); }
    void DiscardInput() override { inner->DiscardInput(); }
    int WaitFd() const override { return inner->WaitFd(); }
    bool ReadsFree() const override { return inner->ReadsFree(); }
    bool HasArrived() const override { return inner->HasArrived(); }
    bool Reopens() const override { return inner->Reopens(); }
    bool UsesComDevice() const override { return inner->UsesComDevice(); }

   protected:
    LineBackend* inner = nullptr;
};

// Telnet over the line: the door's offer when a connection is first
// opened, negotiation taken out of what arrives and answered once a run of
// reads ends, 255 doubled on the way out.  The negotiation lasts across a
// port reset on the same connection.
class TelnetLayer : public LineLayer {
   public:
    // A new connection: the next open negotiates afresh.
    void Restart() { offered = false; }
    void Close(bool callerGone) override;
    LineWrite Greet() override;
    ptrdiff_t Read(std::string& data, size_t max) override;
    LineWrite ReadsDone() override;
    LineWrite Write(const std::string& bytes) override;

   private:
    TelnetState state;
    bool offered = false;
    std::string reply;  // answers owed to the peer
};

// A UTF-8 caller: the door's code page 437 written as UTF-8 and the
// caller's UTF-8 read back as code page 437.
class Utf8Layer : public LineLayer {
   public:
    bool Open(const LineSettings& settings) override;
    void Close(bool callerGone) override;
    ptrdiff_t Read(std::string& data, size_t max) override;
    LineWrite Write(const std::string& bytes) override;

   private:
    Utf8InState in;
};
