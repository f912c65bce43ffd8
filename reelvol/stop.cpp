// The stop signals caught into a flag and a self-pipe, and the wait for a
// source's input that ends on them.
#include "reelvol/stop.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

// A signal handler reaches only what is global; nothing else is kept here.
volatile sig_atomic_t gStopped = 0;
int gStopPipe[2] = {-1, -1};

void OnStop(int) {
    int saved = errno;
    gStopped = 1;
    if (gStopPipe[1] >= 0) {
        char c = 0;
        (void)!write(gStopPipe[1], &c, 1);
    }
    errno = saved;
}

sigset_t StopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
    return stops;
}

}  // namespace

void CatchStopSignals() {
    for (int& fd : gStopPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    gStopped = 0;
    if (pipe2(gStopPipe, O_NONBLOCK | O_CLOEXEC) != 0) gStopPipe[0] = gStopPipe[1] = -1;
    struct sigaction sa = {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked read or open returns EINTR
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
    sigset_t stops = StopSignals();
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

void MaskStopSignals(sigset_t& old) {
    sigset_t stops = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, &old);
}

void UnmaskStopSignals(const sigset_t& old) { pthread_sigmask(SIG_SETMASK, &old, nullptr); }

bool StopAsked() { return gStopped != 0; }

int StopFd() { return gStopPipe[0]; }

bool WaitForInput(int fd, bool finishing) {
    for (;;) {
        bool stopped = StopAsked();
        if (stopped && !finishing) return false;
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {stopped ? -1 : StopFd(), POLLIN, 0}};
        int n = poll(fds, 2, stopped ? kFinishWaitMs : -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true;    // the read that follows reports the error
        if (n == 0) return false;  // silent since the stop signal
        if (fds[0].revents != 0) return true;
    }
}
