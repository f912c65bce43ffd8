// Clearing both screens: the caller's (an ANSI clear, or a form feed to a
// caller without ANSI) and, with the local display on, the console with
// its status bar laid out again.
#include "lintel/clearscreen.h"

#include <string>

#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/status.h"
#include "platform/colors.h"
#include "platform/screen.h"

void ClearScreen() {
    Output.CursorRow = 1;
    Output.CursorCol = 1;
    if (!Caller.LocalMode) SendToCaller(Caller.AnsiDetected ? AnsiClearScreen : std::string("\f"));
    if (Caller.LocalDisplayOn) {
        ScreenSetWindow(1, 25);
        ScreenSetColor(Color::LightGray, Color::Black);
        ScreenClearWindow();
        LayOutConsole();
    }
}
