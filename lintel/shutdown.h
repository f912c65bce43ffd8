// Door shutdown: ExitDoor says goodbye when asked, writes the drop file back,
// releases the line without hanging up and ends the call: it throws DoorEnd,
// which unwinds to where the door was started.
#pragma once
#include <cstdint>
#include <string>

// The exit code when the drop file could not be written back (after the
// error report): the BBS keeps the drop file it wrote.
constexpr int16_t kExitDropFileNotWritten = 252;

[[noreturn]] void ExitDoorRef(std::string& mode);
[[noreturn]] void ExitDoor(std::string mode);
// True once ExitDoor has begun.
bool ShutdownBegun();
void ResetShutdownState();
