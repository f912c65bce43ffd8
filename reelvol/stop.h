// Stop signals of the restore worker: SIGTERM, SIGINT and SIGHUP are noted
// and end every wait.  The handler only sets a flag and writes a byte to a
// pipe that every poll of the worker also watches, and it is installed
// without SA_RESTART, so a system call blocked elsewhere returns EINTR.
#pragma once
#include <signal.h>

#include <thread>
#include <utility>

// Installs the handlers and makes the pipe (again in a new process).
void CatchStopSignals();
// True once a stop signal has arrived.
bool StopAsked();
// Readable once a stop signal has arrived (it stays readable); -1 before
// CatchStopSignals.
int StopFd();

// After a stop signal the file in hand is still finished while its source
// keeps delivering; a source silent this long after the signal gives it up.
constexpr int kFinishWaitMs = 3000;

// Waits until fd has input (or its end or an error) to read.  False when a
// stop signal came first: at once, unless finishing, when fd is given
// kFinishWaitMs more.
bool WaitForInput(int fd, bool finishing);

// A thread started with the stop signals blocked in it (the mask is
// inherited), so they always reach the worker's own thread and interrupt
// what it is blocked in.
void MaskStopSignals(sigset_t& old);
void UnmaskStopSignals(const sigset_t& old);
template <typename... Args>
std::thread ThreadWithoutStopSignals(Args&&... args) {
    sigset_t old;
    MaskStopSignals(old);
    std::thread t(std::forward<Args>(args)...);
    UnmaskStopSignals(old);
    return t;
}
