// Shared set-up of the sysop console tests: the hot keys bound and enabled
// the way start-up binds them, the 30-second timer, a caller on the line.
#pragma once
#include <string>

#include "lintel/call.h"
#include "lintel/chat.h"
#include "lintel/events.h"
#include "lintel/hotkeys.h"
#include "lintel/input.h"
#include "lintel/record.h"
#include "lintel/startup.h"
#include "lintel/status.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/serial.h"
#include "term/screen.h"

inline const PcKey kF3{0, 61, 0}, kF4{0, 62, 0}, kF5{0, 63, 0}, kF7{0, 65, 0}, kF8{0, 66, 0}, kF9{0, 67, 0},
    kF10{0, 68, 0}, kAltX{0, 45, 8}, kAltN{0, 49, 8}, kEsc{27, 1, 0}, kUp{0, 72, 0}, kEnter{13, 28, 0};

// The keys bound as start-up binds them, all enabled, and the timer running.
inline void BindAndEnableSysopKeys() {
    BindSysopKeys();
    for (int ev = EvF3; ev <= EvAltN4; ++ev) EventEnable(static_cast<EventId>(ev));
    EventBind(EvTimer, TimeCheck);
    TimerStart(30);
    EventEnable(EvTimer);
}

// A caller on the line without ANSI (plain text on the line), the display on, an hour left from the
// minute the door started (the clock's present minute), no inactivity end
// within the tests' spans.
inline void SysopCaller() {
    Call.input = InputState{};
    Call.input.KeyboardTimeoutSeconds = 900;
    Call.caller.LocalDisplayOn = true;
    Call.caller.LocalMode = false;
    Call.caller.ComPort = 1;
    Call.caller.BaudText = "2400";
    Call.caller.AnsiDetected = false;
    Call.caller.GraphicsMode = true;  // colours on the local screen, none on the line
    Call.caller.NodeNumber = 1;
    Call.caller.UserName = "JOHN DOE";
    Call.caller.ProductName = "Reelhouse";
    // No drop file to write back when a test ends the door.
    Call.caller.DropFileKind = DropKind::None;
    ClockTime now = ClockNow();
    Call.caller.DoorStartMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
    Call.caller.LogonMinute = Call.caller.DoorStartMinute;
    Call.caller.TimeLeftAtStart = 60;
    Call.caller.InactivityStart = static_cast<float>(SecondsSinceMidnight());
    ComOpen({.port = 1});
}
