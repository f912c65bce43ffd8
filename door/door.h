// REELHOUS, the restore-request door: its program from start-up to the end
// of the call.
#pragma once

// Runs the door from start-up to the end of the call and returns the exit
// code it ended with (the clean-up steps have run).
int RunDoor();
