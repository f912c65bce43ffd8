// Door shutdown: ExitDoor says goodbye when asked, writes the drop file back,
// releases the line without hanging up and ends the call: it throws DoorEnd,
// which unwinds to where the door was started.
#pragma once

// Whether ExitDoor says goodbye to the caller first ("Thank you for using"
// the door, "Please wait while" the BBS "reloads."): said when the caller
// quits, the sysop presses F8, the time is used up or the caller is idle
// too long; skipped when a request is submitted or refused, the carrier is
// lost or start-up cannot go on.
enum class Goodbye { Say, Skip };

[[noreturn]] void ExitDoor(Goodbye goodbye);
// True once ExitDoor has begun.
bool ShutdownBegun();
void ResetShutdownState();
