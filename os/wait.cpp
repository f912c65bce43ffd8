// Waiting without burning the processor, and the signals that end a call.
// One poll on the caller's line, the keyboard and a signal pipe until input
// arrives or the next deadline falls due.  Under a clock that passes time
// itself (the tests') nothing blocks: the clock moves on instead.
#include "os/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "os/clock.h"
#include "os/console.h"
#include "os/serial.h"

namespace {

volatile sig_atomic_t hangup = 0;
bool delaysSkipped = false;
int sigPipe[2] = {-1, -1};

void OnHangupSignal(int) {
    hangup = 1;
    if (sigPipe[1] >= 0) {
        int saved = errno;
        char b = 1;
        (void)!write(sigPipe[1], &b, 1);
        errno = saved;
    }
}

void DrainSignalPipe() {
    char buf[64];
    if (sigPipe[0] >= 0)
        while (read(sigPipe[0], buf, sizeof buf) > 0) {
        }
}

}  // namespace

void InstallSignals() {
    static bool done = false;
    if (done) return;
    done = true;
    if (pipe2(sigPipe, O_CLOEXEC | O_NONBLOCK) != 0) sigPipe[0] = sigPipe[1] = -1;
    struct sigaction sa = {};
    sa.sa_handler = OnHangupSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool HangupPending() { return hangup != 0; }

int HangupFd() { return sigPipe[0]; }

bool TakeHangup() {
    if (!hangup) return false;
    hangup = 0;
    DrainSignalPipe();
    return true;
}

void RaiseHangup() { hangup = 1; }

void WaitForHangup(int64_t deadline) {
    ComSendPending();
    ConsoleFlush();  // what the sysop is meant to read during the wait
    for (;;) {
        if (hangup) return;
        // A line already found gone has no descriptor left to report it.
        if (ComLineGone()) {
            ComRaiseCarrierEvent();
            return;
        }
        int64_t left = deadline - MonoMillis();
        if (left <= 0) return;
        struct pollfd fds[2];
        int n = 0;
        if (sigPipe[0] >= 0) fds[n++] = {sigPipe[0], POLLIN, 0};
        int line = ComFd();
        // No POLLIN: received bytes wait in the line's buffer; only its end counts.
        if (line >= 0) fds[n++] = {line, POLLRDHUP, 0};
        int r = poll(fds, static_cast<nfds_t>(n), left > 3600000 ? 3600000 : static_cast<int>(left));
        if (r <= 0) continue;
        if (line >= 0 && (fds[n - 1].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))) {
            ComLineWaited();
            if (ComCarrierLost()) ComRaiseCarrierEvent();
            return;  // either way the descriptor would keep reporting: stop watching
        }
    }
}

bool WaitForChildOrHangup(int childFd, bool& watchLine) {
    if (hangup) return false;
    // Once a second the carrier is looked at too: a device reports a lost
    // DCD to no poll.
    if (ComCarrierLost()) {
        ComRaiseCarrierEvent();
        return false;
    }
    struct pollfd fds[3];
    int n = 0;
    if (sigPipe[0] >= 0) fds[n++] = {sigPipe[0], POLLIN, 0};
    int line = -1;
    if (childFd >= 0) fds[n++] = {childFd, POLLIN, 0};
    // No POLLIN: bytes the caller sends wait in the line's buffer.
    if (watchLine && ComFd() >= 0) {
        line = n;
        fds[n++] = {ComFd(), POLLRDHUP, 0};
    }
    int r = poll(fds, static_cast<nfds_t>(n), 1000);
    if (hangup) return false;
    if (r > 0 && line >= 0 && (fds[line].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))) {
        if (ComCarrierLost()) {
            ComRaiseCarrierEvent();
            return false;
        }
        watchLine = false;  // it would keep reporting: the second's look stays
    }
    return true;
}

void WaitForInput(int64_t deadline, int sources) {
    // Whatever the door has gathered for the caller goes out before it waits.
    ComSendPending();
    if ((sources & WaitKeyboard) && !KeyQueue().empty()) return;
    // A line already found gone has no descriptor left to wake the poll.
    if ((sources & (WaitLine | WaitNewBytes)) && ComLineGone()) return;
    if ((sources & WaitLine) && ComHasBuffered()) return;
    if ((sources & WaitNewBytes) && ComHasArrived()) return;
    if (hangup) return;
    // Waiting on the keyboard, its decision about a lone ESC is a deadline too.
    if (sources & WaitKeyboard) {
        int64_t keyDeadline = KeyboardDeadline();
        if (keyDeadline >= 0 && (deadline < 0 || keyDeadline < deadline)) deadline = keyDeadline;
    }

    // A clock that passes time itself stands in for the wait.
    if (ClockPassesTime()) {
        ClockPassTo(deadline);
        return;
    }

    ConsoleFlush();
    struct pollfd fds[3];
    int n = 0;
    if (sigPipe[0] >= 0) fds[n++] = {sigPipe[0], POLLIN, 0};
    int line = -1;
    if (sources & (WaitLine | WaitNewBytes)) {
        int fd = ComFd();
        if (fd >= 0) {
            line = n;
            fds[n++] = {fd, POLLIN, 0};
        }
    }
    if (sources & WaitKeyboard) {
        int fd = ConsoleFd();
        if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    }
    int timeout = -1;
    if (deadline >= 0) {
        int64_t left = deadline - MonoMillis();
        timeout = left <= 0 ? 0 : (left > 3600000 ? 3600000 : static_cast<int>(left));
    }
    int r = poll(fds, static_cast<nfds_t>(n), timeout);
    (void)r;  // EINTR and errors simply end this wait; the loop looks again
    if (line >= 0) ComLineWaited();
}

void Delay(uint16_t n) {
    // A hang-up (pending or arriving meanwhile) ends the wait, on either
    // clock, and so does the caller's line found gone.
    if (n == 0 || HangupPending() || delaysSkipped) return;
    ComSendPending();  // what the caller is meant to read during the pause
    int64_t ms = DelayMillis(n);
    int64_t target = MonoMillis() + ms;
    if (ClockPassesTime()) {
        // A clock that passes time itself: to the end of the delay, a step
        // at a time, as long as nothing ends it.
        while (MonoMillis() < target && !HangupPending() && !ComLineGone()) ClockPassTo(target);
        if (ComLineGone()) ComRaiseCarrierEvent();
        return;
    }
    // A caller's line that hangs up ends it too, so a lost caller is noticed
    // within the second rather than after the whole wait.
    WaitForHangup(target);
}

void DelaysSkipped(bool on) { delaysSkipped = on; }

void DelayOrKey(uint16_t n) {
    if (n == 0 || delaysSkipped) return;
    int64_t deadline = MonoMillis() + DelayMillis(n);
    for (;;) {
        KeyboardPoll();
        if (!KeyQueue().empty() || HangupPending()) return;
        if (MonoMillis() >= deadline) return;
        WaitForInput(deadline, WaitKeyboard);
    }
}
