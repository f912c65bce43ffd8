// Door start-up: the command line of the POSIX build, then InitDoor, which
// turns the bare process into a door ready to talk to the caller: keys and
// timer, configuration lines 1 to 4, the drop file, the line, both screens.
#pragma once
#include <cstdint>
#include <string>

#include "platform/files.h"

// Options that stand before the door's own command tail.
struct DoorOptions {
    std::string commandTail;   // the configuration file, optionally "/" and an IRQ digit
    std::string console;       // --console DEVICE
    bool headless = false;     // --headless
    bool check = false;        // --check
    bool stdio = false;        // --stdio
    int socketFd = -1;         // --socket FD
};
extern DoorOptions Options;

// Reads argv into Options (and the COM device map).  --help and --version
// print and end with 0; an unknown option prints usage and ends with 1.
void DoorCommandLine(int argc, char** argv);

// The configuration file, open from InitDoor until the application has
// read its own lines (5 to 10) and closes it.
extern TextFile ConfigFile;

void InitDoor();
