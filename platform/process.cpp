// The process's ending.  Every exit of the door comes here: the clean-up
// steps (terminal restored, line released without hanging up) run last
// registered first, and the process ends with the exit code last set.
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
int exitCode = 0;
bool catchEnd = false;
bool ending = false;
std::vector<void (*)()> cleanups;
}  // namespace

void SetExitCode(int16_t code) { exitCode = static_cast<unsigned char>(code & 0xFF); }

int ExitCodeSet() { return exitCode; }

void AtProcessEnd(void (*fn)()) {
    for (auto f : cleanups)
        if (f == fn) return;
    cleanups.push_back(fn);
}

void EndProcess() {
    if (!ending) {
        ending = true;
        for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
    }
    if (catchEnd) {
        ending = false;
        throw ProcessEnded{exitCode};
    }
    fflush(nullptr);
    _Exit(exitCode);
}

void CatchProcessEnd(bool on) { catchEnd = on; }

void ResetProcessState() {
    exitCode = 0;
    ending = false;
    cleanups.clear();
}
