// The sysop's hot keys that are not a module of their own (F8 ends the call,
// F9 switches the local display, Alt-X and Alt-N set the PCBoard marks) and
// the 30-second time check that ends the call when the time is used up.
#include "lintel/hotkeys.h"

#include "lintel/call.h"
#include "lintel/events.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/shutdown.h"
#include "lintel/status.h"
#include "term/colors.h"
#include "term/screen.h"

namespace {

// Switches the PCBoard mark between " " and the given letter.
void ToggleMark(const char* letter) {
    if (!PcbFamily()) return;
    Call.caller.SysopNextFlag = Call.caller.SysopNextFlag == letter ? " " : letter;
    if (Call.caller.LocalDisplayOn) StatusLine();
}

}  // namespace

// Inside a shutdown already under way F8 has nothing left to do: a second
// ExitDoor would say goodbye again from the middle of the first.
void SysopDump() {
    if (ShutdownBegun()) return;
    ExitDoor(Goodbye::Say);
}

void ToggleDisplay() {
    if (Call.caller.LocalDisplayOn) {
        Call.caller.LocalDisplayOn = false;
        EventDisable(EvF10);
        ScreenSetWindow(1, 25);
        ScreenSetColor(Color::LightGray, Color::Black);
        ScreenGoto(1, 1);
        ScreenShowCursor(false);
        ScreenClearWindow();
        return;
    }
    // A chat keeps F10 off until it ends, whatever the display does.
    if (Call.input.EscEndsInput != 1) EventEnable(EvF10);
    Call.caller.LocalDisplayOn = true;
    LayOutConsole();
}

void ToggleExitFlag() { ToggleMark("X"); }
void ToggleNextFlag() { ToggleMark("N"); }

void TimeCheck() {
    StatusLine();
    // Once the door is on its way out, a tick only keeps the bar current:
    // a second ExitDoor from inside the running one would start over.
    if (Call.caller.MinutesLeft < 2 && !ShutdownBegun()) {
        NewLines(1);
        ColorPrint("Sorry, but your time has expired!",
                   {.fg = Color::LightRed, .beep = 1, .lineEnd = 1, .centre = 1});
        ExitDoor(Goodbye::Say);
    }
    ScreenGoto(Output.CursorRow, Output.CursorCol);
}
