// Clearing both screens: the caller's (an ANSI clear, or a form feed to a
// caller without ANSI) and, with the local display on, the console with
// its status bar laid out again.
#include "lintel/clearscreen.h"

#include "lintel/output.h"
#include "lintel/status.h"

void ClearScreen() {
    SetCursor(1, 1);
    DrawClear();
    if (LocalShown()) LayOutConsole();
}
