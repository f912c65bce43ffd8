// The serial driver: the operations the door talks to the caller through,
// the receive buffer they share, the carrier-loss event, the stdio, socket,
// connected-stream and fake backends (the termios device, telnet, UTF-8
// and connecting have modules of their own), and the one place each way
// where the door's bytes become the line's and back.
#include "platform/serial.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "platform/doserror.h"
#include "platform/process.h"
#include "platform/serial_backend.h"

namespace {

constexpr size_t kReceiveMax = 65536;  // bytes held before the kernel keeps the rest
constexpr size_t kChunk = PIPE_BUF;    // one write that a writable pipe takes whole

struct Line {
    // Chosen before the open.
    LineBackend chosen = LineBackend::Device;
    int socketFd = -1;       // --socket's, or the stream --connect opened
    bool connectTelnet = false;
    bool utf8 = false;
    int stdioIn = 0, stdioOut = 1;
    std::map<int16_t, std::string> devices;
    std::string deviceFd;  // LineUseDeviceFd: the device opened through it
    int stallMs = 30000;

    // The open line.
    bool open = false;
    LineBackend backend = LineBackend::Device;
    int inFd = -1, outFd = -1;
    bool inSocket = false, outSocket = false;  // recv/send without blocking
    bool hungUp = false;
    bool reportsDcd = false;
    struct termios saved {};
    // Standard input and output that are a terminal run raw while open.
    bool inTty = false, outTty = false;
    struct termios inSaved {}, outSaved {};
    std::string rx;
    size_t rxPos = 0;
    bool telnet = false;  // telnet spoken on this line
    TelnetState telnetState;
    int telnetFd = -1;  // the socket the telnet state belongs to
    Utf8InState utf8In;

    bool event = false;
};

struct FakeLine {
    std::string sent, pending;
    bool dropped = false;
    std::function<bool()> endWhen;  // asked at each read until it answers true
    bool ended = false;             // a read found the end of the caller's side
    int opens = 0, closes = 0;
};

Line L;
FakeLine F;

bool IsSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// One read that never blocks: >0 bytes, 0 end of input, -1 with errno.
ssize_t ReadSome(unsigned char* buf, size_t n) {
    if (L.inSocket) return recv(L.inFd, buf, n, MSG_DONTWAIT);
    if (L.backend == LineBackend::Stdio) {
        // Standard input is shared with the BBS: ask poll rather than set
        // O_NONBLOCK on a description that is not ours.
        struct pollfd p = {L.inFd, POLLIN, 0};
        int r = poll(&p, 1, 0);
        if (r < 0) return -1;
        if (r == 0) {
            errno = EAGAIN;
            return -1;
        }
        if (p.revents & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
    }
    return read(L.inFd, buf, n);
}

// One write that never blocks: bytes written, or -1 with errno.
ssize_t WriteSome(const char* p, size_t n) {
    if (L.outSocket) return send(L.outFd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (L.backend == LineBackend::Stdio) {
        struct pollfd q = {L.outFd, POLLOUT, 0};
        int r = poll(&q, 1, 0);
        if (r < 0) return -1;
        if (r == 0) {
            errno = EAGAIN;
            return -1;
        }
        n = std::min(n, kChunk);
    }
    return write(L.outFd, p, n);
}

// Writes bytes as they stand.  A line that takes nothing for the stall
// limit has the rest dropped; false when the line hung up.
bool SendRaw(const std::string& bytes) {
    using Clock = std::chrono::steady_clock;
    size_t done = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(L.stallMs);
    while (done < bytes.size()) {
        ssize_t n = WriteSome(bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            deadline = Clock::now() + std::chrono::milliseconds(L.stallMs);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return true;  // stalled: the rest is dropped
            struct pollfd p = {L.outFd, POLLOUT, 0};
            int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno != EINTR) break;
            if (r > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) break;
            continue;
        }
        break;  // EIO, EPIPE, ECONNRESET ...: the caller is gone
    }
    if (done == bytes.size()) return true;
    L.hungUp = true;
    return false;
}

// The door's bytes as the line carries them: UTF-8 for a UTF-8 caller,
// then every 255 doubled under telnet.
std::string ToWire(const std::string& bytes) {
    std::string wire = L.utf8 ? Utf8FromCp437(bytes) : bytes;
    return L.telnet ? TelnetEscape(wire) : wire;
}

// Received bytes into the receive buffer as the door reads them: telnet
// taken out (its answers gathered in reply), then UTF-8 decoded.
void FromWire(const unsigned char* bytes, size_t n, std::string& reply) {
    std::string data;
    if (L.telnet) {
        TelnetReceive(L.telnetState, bytes, n, data, reply);
        bytes = reinterpret_cast<const unsigned char*>(data.data());
        n = data.size();
    }
    if (L.utf8)
        Utf8Receive(L.utf8In, bytes, n, L.rx);
    else
        L.rx.append(reinterpret_cast<const char*>(bytes), n);
}

void Compact() {
    if (L.rxPos == L.rx.size()) {
        L.rx.clear();
        L.rxPos = 0;
    } else if (L.rxPos > L.rx.size() / 2) {
        L.rx.erase(0, L.rxPos);
        L.rxPos = 0;
    }
}

// Moves what has arrived into the receive buffer without waiting; notes a
// hang-up (end of input, EIO, a reset connection).
void Fill() {
    if (!L.open) return;
    Compact();
    if (L.hungUp) return;
    if (L.backend == LineBackend::Fake) {
        if (!F.ended && F.endWhen && F.endWhen()) {
            F.ended = true;
            F.endWhen = nullptr;
        }
        if (F.ended) {
            L.hungUp = true;  // what the caller sent last is lost with the line
            return;
        }
        std::string none;
        FromWire(reinterpret_cast<const unsigned char*>(F.pending.data()), F.pending.size(), none);
        F.pending.clear();
        return;
    }
    unsigned char buf[4096];
    std::string reply;
    while (L.rx.size() - L.rxPos < kReceiveMax) {
        ssize_t n = ReadSome(buf, sizeof buf);
        if (n > 0) {
            FromWire(buf, static_cast<size_t>(n), reply);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        L.hungUp = true;
        break;
    }
    if (!reply.empty() && !L.hungUp) SendRaw(reply);
}

bool CarrierGone() {
    Fill();
    if (L.hungUp) return true;
    if (L.backend == LineBackend::Fake) return F.dropped;
    return L.backend == LineBackend::Device && L.reportsDcd && DeviceCarrierDown(L.inFd);
}

// A BBS that runs doors on a pty hands over a terminal: raw, or CR would
// arrive as LF, keys would echo twice and a caller's Ctrl-C would signal.
struct TtouBlocked {  // a door in the background may still set its terminal
    sigset_t old;
    TtouBlocked() {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGTTOU);
        sigprocmask(SIG_BLOCK, &s, &old);
    }
    ~TtouBlocked() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

void StdioTerminalsRaw() {
    TtouBlocked blocked;
    L.inTty = isatty(L.inFd) && tcgetattr(L.inFd, &L.inSaved) == 0;
    L.outTty = isatty(L.outFd) && tcgetattr(L.outFd, &L.outSaved) == 0;
    for (int fd : {L.inFd, L.outFd}) {
        struct termios t;
        if (isatty(fd) && tcgetattr(fd, &t) == 0) {
            TerminalRawSettings(t);
            (void)tcsetattr(fd, TCSANOW, &t);
        }
    }
}

void StdioTerminalsBack() {
    TtouBlocked blocked;
    // Output first: when both are the same terminal, input's copy wins.
    if (L.outTty) (void)tcsetattr(L.outFd, TCSANOW, &L.outSaved);
    if (L.inTty) (void)tcsetattr(L.inFd, TCSANOW, &L.inSaved);
    L.inTty = L.outTty = false;
}

void CloseLine() {
    if (!L.open) return;
    if (L.backend == LineBackend::Device) DeviceClose(L.inFd, L.saved);
    if (L.backend == LineBackend::Stdio) StdioTerminalsBack();
    // stdio and the socket stay open: they belong to the BBS, and a port
    // reset opens them again.
    L.open = false;
    L.inFd = L.outFd = -1;
    L.inSocket = L.outSocket = false;
    L.telnet = false;
    L.hungUp = false;
    L.rx.clear();
    L.rxPos = 0;
    L.utf8In = Utf8InState{};
}

// Every ending of the process puts the device back (not counted as a
// close of the fake line: the door did not ask for it).
void ReleaseLineAtEnd() { CloseLine(); }

void SetCloseOnExec(int fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) (void)fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

void LineUseDevice() {
    L.chosen = LineBackend::Device;
    L.deviceFd.clear();
}
void LineUseDeviceFd(int fd) {
    L.chosen = LineBackend::Device;
    L.deviceFd = "/dev/fd/" + std::to_string(fd);
    // Programs the door starts never inherit the caller's line.
    if (fd >= 0) SetCloseOnExec(fd);
}

namespace {
constexpr int kNotedFds = 1024;
bool noted = false;
std::vector<bool> openAtStart;
}  // namespace

void NoteInheritedDescriptors() {
    openAtStart.assign(kNotedFds, false);
    for (int fd = 0; fd < kNotedFds; ++fd) openAtStart[static_cast<size_t>(fd)] = fcntl(fd, F_GETFD) != -1;
    noted = true;
}

bool DescriptorInherited(int fd) {
    if (fd < 0) return false;
    if (noted && fd < kNotedFds && !openAtStart[static_cast<size_t>(fd)]) return false;
    return fcntl(fd, F_GETFD) != -1;
}
bool DescriptorIsSocket(int fd) { return DescriptorInherited(fd) && IsSocket(fd); }
bool DescriptorIsTerminal(int fd) { return DescriptorInherited(fd) && isatty(fd) == 1; }
void LineUseStdio() {
    L.chosen = LineBackend::Stdio;
    L.stdioIn = 0;
    L.stdioOut = 1;
}
void LineUseStdioFds(int in, int out) {
    L.chosen = LineBackend::Stdio;
    L.stdioIn = in;
    L.stdioOut = out;
}
void LineUseSocket(int fd) {
    L.chosen = LineBackend::Socket;
    L.socketFd = fd;
    L.telnetFd = -1;  // a new connection negotiates afresh
    // Programs the door starts never inherit the caller's connection.
    if (fd >= 0) SetCloseOnExec(fd);
}
void LineUseFake() { L.chosen = LineBackend::Fake; }
void LineUseConnected(int fd, bool telnet) {
    L.chosen = LineBackend::Connect;
    L.socketFd = fd;
    L.connectTelnet = telnet;
    L.telnetFd = -1;
    if (fd >= 0) SetCloseOnExec(fd);
}
void LineUseUtf8(bool on) { L.utf8 = on; }
LineBackend LineBackendInUse() { return L.chosen; }
void LineSetStallLimit(int ms) { L.stallMs = ms < 0 ? 0 : ms; }

void ComMapDevice(int16_t port, const std::string& device) { L.devices[port] = device; }

void LineResetSetup() {
    L.devices.clear();
    L.deviceFd.clear();
    L.stallMs = Line{}.stallMs;
    noted = false;
    openAtStart.clear();
    L.utf8 = false;
}

std::string ComDeviceName(int16_t port) {
    if (!L.deviceFd.empty() && L.chosen == LineBackend::Device) return L.deviceFd;
    auto it = L.devices.find(port);
    if (it != L.devices.end()) return it->second;
    if (port >= 1 && port <= 4) return "/dev/ttyS" + std::to_string(port - 1);
    return "";
}

void ComOpen(int16_t port, int16_t irq, int16_t dataBits, int16_t parity, int32_t speed, int16_t handshake) {
    (void)irq;  // interrupt lines mean nothing here
    CloseLine();
    LineBackend b = L.chosen;
    if (b == LineBackend::Fake) ++F.opens;
    // Port 0 is no port.  With stdio or a socket the command line has
    // already said where the caller is, and the number is only a label.
    if (port == 0 && (b == LineBackend::Device || b == LineBackend::Fake)) return;
    switch (b) {
        case LineBackend::Device: {
            std::string name = ComDeviceName(port);
            if (name.empty()) RaiseError(DosError::DeviceUnavailable);
            int fd = DeviceOpen(name, dataBits, parity, speed, handshake, L.saved, L.reportsDcd);
            L.inFd = L.outFd = fd;
            break;
        }
        case LineBackend::Stdio:
            L.inFd = L.stdioIn;
            L.outFd = L.stdioOut;
            L.inSocket = IsSocket(L.inFd);
            L.outSocket = IsSocket(L.outFd);
            StdioTerminalsRaw();
            break;
        case LineBackend::Socket:
        case LineBackend::Connect:
            if (L.socketFd < 0 || !IsSocket(L.socketFd)) RaiseError(DosError::DeviceUnavailable);
            L.inFd = L.outFd = L.socketFd;
            L.inSocket = L.outSocket = true;
            break;
        case LineBackend::Fake: break;
    }
    L.backend = b;
    L.open = true;
    L.hungUp = false;
    L.rx.clear();
    L.rxPos = 0;
    L.utf8In = Utf8InState{};
    L.telnet = b == LineBackend::Socket || (b == LineBackend::Connect && L.connectTelnet);
    AtProcessEnd(ReleaseLineAtEnd);
    if (L.telnet && L.telnetFd != L.socketFd) {
        // A new connection: fresh negotiation state and the door's offer.
        L.telnetState = TelnetState{};
        L.telnetFd = L.socketFd;
        SendRaw(TelnetOffer());
    }
}

void ComClose() {
    if (L.chosen == LineBackend::Fake) ++F.closes;
    CloseLine();
}

bool ComIsOpen() { return L.open; }

void ComTransmit(const std::string& bytes) {
    if (!L.open || bytes.empty()) return;
    if (CarrierGone()) {
        ComRaiseCarrierEvent();
        return;
    }
    if (L.backend == LineBackend::Fake) {
        F.sent += ToWire(bytes);
        return;
    }
    bool ok = SendRaw(ToWire(bytes));
    if (!ok) ComRaiseCarrierEvent();
}

unsigned char ComReadByte() {
    if (!L.open) return 0;
    if (L.rxPos == L.rx.size()) Fill();
    if (L.rxPos == L.rx.size()) return 0;
    return static_cast<unsigned char>(L.rx[L.rxPos++]);
}

int16_t ComBytesWaiting() {
    if (!L.open) return 0;
    if (CarrierGone()) {
        ComRaiseCarrierEvent();
        return 0;
    }
    Fill();
    return static_cast<int16_t>(std::min<size_t>(L.rx.size() - L.rxPos, INT16_MAX));
}

void ComFlush() {
    if (!L.open) return;
    if (L.backend == LineBackend::Device && !L.hungUp) (void)tcflush(L.inFd, TCIFLUSH);
    Fill();
    L.rx.clear();
    L.rxPos = 0;
}

int16_t ComCarrierLost() {
    if (!L.open) return 0;
    return CarrierGone() ? 1 : 0;
}

void ComRaiseCarrierEvent() { L.event = true; }

bool ComTakeCarrierEvent() {
    bool was = L.event;
    L.event = false;
    return was;
}

int ComFd() {
    if (!L.open || L.hungUp || L.backend == LineBackend::Fake) return -1;
    return L.inFd;
}

bool ComLineGone() { return L.open && (L.hungUp || (L.backend == LineBackend::Fake && F.dropped)); }

bool ComHasBuffered() {
    if (!L.open) return false;
    if (L.rxPos < L.rx.size()) return true;
    return L.backend == LineBackend::Fake && !F.pending.empty();
}

std::string& FakeLineSent() { return F.sent; }
void FakeLineFeed(const std::string& bytes) { F.pending += bytes; }
void FakeLineDropCarrier() { F.dropped = true; }
void FakeLineEndWhen(std::function<bool()> ended) { F.endWhen = std::move(ended); }
void FakeLineReset() {
    CloseLine();
    F = FakeLine{};
    L.event = false;
    L.utf8In = Utf8InState{};
    L.telnetFd = -1;
}
int FakeLineOpenCount() { return F.opens; }
int FakeLineCloseCount() { return F.closes; }
