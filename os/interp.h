// The command interpreter: REELREQ.BAT run with an argument vector (never a
// shell command line) and the sysop's interactive shell on the local
// terminal.  $COMSPEC when set, else /bin/sh.
#pragma once
#include <string>
#include <vector>

// RunBatch's answer when the call hung up while the program ran: it goes on
// by itself.
constexpr int kBatchLeftRunning = -2;

// Runs the file with these arguments and waits.  An executable file is
// executed; any other is read by the interpreter.  Standard input is
// /dev/null; output goes to the local terminal, or nowhere when headless.
// The program runs in a session of its own, so neither a hang-up nor the
// BBS ending the door's process group ends it; when the call hangs up
// (a hang-up signal, the line gone) the wait ends and the program is left
// to finish on its own.  env holds NAME=VALUE entries set for this child
// only, over the door's own environment.  Returns the program's exit
// status, -1 when it could not be started, or kBatchLeftRunning.
int RunBatch(const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {});
// The interactive shell; DoorError IllegalFunctionCall (OutOfMemory when out
// of memory) when it cannot start.
void RunShell();
