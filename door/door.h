// REELHOUS, the restore-request door: its program from start-up to the end
// of the call.
#pragma once

// Runs the door; returns only through the process ending.
int RunDoor();
