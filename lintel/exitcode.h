// The door's exit codes: the errorlevel the BBS's batch file sees when the
// door ends, every one the door can end with, named once.
#pragma once
#include "os/process.h"

enum class ExitCode {
    Done = 0,                  // an ordinary end with nothing to tell, a start-up failure,
                               // --help, --version, the --check listing
    BadCommandLine = 1,        // an unknown option or a bad value (usage printed), no --dir
    CheckRefused = 250,        // --check: the door would refuse the configuration or drop file
    ConnectFailed = 251,       // --connect could not reach the host's listener
    DropFileNotWritten = 252,  // the drop file could not be written back
    RequestRefused = 253,      // the request's confirmation answered N, or its time ran out
    RequestSubmitted = 254,    // a request was confirmed and handed over
    CallerQuit = 255,          // the caller quit from the main menu
};

// The number of code, for what compares exit codes as numbers.
constexpr int ExitNumber(ExitCode code) { return static_cast<int>(code); }

// Sets code as the one the door ends with (the last one set wins).
inline void SetExitCode(ExitCode code) { SetExitCode(ExitNumber(code)); }

// Sets code and ends the door (EndProcess: DoorEnd up to main).
[[noreturn]] inline void EndWith(ExitCode code) {
    SetExitCode(code);
    EndProcess();
}
