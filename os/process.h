// The process's ending: the exit code the BBS sees and the one routine that
// every ending of the door takes.  Restores the local terminal and releases the line
// (never hanging up) through registered clean-up steps.
#pragma once
#include <cstdint>
#include <string>

// The low 8 bits become the exit code; the last code set wins.
void SetExitCode(int16_t code);
int ExitCodeSet();  // 0 when none was set

// Clean-up steps run by EndProcess, last registered first (and by the
// terminate handler when an exception escapes, before its report and abort).
void AtProcessEnd(void (*fn)());

// Text for standard error, written as the process ends (FinishProcess),
// after the clean-up steps (so a local terminal is back in its own mode
// first).  Where nothing finishes the process (tests) it is only kept.
void AtProcessEndNote(const std::string& text);
const std::string& ProcessEndNotes();

// The door's end: thrown by EndProcess, once the clean-up steps have run,
// and caught where the door was started (main, RunDoor, a test), so that
// every ending unwinds to the top instead of leaving from deep inside.
struct DoorEnd {
    int code;  // the exit code last set
};
// Runs the clean-up steps and throws DoorEnd with the exit code last set.
[[noreturn]] void EndProcess();
// The last of the process's end, for main: the notes written to standard
// error; returns code, for main to return.
int FinishProcess(int code);
// Forgets the exit code, the clean-up steps and the notes (tests).
void ResetProcessState();
