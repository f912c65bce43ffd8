// The process's ending.  Every ending of the door comes here: the clean-up
// steps (terminal restored, line released without hanging up) run last
// registered first, and DoorEnd carries the exit code last set up to main,
// which writes the end notes and returns it.
#include "os/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace {
int exitCode = 0;
bool ending = false;
std::vector<void (*)()> cleanups;
std::string notes;
std::terminate_handler previousTerminate = nullptr;
bool terminateHooked = false;

void RunCleanups() {
    if (ending) return;
    ending = true;
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
}

// An exception that nothing caught still puts the terminal and the line
// back before the usual report and abort.
[[noreturn]] void OnTerminate() {
    RunCleanups();
    if (previousTerminate && previousTerminate != OnTerminate) previousTerminate();
    std::abort();
}
}  // namespace

void SetExitCode(int16_t code) { exitCode = static_cast<unsigned char>(code & 0xFF); }

int ExitCodeSet() { return exitCode; }

void AtProcessEnd(void (*fn)()) {
    if (!terminateHooked) {
        terminateHooked = true;
        previousTerminate = std::set_terminate(OnTerminate);
    }
    for (auto f : cleanups)
        if (f == fn) return;
    cleanups.push_back(fn);
}

void AtProcessEndNote(const std::string& text) { notes += text; }

const std::string& ProcessEndNotes() { return notes; }

void EndProcess() {
    RunCleanups();
    ending = false;
    throw DoorEnd{exitCode};
}

int FinishProcess(int code) {
    fflush(nullptr);
    size_t done = 0;
    while (done < notes.size()) {
        ssize_t n = write(2, notes.data() + done, notes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return code;
}

void ResetProcessState() {
    exitCode = 0;
    ending = false;
    cleanups.clear();
    notes.clear();
}
