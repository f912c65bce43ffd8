// Line input: GetInput reads a line from the caller and the sysop's keyboard
// with echo, editing and word wrap, and watches the carrier, the caller's
// inactivity (with the port reset) and its own time limit between keys.
#include "lintel/input.h"

#include <cmath>

#include "lintel/call.h"
#include "lintel/clearscreen.h"
#include "lintel/events.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/shutdown.h"
#include "lintel/status.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/serial.h"
#include "os/wait.h"
#include "term/colors.h"
#include "term/keys.h"
#include "term/screen.h"

namespace {

constexpr double kDay = 86400.0;

// Idle seconds at which the port reset windows open and close.
struct Window {
    float from, to;
};
constexpr Window kResetWindows[] = {{50.0f, 55.0f}, {110.0f, 115.0f}};

// The inactivity clock runs in single precision, as InactivityStart does;
// comparing two rounded values keeps "later than now" meaning midnight.
float NowSingle() { return static_cast<float>(SecondsSinceMidnight()); }

float IdleSeconds(float lastKey) {
    float now = NowSingle();
    return lastKey > now ? now + static_cast<float>(kDay) - lastKey : now - lastKey;
}

double SecondsSince(double start) {
    double now = SecondsSinceMidnight();
    return start > now ? now + kDay - start : now - start;
}

bool Remote() { return !Call.caller.LocalMode; }

// A backend whose line can be closed and opened again; stdio and a socket
// belong to the BBS and are only checked.
bool LineReopens() { return LineBackendInUse().Reopens(); }

std::string MinutesText(int16_t limit) {
    return " " + std::to_string(limit / 60) + "." + std::to_string((limit % 60) * 100 / 60);
}

void PortReset() {
    if (!LineReopens()) {
        if (ComCarrierLost() != 0) CheckCarrier();
        return;
    }
    EventDisable(EvCarrier);
    ComClose();
    Delay(2);
    ComOpen({.port = Call.caller.ComPort, .irq = Call.caller.ComIrq});
    if (ComCarrierLost() != 0) CheckCarrier();
    EventBind(EvCarrier, CarrierLost);
    EventEnable(EvCarrier);
    Call.caller.LocalMode = false;
}

// The moments a pass has something to do when nothing arrives, armed anew
// before each wait: the input's own time limit, the inactivity limit and
// the next port-reset window.
struct InputDeadlines {
    Deadline limit, idle, reset;
};

void ArmDeadlines(InputDeadlines& d, double start, int seconds) {
    float idle = IdleSeconds(Call.caller.InactivityStart);
    int16_t limit = Call.input.KeyboardTimeoutSeconds < 60 ? 300 : Call.input.KeyboardTimeoutSeconds;
    d.idle.In(limit - idle);
    if (seconds != 0)
        d.limit.In(std::abs(static_cast<double>(seconds)) - SecondsSince(start));
    else
        d.limit.Clear();
    d.reset.Clear();
    if (!Remote()) return;
    for (const Window& w : kResetWindows) {
        if (idle < w.from) {
            d.reset.In(w.from - idle);
            return;
        }
        // Inside a window a reopening line is reset on every check.
        if (idle <= w.to && LineReopens()) {
            d.reset.Now();
            return;
        }
    }
}

enum class Outcome { More, Ended, Wrapped };

// Echoes c, stores it, wraps the last word at column 80.
Outcome Accept(char c, const InputOptions& o, bool fromKeyboard) {
    if (o.maxLen <= 0 && Call.input.InputBuffer.size() >= kInputLimit) return Outcome::More;
    ColorPrint(std::string(1, c), {.fg = o.fg, .bg = o.bg, .codesAsText = true});
    Call.input.InputBuffer.push_back(c);

    if (Output.CursorCol >= 80) {
        size_t blank = Call.input.InputBuffer.rfind(' ');
        if (blank != std::string::npos) {
            std::string tail = Call.input.InputBuffer.substr(blank + 1);
            int16_t wfg = fromKeyboard ? int16_t{Color::LightCyan} : o.fg,
                    wbg = fromKeyboard ? int16_t{Color::Black} : o.bg;
            SetCursor(Output.CursorRow,
                      static_cast<int16_t>(Output.CursorCol - static_cast<int16_t>(tail.size())));
            ColorPrint(std::string(tail.size(), ' '), {.fg = wfg,
                                                       .bg = wbg,
                                                       .row = Output.CursorRow,
                                                       .col = Output.CursorCol,
                                                       .codesAsText = true});
            NewLines(1);
            ColorPrint(tail, {.fg = wfg, .bg = wbg, .codesAsText = true});
            return Outcome::Wrapped;
        }
    }
    if (o.maxLen > 0 && Call.input.InputBuffer.size() >= static_cast<size_t>(o.maxLen)) return Outcome::Ended;
    return Outcome::More;
}

void EraseLast() {
    if (Call.input.InputBuffer.empty()) return;
    BackOneCell();
    Call.input.InputBuffer.pop_back();
}

void EndLine(const InputOptions& o) {
    if (!o.skipLineEnd) NewLines(1);
}

// One byte from the caller's line as a key (Other when none waits);
// consumed is set when the line had something.
KeyEvent ReadLine(bool& consumed) {
    bool waiting = ComHasBuffered();
    unsigned char b = ComReadByte();
    // The read may be the one that finds the caller gone: the call ends
    // here, before a time limit or a wait can take its turn.
    if (ComLineGone()) CheckCarrier();
    if (waiting || b != 0) consumed = true;
    return LineKeyEvent(b);
}

// One key of the local keyboard, unless none is there or it is a hot key
// (its handler runs at the next pass's check point).
bool ReadKeyboard(KeyEvent& key, bool& consumed) {
    PcKey pc;
    if (!KeyRead(pc)) return false;
    consumed = true;
    if (TakeHotKey(pc)) return false;
    key = KeyEventOf(pc);
    return true;
}

// What one key does, from either side; true when GetInput returns.  Any
// key of the sysop's counts as activity, of the caller's only a character
// (a caller who only sends backspaces is timed out).
bool Take(const KeyEvent& key, const InputOptions& o) {
    if (key.fromKeyboard || key.name == KeyName::Char) Call.caller.InactivityStart = NowSingle();
    switch (key.name) {
        case KeyName::Up: Call.caller.TimeAdjust = static_cast<int16_t>(Call.caller.TimeAdjust - 5); break;
        case KeyName::Down: Call.caller.TimeAdjust = static_cast<int16_t>(Call.caller.TimeAdjust + 5); break;
        case KeyName::Left: Call.caller.SecurityLevel -= 1; break;
        case KeyName::Right: Call.caller.SecurityLevel += 1; break;
        case KeyName::Escape:
            if (Call.input.EscEndsInput != 1) return false;
            Call.input.InputBuffer = "\x1b";
            return true;
        case KeyName::Home: StatusHelp(); return false;
        case KeyName::Backspace: EraseLast(); return false;
        case KeyName::Enter: EndLine(o); return true;
        case KeyName::Char:
            switch (Accept(key.ch, o, key.fromKeyboard)) {
                case Outcome::More: return false;
                case Outcome::Wrapped: return true;
                case Outcome::Ended: EndLine(o); return true;
            }
            return false;
        case KeyName::Other: return false;
    }
    // The arrows change the time or the level: the status line shows it.
    StatusLine();
    return false;
}

}  // namespace

void GetInput(const InputOptions& options) {
    Call.input.InputBuffer.clear();
    Call.caller.InactivityStart = NowSingle();
    const double start = SecondsSinceMidnight();
    InputDeadlines deadlines;
    // The line is asked about its carrier after each wait; before the first
    // and between waits, what the driver already knows (a read or write
    // that found it gone) counts.
    bool waited = false;

    for (;;) {
        CheckPoint();
        if (Remote() && (waited || ComLineGone()) && ComCarrierLost() != 0) CheckCarrier();
        waited = false;

        float lastKey = Call.caller.InactivityStart;
        KeyboardTimeout(lastKey);

        bool consumed = false;
        KeyEvent key;
        if (Remote() && Take(ReadLine(consumed), options)) return;
        if (ReadKeyboard(key, consumed) && Take(key, options)) return;

        if (options.seconds != 0 && SecondsSince(start) > std::abs(static_cast<double>(options.seconds))) {
            Call.input.InputBuffer = "-1";
            return;
        }

        if (!consumed) {
            ArmDeadlines(deadlines, start, options.seconds);
            WaitForEvents(Remote() ? WaitBoth : WaitKeyboard);
            waited = true;
        }
    }
}

void KeyboardTimeout(float& lastKey) {
    float elapsed = IdleSeconds(lastKey);
    if (Call.input.KeyboardTimeoutSeconds < 60) Call.input.KeyboardTimeoutSeconds = 300;

    if (elapsed > Call.input.KeyboardTimeoutSeconds) {
        NewLines(2);
        ColorPrint(
            "Keyboard timeout after" + MinutesText(Call.input.KeyboardTimeoutSeconds) + " minutes . . .",
            {.fg = Color::LightRed, .beep = 1, .lineEnd = 1, .centre = 1});
        Delay(3);
        ExitDoor(Goodbye::Say);
    }

    if (Remote()) {
        for (const Window& w : kResetWindows) {
            if (elapsed >= w.from && elapsed <= w.to) {
                PortReset();
                break;
            }
        }
    }
}

void CheckCarrier() {
    if (Call.caller.LocalDisplayOn) {
        ClearScreen();
        ScreenGoto(10, 20);
        ScreenSetColor(Color::LightRed, Color::Black);
        ScreenWrite("Carrier lost ...");
        ScreenSetColor(Color::LightCyan, Color::Black);
        ScreenWrite(" Loading ");
        ScreenWrite(Call.caller.BbsName);
        ScreenNewLine();
    }
    ExitDoor(Goodbye::Skip);
}

void CarrierLost() { CheckCarrier(); }
