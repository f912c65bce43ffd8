// Line input: GetInput reads a line from the caller and the sysop's keyboard
// with echo, editing and word wrap, and watches the carrier, the caller's
// inactivity (with the port reset) and its own time limit between keys.
#include "lintel/input.h"

#include <cmath>

#include "lintel/clearscreen.h"
#include "lintel/events.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/shutdown.h"
#include "lintel/status.h"
#include "platform/clock.h"
#include "platform/colors.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/wait.h"

InputState Input;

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

bool Remote() { return !Caller.LocalMode; }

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
    ComOpen({.port = Caller.ComPort, .irq = Caller.ComIrq});
    if (ComCarrierLost() != 0) CheckCarrier();
    EventBind(EvCarrier, CarrierLost);
    EventEnable(EvCarrier);
    Caller.LocalMode = false;
}

// MonoMillis() when `seconds` more have passed (a little after, so the
// comparison that follows the wait finds the moment passed).
int64_t MillisAfter(double seconds) {
    int64_t now = MonoMillis();
    if (seconds <= 0) return now + 1;
    return now + static_cast<int64_t>(std::ceil(seconds * 1000.0)) + 1;
}

int64_t Nearest(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

// The next moment a pass has something to do when nothing arrives.
int64_t NextDeadline(double start, int16_t seconds) {
    int64_t due = Nearest(TimerDeadline(), KeyboardDeadline());
    float idle = IdleSeconds(Caller.InactivityStart);
    int16_t limit = Input.KeyboardTimeoutSeconds < 60 ? 300 : Input.KeyboardTimeoutSeconds;
    due = Nearest(due, MillisAfter(limit - idle));
    if (seconds != 0)
        due = Nearest(due, MillisAfter(std::abs(static_cast<double>(seconds)) - SecondsSince(start)));
    if (Remote()) {
        for (const Window& w : kResetWindows) {
            if (idle < w.from) {
                due = Nearest(due, MillisAfter(w.from - idle));
                break;
            }
            // Inside a window a reopening line is reset on every check.
            if (idle <= w.to && LineReopens()) {
                due = Nearest(due, MonoMillis());
                break;
            }
        }
    }
    return due;
}

enum class Outcome { More, Ended, Wrapped };

// Echoes c, stores it, wraps the last word at column 80.
Outcome Accept(char c, int16_t maxLen, int16_t fg, int16_t bg, bool fromKeyboard) {
    if (maxLen <= 0 && Input.InputBuffer.size() >= kInputLimit) return Outcome::More;
    Output.NoColorCodes = 1;
    ColorPrint(std::string(1, c), {.fg = fg, .bg = bg});
    Input.InputBuffer.push_back(c);

    if (Output.CursorCol >= 80) {
        size_t blank = Input.InputBuffer.rfind(' ');
        if (blank != std::string::npos) {
            std::string tail = Input.InputBuffer.substr(blank + 1);
            int16_t wfg = fromKeyboard ? int16_t{Color::LightCyan} : fg,
                    wbg = fromKeyboard ? int16_t{Color::Black} : bg;
            Output.CursorCol = static_cast<int16_t>(Output.CursorCol - static_cast<int16_t>(tail.size()));
            Output.NoColorCodes = 1;
            ColorPrint(std::string(tail.size(), ' '),
                       {.fg = wfg, .bg = wbg, .row = Output.CursorRow, .col = Output.CursorCol});
            NewLines(1);
            Output.NoColorCodes = 1;
            ColorPrint(tail, {.fg = wfg, .bg = wbg});
            return Outcome::Wrapped;
        }
    }
    if (maxLen > 0 && Input.InputBuffer.size() >= static_cast<size_t>(maxLen)) return Outcome::Ended;
    return Outcome::More;
}

void Backspace() {
    if (Input.InputBuffer.empty()) return;
    if (Caller.LocalDisplayOn) {
        ScreenCursorLeft();
        ScreenPut(' ');
        ScreenCursorLeft();
    }
    SendToCaller("\x08 \x08");
    Input.InputBuffer.pop_back();
    Output.CursorCol = static_cast<int16_t>(Output.CursorCol - 1);
}

void EndLine() {
    if (Input.SkipInputLineEnd == 1) {
        Input.SkipInputLineEnd = 0;
        return;
    }
    NewLines(1);
}

}  // namespace

void GetInputRef(int16_t& maxLen, int16_t& seconds, int16_t& fg, int16_t& bg) {
    Input.InputBuffer.clear();
    Caller.InactivityStart = NowSingle();
    const double start = SecondsSinceMidnight();
    const std::string home{'\0', static_cast<char>(ScanHome)};
    // The line is asked about its carrier after each wait; before the first
    // and between waits, what the driver already knows (a read or write
    // that found it gone) counts.
    bool waited = false;

    for (;;) {
        CheckPoint();
        bool consumed = false;

        if (Remote() && (waited || ComLineGone()) && ComCarrierLost() != 0) CheckCarrier();
        waited = false;

        float lastKey = Caller.InactivityStart;
        KeyboardTimeout(lastKey);

        if (Remote()) {
            bool waiting = ComHasBuffered();
            unsigned char b = ComReadByte();
            // The read may be the one that finds the caller gone: the call
            // ends here, before a time limit or a wait can take its turn.
            if (ComLineGone()) CheckCarrier();
            consumed = waiting || b != 0;
            // Terminals that send DEL for the Backspace key (PuTTY's and
            // xterm's default, browser terminals) get the backspace too.
            if (b == 8 || b == 127) {
                Backspace();
            } else if (b == 13) {
                EndLine();
                return;
            } else if (b >= 31 && b < 127) {
                Caller.InactivityStart = NowSingle();
                Outcome o = Accept(static_cast<char>(b), maxLen, fg, bg, false);
                if (o == Outcome::Wrapped) return;
                if (o == Outcome::Ended) {
                    EndLine();
                    return;
                }
            }
        }

        PcKey key;
        bool gotKey = KeyRead(key);
        if (gotKey && TakeHotKey(key)) {
            consumed = true;  // its handler runs at the next pass's check point
            gotKey = false;
        }
        if (gotKey) {
            consumed = true;
            Caller.InactivityStart = NowSingle();
            std::string k = KeyText(key);
            if (k == KeyUp) {
                Caller.TimeAdjust = static_cast<int16_t>(Caller.TimeAdjust - 5);
                StatusLine();
            } else if (k == KeyDown) {
                Caller.TimeAdjust = static_cast<int16_t>(Caller.TimeAdjust + 5);
                StatusLine();
            } else if (k == KeyLeft) {
                Caller.SecurityLevel -= 1;
                StatusLine();
            } else if (k == KeyRight) {
                Caller.SecurityLevel += 1;
                StatusLine();
            } else if (k == "\x1b") {
                if (Input.EscEndsInput == 1) {
                    Input.InputBuffer = "\x1b";
                    return;
                }
            } else if (k == home) {
                StatusHelp();
            } else if (k == "\x08") {
                Backspace();
            } else if (k.size() == 1 && static_cast<unsigned char>(k[0]) >= 31 &&
                       static_cast<unsigned char>(k[0]) <= 127) {
                Outcome o = Accept(k[0], maxLen, fg, bg, true);
                if (o == Outcome::Wrapped) return;
                if (o == Outcome::Ended) {
                    EndLine();
                    return;
                }
            } else if (k == "\r") {
                EndLine();
                return;
            }
        }

        if (seconds != 0 && SecondsSince(start) > std::abs(static_cast<double>(seconds))) {
            Input.InputBuffer = "-1";
            return;
        }

        if (!consumed) {
            WaitForInput(NextDeadline(start, seconds), Remote() ? WaitBoth : WaitKeyboard);
            waited = true;
        }
    }
}

void GetInput(int16_t maxLen, int16_t seconds, int16_t fg, int16_t bg) {
    GetInputRef(maxLen, seconds, fg, bg);
}

void KeyboardTimeout(float& lastKey) {
    float elapsed = IdleSeconds(lastKey);
    if (Input.KeyboardTimeoutSeconds < 60) Input.KeyboardTimeoutSeconds = 300;

    if (elapsed > Input.KeyboardTimeoutSeconds) {
        NewLines(2);
        ColorPrint("Keyboard timeout after" + MinutesText(Input.KeyboardTimeoutSeconds) + " minutes . . .",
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
    if (Caller.LocalDisplayOn) {
        ClearScreen();
        ScreenGoto(10, 20);
        ScreenSetColor(Color::LightRed, Color::Black);
        ScreenWrite("Carrier lost ...");
        ScreenSetColor(Color::LightCyan, Color::Black);
        ScreenWrite(" Loading ");
        ScreenWrite(Caller.BbsName);
        ScreenNewLine();
    }
    ExitDoor(Goodbye::Skip);
}

void CarrierLost() { CheckCarrier(); }

void ResetInputState() { Input = InputState{}; }
