// The colour-coded output writer.  ColorPrint writes one text to the caller
// (ANSI positioning and colour, or plain) and to the local screen, honouring
// one pair of colour codes; NewLines ends lines on both.  The door's cursor
// CursorRow/CursorCol keeps both screens in step without reading either.
#include "lintel/output.h"

#include "lintel/errors.h"
#include "lintel/events.h"
#include "lintel/record.h"
#include "platform/colors.h"
#include "platform/doserror.h"
#include "platform/screen.h"
#include "platform/serial.h"

OutputState Output;

void ResetOutputState() { Output = OutputState{}; }

namespace {

// Foreground sequences after ESC; an empty entry means "not listed": white.
const char* const kForeground[16] = {
    "[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;", "[0;33;", nullptr,
    "[1;30;", "[1;34;", "[1;32;", "[1;36;", "[1;31;", "[1;35;", "[1;33;", "[1;37;",
};
const char* const kBackground[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};

// The colour codes in the order they are looked for, with their colours.
struct ColourCode {
    char ch;
    int16_t fg;
};
const ColourCode kCodes[7] = {{'@', Color::LightCyan}, {'^', Color::LightRed},   {'|', Color::LightMagenta},
                              {'~', Color::LightBlue}, {'`', Color::LightGreen}, {'{', Color::Yellow},
                              {'}', Color::White}};

void Step(int n) { ErrorLocation = static_cast<int16_t>(LocColorPrint + n); }

std::string Decimal(int v) { return std::to_string(v); }

void WriteLocal(const std::string& text, int16_t fg, int16_t bg) {
    ScreenSetColor(fg, bg);
    ScreenWrite(text);
}

}  // namespace

std::string ColorPrefix(int16_t& fg, int16_t& bg) {
    if (!Caller.GraphicsMode) {
        fg = Color::White;
        bg = Color::Black;
    }
    if (fg < 0 || fg > 15 || kForeground[fg] == nullptr) fg = Color::White;
    if (bg < 0 || bg > 7) bg = Color::Black;
    return EscChar.empty() ? std::string("\x1b") + kForeground[fg] + kBackground[bg]
                           : EscChar + kForeground[fg] + kBackground[bg];
}

void SendToCaller(const std::string& bytes) {
    if (!Caller.LocalMode) ComTransmit(bytes);
}

void ColorPrintRef(std::string& text, PrintOptions& options) {
    int16_t& fg = options.fg;
    int16_t& bg = options.bg;
    const int16_t blink = options.blink, beep = options.beep, row = options.row, col = options.col;
    const int16_t lineEnd = options.lineEnd, centre = options.centre, textCase = options.textCase;
    CheckPoint();
    const std::string esc = "\x1b";

    Step(1);
    if (row != 0) Output.CursorRow = row;
    if (col != 0) Output.CursorCol = col;

    Step(2);
    if (textCase == 1 || textCase == -1) {
        for (char& c : text) {
            if (textCase == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (textCase == -1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
    }

    Step(3);
    // The length counts every character, colour codes included.
    if (centre == 1) Output.CursorCol = static_cast<int16_t>((80 - static_cast<int>(text.size())) / 2);

    Step(4);
    std::string prefix = ColorPrefix(fg, bg);

    Step(5);
    std::string remote = prefix + text;

    Step(6);
    bool pair = false;
    std::string before, inside, after, plain;
    int16_t outer = fg;
    if (Output.NoColorCodes != 1) {
        for (const ColourCode& code : kCodes) {
            size_t p1 = text.find(code.ch);
            if (p1 == std::string::npos) continue;
            size_t p2 = text.find(code.ch, p1 + 1);
            if (p2 == std::string::npos) continue;
            pair = true;
            before = text.substr(0, p1);
            inside = text.substr(p1 + 1, p2 - p1 - 1);
            after = text.substr(p2 + 1);
            plain = before + inside + after;
            outer = fg;
            fg = code.fg;
            std::string inner = ColorPrefix(fg, bg);
            if (blink != 0) {
                fg = static_cast<int16_t>(fg + Color::Blink);
                inner[2] = '5';
            }
            remote = prefix + before + inner + inside + esc + "[0m" + prefix + after;
            break;
        }
    }

    Step(7);
    if (!pair && blink != 0) {
        fg = static_cast<int16_t>(fg + Color::Blink);
        remote[2] = '5';
    }

    Step(8);
    if (Output.CursorRow < 1) Output.CursorRow = 1;
    if (Output.CursorRow > 23) Output.CursorRow = 23;
    if (Output.CursorCol < 1) Output.CursorCol = 1;
    if (Output.CursorCol > 80) Output.CursorCol = 80;

    Step(9);
    std::string wire;
    const std::string& shown = pair ? plain : text;
    if (Caller.AnsiDetected) {
        wire = esc + "[" + Decimal(Output.CursorRow) + ";" + Decimal(Output.CursorCol) + "f";
        wire += Caller.GraphicsMode ? remote : shown;
    } else {
        wire = shown;
    }

    Step(10);
    if (beep != 0) wire += '\x07';

    Step(11);
    SendToCaller(wire);

    Step(12);
    if (Caller.LocalDisplayOn) {
        ScreenGoto(Output.CursorRow, Output.CursorCol);
        if (pair) {
            WriteLocal(before, outer, bg);
            WriteLocal(inside, fg, bg);
            WriteLocal(after, outer, bg);
        } else {
            WriteLocal(text, fg, bg);
        }
    }

    Step(13);
    if (lineEnd != 0) {
        NewLines(1);
    } else {
        int c = Output.CursorCol + static_cast<int>(text.size());
        Output.CursorCol = static_cast<int16_t>(c > 80 ? 80 : c);
    }

    Step(14);
    if (blink != 0 && !Caller.LocalMode && Caller.AnsiDetected) SendToCaller(esc + "[0m");

    Step(15);
    ScreenSetColor(Color::White, Color::Black);
    Output.NoColorCodes = 0;
}

void ColorPrint(std::string text, PrintOptions options) { ColorPrintRef(text, options); }

void NewLinesRef(int16_t& count) {
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) {
        CheckPoint();
        SendToCaller("\r\n");
        if (Caller.LocalDisplayOn) ScreenNewLine();
        ++Output.CursorRow;
        // Callers rely on the extra line end: the caller's screen scrolls
        // one row further than the 23-row window the door tracks.
        if (Output.CursorRow > 23) {
            SendToCaller("\r\n");
            Output.CursorRow = 23;
        }
        Output.CursorCol = 1;
    }
}

void NewLines(int16_t count) { NewLinesRef(count); }
