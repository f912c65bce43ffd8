// The serial driver's descriptor backends: reads and writes that never
// block, shared by the device, standard input and output, and a stream
// socket; the stdio backend, which runs a terminal raw while open; and the
// socket backend, which checks what it is given and never closes it.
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

#include "os/serial_backend.h"
#include "os/wait.h"
#include "term/doserror.h"

namespace {

constexpr size_t kChunk = PIPE_BUF;  // one write that a writable pipe takes whole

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

}  // namespace

bool IsSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void FdLine::Use(int in, int out, const LineSettings& settings) {
    inFd = in;
    outFd = out;
    stallMs = settings.stallMs;
}

void FdLine::Forget() {
    inFd = outFd = -1;
    inSocket = outSocket = false;
    inOwn = outOwn = pollFirst = false;
}

ptrdiff_t FdLine::Read(std::string& data, size_t max) {
    unsigned char buf[4096];
    max = std::min(max, sizeof buf);
    ssize_t n;
    if (inSocket) {
        n = recv(inFd, buf, max, MSG_DONTWAIT);
    } else if (pollFirst && !inOwn && !ReadyNow(inFd, POLLIN)) {
        // Standard input is shared with the BBS: poll is asked rather than
        // O_NONBLOCK set on a description that is not ours.
        n = -1;
    } else {
        n = read(inFd, buf, max);
    }
    if (n > 0) data.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    return n;
}

LineWrite FdLine::Write(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }

// A line that takes nothing for the stall limit has the rest dropped, and
// so does a hang-up signal (the caller is gone: nothing more is sent).
// The clock is read only once the line refuses bytes.
LineWrite FdLine::Send(const char* bytes, size_t size) {
    using Clock = std::chrono::steady_clock;
    size_t done = 0;
    bool stalling = false;
    Clock::time_point deadline;
    while (done < size) {
        ssize_t n;
        if (outSocket) {
            n = send(outFd, bytes + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else if (pollFirst && !outOwn) {
            // A blocking write takes no more than fits.
            n = ReadyNow(outFd, POLLOUT) ? write(outFd, bytes + done, std::min(size - done, kChunk)) : -1;
        } else {
            n = write(outFd, bytes + done, size - done);
        }
        if (n > 0) {
            done += static_cast<size_t>(n);
            stalling = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (HangupPending()) return LineWrite::CallerGone;
            auto now = Clock::now();
            if (!stalling) {
                stalling = true;
                deadline = now + std::chrono::milliseconds(stallMs);
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            if (left.count() <= 0) return LineWrite::Sent;  // stalled: the rest is dropped
            struct pollfd p[2] = {{outFd, POLLOUT, 0}, {HangupFd(), POLLIN, 0}};
            int r = poll(p, p[1].fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (r < 0 && errno != EINTR) break;
            if (r > 0 && !(p[0].revents & POLLOUT) && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) break;
            continue;
        }
        break;  // EIO, EPIPE, ECONNRESET ...: the caller is gone
    }
    return done == size ? LineWrite::Sent : LineWrite::HungUp;
}

bool StdioLine::Open(const LineSettings& settings) {
    Use(in, out, settings);
    inSocket = IsSocket(inFd);
    outSocket = IsSocket(outFd);
    // Standard input and output are shared with the BBS: O_NONBLOCK goes
    // on descriptions of the door's own, else poll asks first.
    int ownIn = inSocket ? -1 : OwnDescription(in, O_RDONLY);
    int ownOut = outSocket ? -1 : OwnDescription(out, O_WRONLY);
    if (ownIn >= 0) inFd = ownIn;
    if (ownOut >= 0) outFd = ownOut;
    inOwn = ownIn >= 0;
    outOwn = ownOut >= 0;
    pollFirst = true;
    TerminalsRaw();
    return true;
}

void StdioLine::Close(bool) {
    TerminalsBack();
    if (inOwn) close(inFd);
    if (outOwn) close(outFd);
    Forget();
}

void StdioLine::TerminalsRaw() {
    TtouBlocked blocked;
    inTty = isatty(inFd) && tcgetattr(inFd, &inSaved) == 0;
    outTty = isatty(outFd) && tcgetattr(outFd, &outSaved) == 0;
    for (int fd : {inFd, outFd}) {
        struct termios t;
        if (isatty(fd) && tcgetattr(fd, &t) == 0) {
            TerminalRawSettings(t);
            (void)tcsetattr(fd, TCSANOW, &t);
        }
    }
}

void StdioLine::TerminalsBack() {
    TtouBlocked blocked;
    // Output first: when both are the same terminal, input's copy wins.
    if (outTty) (void)tcsetattr(outFd, TCSANOW, &outSaved);
    if (inTty) (void)tcsetattr(inFd, TCSANOW, &inSaved);
    inTty = outTty = false;
}

bool SocketLine::Open(const LineSettings& settings) {
    if (fd < 0 || !IsSocket(fd)) RaiseError(DosError::DeviceUnavailable);
    Use(fd, fd, settings);
    inSocket = outSocket = true;
    return true;
}
