// Door shutdown: ExitDoor says goodbye when asked, writes the drop file back,
// releases the line without hanging up and ends the process.
#pragma once
#include <string>

[[noreturn]] void ExitDoorRef(std::string& mode);
[[noreturn]] void ExitDoor(std::string mode);
// True once ExitDoor has begun.
bool ShutdownBegun();
void ResetShutdownState();
