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
#include "platform/wait.h"

namespace {

constexpr size_t kReceiveMax = 65536;  // bytes held before the kernel keeps the rest
constexpr size_t kChunk = PIPE_BUF;    // one write that a writable pipe takes whole
constexpr size_t kGatherMax = 16384;   // gathered output written before more is taken

struct Line {
    // Chosen before the open.
    LineBackend chosen = LineBackend::Device;
    int socketFd = -1;       // --socket's, or the stream --connect opened
    bool telnetChosen = false;  // telnet on the line the next open uses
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
    // Standard input and output reopened as descriptions of the door's own,
    // which never block; without them each read and write asks poll first.
    bool inOwn = false, outOwn = false;
    bool pollFirst = false;
    bool hungUp = false;
    bool reportsDcd = false;
    // The last read found the kernel's buffer empty; only a wait makes a
    // new read worth its system call (the explicit checks read anyway).
    bool drained = false;
    // Output gathered since the last write, as the door gave it: written in
    // one go before the door waits, delays, runs a program or ends.
    std::string out;
    // The caller is gone (a hang-up signal): output is thrown away.
    bool dropOutput = false;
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
    int opens = 0, closes = 0, writes = 0;
};

Line L;
FakeLine F;

bool IsSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether fd is ready for events now, asked of poll without waiting;
// false with errno EAGAIN when it is not yet, EBADF when fd is not open.
bool ReadyNow(int fd, short events) {
    struct pollfd p = {fd, events, 0};
    int r = poll(&p, 1, 0);
    if (r < 0) return false;
    if (r == 0) {
        errno = EAGAIN;
        return false;
    }
    if (p.revents & POLLNVAL) {
        errno = EBADF;
        return false;
    }
    return true;
}

// One read that never blocks: >0 bytes, 0 end of input, -1 with errno.
ssize_t ReadSome(unsigned char* buf, size_t n) {
    if (L.inSocket) return recv(L.inFd, buf, n, MSG_DONTWAIT);
    // Standard input is shared with the BBS: ask poll rather than set
    // O_NONBLOCK on a description that is not ours.
    if (L.pollFirst && !L.inOwn && !ReadyNow(L.inFd, POLLIN)) return -1;
    return read(L.inFd, buf, n);
}

// One write that never blocks: bytes written, or -1 with errno.
ssize_t WriteSome(const char* p, size_t n) {
    if (L.outSocket) return send(L.outFd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (L.pollFirst && !L.outOwn) {
        if (!ReadyNow(L.outFd, POLLOUT)) return -1;
        n = std::min(n, kChunk);  // a blocking write takes no more than fits
    }
    return write(L.outFd, p, n);
}

// Writes bytes as they stand.  A line that takes nothing for the stall
// limit has the rest dropped, and so does a hang-up signal (the caller is
// gone: nothing more is sent); false when the line hung up.  The clock is
// read only once the line refuses bytes.
bool SendRaw(const char* bytes, size_t size) {
    using Clock = std::chrono::steady_clock;
    size_t done = 0;
    bool stalling = false;
    Clock::time_point deadline;
    while (done < size) {
        ssize_t n = WriteSome(bytes + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            stalling = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (HangupPending()) {
                L.dropOutput = true;
                return true;
            }
            auto now = Clock::now();
            if (!stalling) {
                stalling = true;
                deadline = now + std::chrono::milliseconds(L.stallMs);
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            if (left.count() <= 0) return true;  // stalled: the rest is dropped
            struct pollfd p[2] = {{L.outFd, POLLOUT, 0}, {HangupFd(), POLLIN, 0}};
            int r = poll(p, p[1].fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (r < 0 && errno != EINTR) break;
            if (r > 0 && !(p[0].revents & POLLOUT) && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) break;
            continue;
        }
        break;  // EIO, EPIPE, ECONNRESET ...: the caller is gone
    }
    if (done == size) return true;
    L.hungUp = true;
    return false;
}

bool SendRaw(const std::string& bytes) { return SendRaw(bytes.data(), bytes.size()); }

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

// The gathered output onto the wire, turned into the line's bytes by ToWire.
void SendGathered() {
    if (!L.open || L.out.empty()) return;
    if (L.dropOutput || HangupPending()) {
        L.dropOutput = true;
        L.out.clear();
        return;
    }
    bool ok = true;
    if (L.backend == LineBackend::Fake) {
        ok = !F.dropped;
        if (ok) {
            F.sent += ToWire(L.out);
            ++F.writes;
        }
    } else if (L.hungUp) {
        ok = false;
    } else {
        ok = SendRaw(ToWire(L.out));
    }
    L.out.clear();
    // Output to a caller who has gone raises the carrier-loss event.
    if (!ok) ComRaiseCarrierEvent();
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
// hang-up (end of input, EIO, a reset connection).  Unless asked to look
// (force), a line whose last read came back short is not read again until
// the next wait.
void Fill(bool force = false) {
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
    if (L.drained && !force) return;
    unsigned char buf[4096];
    std::string reply;
    while (L.rx.size() - L.rxPos < kReceiveMax) {
        ssize_t n = ReadSome(buf, sizeof buf);
        if (n > 0) {
            FromWire(buf, static_cast<size_t>(n), reply);
            if (static_cast<size_t>(n) < sizeof buf) {
                L.drained = true;  // a short read took all there was
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            L.drained = true;
            break;
        }
        L.hungUp = true;
        break;
    }
    if (!reply.empty() && !L.hungUp) SendRaw(reply);
}

bool CarrierGone() {
    Fill(true);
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

// A description of the door's own for a standard descriptor, so that it
// can be non-blocking without changing the BBS's: a pipe, FIFO or
// terminal opened again through /proc.  -1 when it is something else (a
// file never blocks) or cannot be opened.
int OwnDescription(int fd, int mode) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return -1;
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    return open(path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

void CloseLine() {
    if (!L.open) return;
    SendGathered();
    if (L.backend == LineBackend::Device) {
        // Output the caller will never take would hold up the close.
        if (L.dropOutput || L.hungUp) (void)tcflush(L.inFd, TCOFLUSH);
        DeviceClose(L.inFd, L.saved);
    }
    if (L.backend == LineBackend::Stdio) {
        StdioTerminalsBack();
        if (L.inOwn) close(L.inFd);
        if (L.outOwn) close(L.outFd);
    }
    // stdio and the socket stay open: they belong to the BBS, and a port
    // reset opens them again.
    L.open = false;
    L.inFd = L.outFd = -1;
    L.inSocket = L.outSocket = false;
    L.telnet = false;
    L.inOwn = L.outOwn = L.pollFirst = false;
    L.hungUp = false;
    L.drained = false;
    L.dropOutput = false;
    L.out.clear();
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
void LineUseStdio(bool telnet) {
    L.chosen = LineBackend::Stdio;
    L.stdioIn = 0;
    L.stdioOut = 1;
    L.telnetChosen = telnet;
    L.telnetFd = -1;
}
void LineUseStdioFds(int in, int out) {
    L.chosen = LineBackend::Stdio;
    L.stdioIn = in;
    L.stdioOut = out;
    L.telnetChosen = false;
    L.telnetFd = -1;
}
void LineUseSocket(int fd, bool telnet) {
    L.chosen = LineBackend::Socket;
    L.socketFd = fd;
    L.telnetChosen = telnet;
    L.telnetFd = -1;  // a new connection negotiates afresh
    // Programs the door starts never inherit the caller's connection.
    if (fd >= 0) SetCloseOnExec(fd);
}
void LineUseFake() { L.chosen = LineBackend::Fake; }
void LineUseConnected(int fd, bool telnet) {
    L.chosen = LineBackend::Connect;
    L.socketFd = fd;
    L.telnetChosen = telnet;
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
        case LineBackend::Stdio: {
            L.inFd = L.stdioIn;
            L.outFd = L.stdioOut;
            L.inSocket = IsSocket(L.inFd);
            L.outSocket = IsSocket(L.outFd);
            // Standard input and output are shared with the BBS: O_NONBLOCK
            // goes on descriptions of the door's own, else poll asks first.
            int in = L.inSocket ? -1 : OwnDescription(L.stdioIn, O_RDONLY);
            int out = L.outSocket ? -1 : OwnDescription(L.stdioOut, O_WRONLY);
            if (in >= 0) L.inFd = in;
            if (out >= 0) L.outFd = out;
            L.inOwn = in >= 0;
            L.outOwn = out >= 0;
            L.pollFirst = true;
            StdioTerminalsRaw();
            break;
        }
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
    L.drained = false;
    L.dropOutput = false;
    L.out.clear();
    L.rx.clear();
    L.rxPos = 0;
    L.utf8In = Utf8InState{};
    L.telnet = L.telnetChosen && b != LineBackend::Device && b != LineBackend::Fake;
    AtProcessEnd(ReleaseLineAtEnd);
    // The connection the negotiation belongs to: a port reset opens the
    // same one again and does not offer twice.
    int connection = b == LineBackend::Stdio ? L.stdioIn : L.socketFd;
    if (L.telnet && L.telnetFd != connection) {
        // A new connection: fresh negotiation state and the door's offer.
        L.telnetState = TelnetState{};
        L.telnetFd = connection;
        SendRaw(TelnetOffer());
    }
}

void ComClose() {
    if (L.chosen == LineBackend::Fake) ++F.closes;
    CloseLine();
}

bool ComIsOpen() { return L.open; }

void ComTransmit(const std::string& bytes) {
    if (!L.open || bytes.empty() || L.dropOutput) return;
    L.out += bytes;
    if (L.out.size() >= kGatherMax) SendGathered();
}

void ComSendPending() { SendGathered(); }

void ComLineWaited() { L.drained = false; }

void ComDropOutput() {
    L.dropOutput = L.open;
    L.out.clear();
}

std::string ComReceived() {
    if (!L.open) return "";
    return L.rx.substr(L.rxPos);
}

bool ComHasArrived() { return L.open && L.backend == LineBackend::Fake && !F.pending.empty(); }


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
    Fill(true);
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

std::string& FakeLineSent() {
    if (L.backend == LineBackend::Fake) SendGathered();
    return F.sent;
}
int FakeLineWriteCount() {
    if (L.backend == LineBackend::Fake) SendGathered();
    return F.writes;
}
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
