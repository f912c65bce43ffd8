// The command interpreter: REELREQ.BAT run with an argument vector (never a
// shell command line) and the sysop's interactive shell on the local
// terminal.  $COMSPEC when set, else /bin/sh.
#pragma once
#include <string>
#include <vector>

// Runs the file with these arguments and waits.  An executable file is
// executed; any other is read by the interpreter.  Standard input is
// /dev/null; output goes to the local terminal, or nowhere when headless.
// Returns the program's exit status, or -1 when it could not be started.
int RunBatch(const std::string& path, const std::vector<std::string>& args);
// The interactive shell; DoorError IllegalFunctionCall (OutOfMemory when out
// of memory) when it cannot start.
void RunShell();
