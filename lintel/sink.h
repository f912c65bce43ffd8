// One sink for both screens.  The output writer says once what to draw (text
// in colours at a place, a line end, a clear, one cell back); the sink hands
// it to the caller's terminal through its encoder (ANSI or plain) when a
// caller is on the line, and to the local screen model when the local
// display is on.  The door's cursor is the writer's (output.h), not kept here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "term/colors.h"

// A stretch of text in one colour, as both screens draw it.  The colours are
// already corrected (fg 0-15 but 7, bg 0-7).
struct Stretch {
    std::string text;
    int16_t fg = Color::White, bg = Color::Black;
    bool blink = false;
    // The inside of a colour-code pair: the caller's colours are reset after it.
    bool highlight = false;
};

// Text from row, col: the stretches one after another, then a bell when asked.
struct TextDrawing {
    int16_t row = 1, col = 1;
    std::vector<Stretch> stretches;
    bool beep = false;
};

// The caller's terminal: the bytes each drawing takes on it.
class CallerEncoder {
   public:
    virtual ~CallerEncoder() = default;
    virtual std::string Text(const TextDrawing& drawing) const = 0;
    virtual std::string Clear() const = 0;
    // Switches blinking off after a blinking text ("" when the terminal never blinked).
    virtual std::string BlinkOff() const = 0;
    std::string LineEnd() const { return "\r\n"; }
    std::string BackOne() const { return "\b \b"; }
};
// ANSI: every text positioned; in colour, or the plain characters when
// colour is false.  Plain: the characters only, a form feed for a clear.
const CallerEncoder& AnsiEncoder(bool colour);
const CallerEncoder& PlainEncoder();
// The encoder for the caller as the caller record stands (AnsiDetected,
// GraphicsMode).
const CallerEncoder& CallerTerminal();
// The colours the encoders know: 7 and every foreground not listed become
// 15 (white), a background outside 0-7 becomes 0.
void CorrectColours(int16_t& fg, int16_t& bg);

// The sink.  Each sends to the caller when remote (one transmit) and draws on
// the local screen when the display is on.
void DrawText(const TextDrawing& drawing);
// One line end on both screens; belowWindow: the caller gets a second one,
// as its screen scrolls one row further than the 23-row window the door keeps.
void DrawLineEnd(bool belowWindow);
// Both screens cleared; locally the whole screen, status rows included.
void DrawClear();
// The last cell erased: one cell back, a blank over it, back again.
void DrawBackOne();
// A line of a text file that carries its own escape sequences, sent as it
// stands so that the caller's terminal and the console's ANSI driver
// (DosWrite, at row, col) interpret it; the caller gets a zero byte after it.
void DrawRaw(const std::string& line, int16_t row, int16_t col);
// After a text: blinking off on the caller's terminal (when it blinked) and
// the local colour back to white on black (whatever the display).
void DrawTextEnd(bool blinked);
// True when the local display mirrors the door's output.
bool LocalShown();

// Sends bytes to the caller when remote (LocalMode 0); nothing locally.
void SendToCaller(const std::string& bytes);
