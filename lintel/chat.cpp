// The sysop's chat with the caller (F10), whose minutes are given back, and
// the shell to the command interpreter (F5), during which the door does
// nothing at all.  Both run as event handlers inside whatever was going on.
#include "lintel/chat.h"

#include <cstdio>

#include "lintel/call.h"
#include "lintel/events.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "lintel/status.h"
#include "os/clock.h"
#include "os/interp.h"
#include "term/colors.h"
#include "term/screen.h"

namespace {

std::string HourMinute(const ClockTime& t) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
    return text;
}

int16_t MinuteOf(const ClockTime& t) { return static_cast<int16_t>(t.hour * 60 + t.minute); }

// Releases the event hold however the shell ends.
struct HoldEvents {
    HoldEvents() { EventsHold(true); }
    ~HoldEvents() { EventsHold(false); }
    HoldEvents(const HoldEvents&) = delete;
    HoldEvents& operator=(const HoldEvents&) = delete;
};

}  // namespace

void SysopChat() {
    Call.caller.InactivityStart = static_cast<float>(SecondsSinceMidnight());
    EventDisable(EvF10);
    ClearScreen();
    ColorPrint("Sysop CHAT active at " + HourMinute(ClockNow()), {.fg = Color::White, .lineEnd = 1});
    Call.chat.ChatStartMinute = MinuteOf(ClockNow());

    Call.input.EscEndsInput = 1;
    SetCursor(3, 1);
    ScreenGoto(Output.CursorRow, Output.CursorCol);

    const std::string esc(1, '\x1b');
    while (Call.input.InputBuffer != esc) {
        CheckPoint();
        GetInput({.fg = Color::LightGreen});
        ScreenGoto(Output.CursorRow, Output.CursorCol);
    }

    // F10 stays off while the display is: the sysop switched it off mid-chat.
    if (Call.caller.LocalDisplayOn) EventEnable(EvF10);
    Call.caller.InactivityStart = static_cast<float>(SecondsSinceMidnight());
    NewLines(2);
    ColorPrint("Sysop CHAT ended at " + HourMinute(ClockNow()), {.fg = Color::White, .lineEnd = 1});

    // Clock-minute changes from the start to now, after the closing line,
    // across midnight too.
    int32_t minutes = MinuteOf(ClockNow()) - Call.chat.ChatStartMinute;
    if (minutes < 0) minutes += 1440;
    Call.caller.TimeAdjust = ToInt16(static_cast<double>(Call.caller.TimeAdjust) - minutes);
    StatusLine();

    Call.input.EscEndsInput = 0;
    // The ESC that ended the chat must not reach the input F10 interrupted,
    // nor end the next chat before it starts.
    Call.input.InputBuffer.clear();
}

void DosShell() {
    NewLines(1);
    ColorPrint("Sysop has exited to DOS ...", {.fg = Color::LightRed, .lineEnd = 1});
    NewLines(1);
    ScreenSetWindow(1, 25);
    ScreenSetColor(Color::LightGray, Color::Black);
    ScreenClearWindow();

    {
        // The line stays open and unread, and no handler runs, until the
        // sysop leaves the interpreter.  A failure to start it (error 5,
        // or 7 out of memory) goes on to the run-time error handler.
        HoldEvents hold;
        RunShell();
    }

    ScreenSetColor(Color::LightGray, Color::Black);
    ScreenClearWindow();
    Call.caller.InactivityStart = static_cast<float>(SecondsSinceMidnight());
    ClearScreen();
    NewLines(2);
    ColorPrint("I'm back. Thanks for waiting!", {.fg = Color::LightCyan, .lineEnd = 1, .centre = 1});
    NewLines(1);
    ColorPrint("Press ENTER to continue", {.fg = Color::LightCyan, .lineEnd = 1, .centre = 1});
}
