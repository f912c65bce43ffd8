// The serial driver: the operations the door talks to the caller through,
// the receive buffer and gathered output they share, the carrier-loss
// event, and the choice of backend with its telnet and UTF-8 layers (each
// backend and layer has a module of its own; a test installs its own
// backend through LineUseBackend).
#include "os/serial.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "os/process.h"
#include "os/serial_backend.h"
#include "os/wait.h"

namespace {

constexpr size_t kReceiveMax = 65536;  // bytes held before the kernel keeps the rest
constexpr size_t kReadChunk = 4096;    // one read of the line
constexpr size_t kGatherMax = 16384;   // gathered output written before more is taken

// The backends and layers the door has of its own.
struct Backends {
    DeviceLine device;
    StdioLine stdio;
    SocketLine socket{"socket"}, connect{"connect"};
    TelnetLayer telnet;
    Utf8Layer utf8;
};

struct Line {
    Backends own;
    // Chosen before the open.
    LineBackend* chosen = &own.device;
    bool telnet = false;  // telnet spoken over the chosen backend
    bool utf8 = false;
    int stallMs = LineSettings{}.stallMs;

    // The open line: the backend chosen when it opened, under its layers.
    bool open = false;
    LineBackend* base = &own.device;
    bool baseTelnet = false;
    LineBackend* top = &own.device;
    bool hungUp = false;
    // The last read found the kernel's buffer empty; only a wait makes a
    // new read worth its system call (the explicit checks read anyway).
    bool drained = false;
    // Output gathered since the last write, as the door gave it: written in
    // one go before the door waits, delays, runs a program or ends.
    std::string out;
    // The caller is gone (a hang-up signal): output is thrown away.
    bool dropOutput = false;
    std::string rx;
    size_t rxPos = 0;

    bool event = false;
};

Line L;

// What a write's outcome says of the line; false when it found the line
// gone.
bool Note(LineWrite w) {
    if (w == LineWrite::CallerGone) L.dropOutput = true;
    if (w == LineWrite::HungUp) L.hungUp = true;
    return w != LineWrite::HungUp;
}

// The gathered output onto the wire, through the layers.
void SendGathered() {
    if (!L.open || L.out.empty()) return;
    if (L.dropOutput || HangupPending()) {
        L.dropOutput = true;
        L.out.clear();
        return;
    }
    bool ok = !L.hungUp && Note(L.top->Write(L.out));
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
    if (L.drained && !force && !L.top->ReadsFree()) return;
    while (L.rx.size() - L.rxPos < kReceiveMax) {
        ptrdiff_t n = L.top->Read(L.rx, kReadChunk);
        if (n > 0) {
            if (static_cast<size_t>(n) < kReadChunk) {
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
    if (!L.hungUp) Note(L.top->ReadsDone());
}

bool CarrierGone() {
    Fill(true);
    return L.hungUp || L.top->CarrierDown();
}

// Nothing pending either way and no hang-up seen: a line just opened or
// closed.
void ForgetTraffic() {
    L.hungUp = false;
    L.drained = false;
    L.dropOutput = false;
    L.out.clear();
    L.rx.clear();
    L.rxPos = 0;
}

void CloseLine() {
    if (!L.open) return;
    SendGathered();
    // stdio and the socket stay open: they belong to the BBS, and a port
    // reset opens them again.
    L.top->Close(L.dropOutput || L.hungUp);
    L.open = false;
    ForgetTraffic();
}

// Every ending of the process puts the device back.
void ReleaseLineAtEnd() { CloseLine(); }

void SetCloseOnExec(int fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) (void)fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// The open line's backend under its layers, telnet first and UTF-8 above
// it (UTF-8 follows LineUseUtf8 at once, on an open line too).
LineBackend* Stack() {
    LineBackend* top = L.base;
    if (L.baseTelnet) {
        L.own.telnet.Over(*top);
        top = &L.own.telnet;
    }
    if (L.utf8) {
        L.own.utf8.Over(*top);
        top = &L.own.utf8;
    }
    L.top = top;
    return top;
}

// A backend chosen: a new connection negotiates afresh.
void Choose(LineBackend& backend, bool telnet) {
    L.chosen = &backend;
    L.telnet = telnet;
    L.own.telnet.Restart();
}

}  // namespace

void LineUseBackend(LineBackend& backend) { Choose(backend, false); }

void LineUseDevice() {
    Choose(L.own.device, false);
    L.own.device.inherited.clear();
}
void LineUseDeviceFd(int fd) {
    Choose(L.own.device, false);
    L.own.device.inherited = "/dev/fd/" + std::to_string(fd);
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
    Choose(L.own.stdio, telnet);
    L.own.stdio.in = 0;
    L.own.stdio.out = 1;
}
void LineUseStdioFds(int in, int out) {
    Choose(L.own.stdio, false);
    L.own.stdio.in = in;
    L.own.stdio.out = out;
}
void LineUseSocket(int fd, bool telnet) {
    Choose(L.own.socket, telnet);
    L.own.socket.fd = fd;
    // Programs the door starts never inherit the caller's connection.
    if (fd >= 0) SetCloseOnExec(fd);
}
void LineUseConnected(int fd, bool telnet) {
    Choose(L.own.connect, telnet);
    L.own.connect.fd = fd;
    if (fd >= 0) SetCloseOnExec(fd);
}
void LineUseUtf8(bool on) {
    L.utf8 = on;
    if (L.open) Stack();
}
LineBackend& LineBackendInUse() { return *L.chosen; }
void LineSetStallLimit(int ms) { L.stallMs = ms < 0 ? 0 : ms; }

void ComMapDevice(int16_t port, const std::string& device) { L.own.device.devices[port] = device; }

void LineResetSetup() {
    L.own.device.devices.clear();
    L.own.device.inherited.clear();
    L.stallMs = LineSettings{}.stallMs;
    noted = false;
    openAtStart.clear();
    LineUseUtf8(false);
}

std::string ComDeviceName(int16_t port) { return L.own.device.DeviceName(port, L.chosen == &L.own.device); }

void ComOpen(LineSettings settings) {
    settings.stallMs = L.stallMs;
    CloseLine();
    L.base = L.chosen;
    L.baseTelnet = L.telnet;
    LineBackend* top = Stack();
    // With stdio or a socket the command line has already said where the
    // caller is, and the port number is only a label.
    if (!top->Open(settings)) return;
    L.open = true;
    ForgetTraffic();
    AtProcessEnd(ReleaseLineAtEnd);
    Note(top->Greet());
}

void ComClose() { CloseLine(); }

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

bool ComHasArrived() { return L.open && L.top->HasArrived(); }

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
    if (!L.hungUp) L.top->DiscardInput();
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
    if (!L.open || L.hungUp) return -1;
    return L.top->WaitFd();
}

bool ComLineGone() { return L.open && (L.hungUp || L.top->KnownGone()); }

bool ComHasBuffered() {
    if (!L.open) return false;
    return L.rxPos < L.rx.size() || L.top->HasArrived();
}
