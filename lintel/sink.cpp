// One sink for both screens: the caller's terminal encoders (ANSI in colour,
// ANSI without colour, plain) with their colour tables, the local screen's
// drawing of the same things, and the sink that sends each drawing to both.
#include "lintel/sink.h"

#include "lintel/call.h"
#include "lintel/record.h"
#include "os/serial.h"
#include "term/colors.h"
#include "term/dos.h"
#include "term/screen.h"

namespace {

const std::string kEsc = "\x1b";

// Foreground sequences after ESC; a null entry is not listed (white).
const char* const kForeground[16] = {
    "[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;", "[0;33;", nullptr,
    "[1;30;", "[1;34;", "[1;32;", "[1;36;", "[1;31;", "[1;35;", "[1;33;", "[1;37;",
};
// Each entry ends in m and so closes the sequence that a kForeground entry leaves open: yellow
// (14) on red (4) gives ESC, then [1;33; and 41m.
const char* const kBackground[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};

// ESC + foreground + background; blinking puts 5 in place of the intensity digit.
std::string ColourPrefix(const Stretch& s) {
    // Neither index is checked here, and the null entry at 7 cannot be appended to a string, so
    // the colours must have gone through CorrectColours first.
    std::string prefix = kEsc + kForeground[s.fg] + kBackground[s.bg];
    // Index 0 is ESC and 1 the bracket, so 2 is the intensity digit: [1;33; becomes [5;33;.
    if (s.blink) prefix[2] = '5';
    return prefix;
}

std::string Position(const TextDrawing& d) {
    return kEsc + "[" + std::to_string(d.row) + ";" + std::to_string(d.col) + "f";
}

std::string Characters(const TextDrawing& d) {
    std::string text;
    for (const Stretch& s : d.stretches) text += s.text;
    return text;
}

std::string Bell(const TextDrawing& d) { return d.beep ? std::string(1, '\x07') : std::string(); }

class Ansi : public CallerEncoder {
   public:
    explicit Ansi(bool colour) : colour_(colour) {}
    std::string Text(const TextDrawing& d) const override {
        std::string bytes = Position(d);
        // Without colour the stretches run together after one position sequence, and their blink
        // and highlight flags have no effect.
        if (!colour_) return bytes + Characters(d) + Bell(d);
        bool afterHighlight = false;
        for (const Stretch& s : d.stretches) {
            // The reset waits for the next stretch, so a highlight that comes last leaves its
            // colours in force on the caller's terminal.
            if (afterHighlight) bytes += kEsc + "[0m";
            bytes += ColourPrefix(s) + s.text;
            afterHighlight = s.highlight;
        }
        return bytes + Bell(d);
    }
    std::string Clear() const override { return AnsiClearScreen; }
    std::string BlinkOff() const override { return kEsc + "[0m"; }

   private:
    bool colour_;
};

class Plain : public CallerEncoder {
   public:
    std::string Text(const TextDrawing& d) const override { return Characters(d) + Bell(d); }
    std::string Clear() const override { return "\f"; }
    std::string BlinkOff() const override { return ""; }
};

// The encoders hold no changing state and live as long as the program, so the functions below can
// hand out references to them.
const Ansi kAnsiColour(true), kAnsiMono(false);
const Plain kPlain;

bool Remote() { return !Call.caller.LocalMode; }

// The local screen's side of each drawing: characters and attributes put
// straight on the model, no escape sequence interpreted.
void LocalText(const TextDrawing& d) {
    ScreenGoto(d.row, d.col);
    for (const Stretch& s : d.stretches) {
        ScreenSetColor(static_cast<int16_t>(s.blink ? s.fg + Color::Blink : s.fg), s.bg);
        ScreenWrite(s.text);
    }
}

void LocalClear() {
    // The window must cover all 25 rows for the clear to reach the status rows. It is left that
    // way, so code that needs rows 1-23 sets them again.
    ScreenSetWindow(1, 25);
    ScreenSetColor(Color::LightGray, Color::Black);
    ScreenClearWindow();
}

void LocalBackOne() {
    ScreenCursorLeft();
    ScreenPut(' ');
    ScreenCursorLeft();
}

}  // namespace

const CallerEncoder& AnsiEncoder(bool colour) {
    if (colour) return kAnsiColour;
    return kAnsiMono;
}

const CallerEncoder& PlainEncoder() { return kPlain; }

// The record is read on each call, so a change of AnsiDetected or GraphicsMode takes effect with
// the next drawing.
const CallerEncoder& CallerTerminal() {
    if (!Call.caller.AnsiDetected) return kPlain;
    return AnsiEncoder(Call.caller.GraphicsMode);
}

void CorrectColours(int16_t& fg, int16_t& bg) {
    // The range tests come first so that the table is never read outside its 16 entries: 16 and -1
    // become 15 by range, 7 by its null entry.
    if (fg < 0 || fg > 15 || kForeground[fg] == nullptr) fg = Color::White;
    if (bg < 0 || bg > 7) bg = Color::Black;
}

bool LocalShown() { return Call.caller.LocalDisplayOn; }

void SendToCaller(const std::string& bytes) {
    if (Remote()) ComTransmit(bytes);
}

void DrawText(const TextDrawing& drawing) {
    if (Remote()) ComTransmit(CallerTerminal().Text(drawing));
    if (LocalShown()) LocalText(drawing);
}

void DrawLineEnd(bool belowWindow) {
    const CallerEncoder& caller = CallerTerminal();
    if (Remote()) ComTransmit(caller.LineEnd());
    if (LocalShown()) ScreenNewLine();
    if (belowWindow && Remote()) ComTransmit(caller.LineEnd());
}

void DrawClear() {
    if (Remote()) ComTransmit(CallerTerminal().Clear());
    if (LocalShown()) LocalClear();
}

void DrawBackOne() {
    if (LocalShown()) LocalBackOne();
    if (Remote()) ComTransmit(CallerTerminal().BackOne());
}

// No encoder is involved: row and col place only the local cursor, and the caller gets the line
// without a position sequence, whatever its terminal.
void DrawRaw(const std::string& line, int16_t row, int16_t col) {
    if (LocalShown()) {
        ScreenGoto(row, col);
        DosWrite(line);
    }
    // The zero byte is built by count, because a "\0" literal would be taken as an empty string
    // and add nothing.
    SendToCaller(line + std::string(1, '\0'));
}

void DrawTextEnd(bool blinked) {
    if (blinked && Remote()) ComTransmit(CallerTerminal().BlinkOff());
    ScreenSetColor(Color::White, Color::Black);
}
