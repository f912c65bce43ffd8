// The call's state: the one record of everything the run time keeps about
// the call this process serves (the caller, the command line's options,
// the configuration file while it is read, line input, the status bar and
// the chat), and the reset that puts the whole run time back to its start.
#pragma once
#include "lintel/chat.h"
#include "lintel/commandline.h"
#include "lintel/input.h"
#include "lintel/record.h"
#include "lintel/status.h"
#include "os/files.h"

struct CallState {
    CallerRecord caller;
    DoorOptions options;
    // Open from InitDoor until the application has read its own lines (5 to
    // 10) and closes it.
    TextFile config;
    InputState input;
    StatusBarState status;
    ChatState chat;
};

// The call this process serves; a door process serves one.
extern CallState Call;

// The run time back to its start: Call empty (its configuration file
// closed), and the state each module keeps to itself (the output cursor,
// the events and their timers, the error report's context, the shutdown
// flag).
void ResetCall();
