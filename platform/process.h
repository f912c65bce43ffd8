// The process's ending: the exit code the BBS sees and the one routine that
// every exit takes.  Restores the local terminal and releases the line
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

// Text for standard error, written as the process ends, after the clean-up
// steps (so a local terminal is back in its own mode first).  While tests
// catch the ending it is only kept.
void AtProcessEndNote(const std::string& text);
const std::string& ProcessEndNotes();

// Ends the process with the exit code last set.  In tests (after
// CatchProcessEnd(true)) it throws ProcessEnded instead of exiting.
[[noreturn]] void EndProcess();

struct ProcessEnded {
    int code;
};
void CatchProcessEnd(bool on);
// Forgets the exit code, the clean-up steps and the notes (tests).
void ResetProcessState();
