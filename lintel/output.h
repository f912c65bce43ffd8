// The colour-coded output writer: ColorPrint and NewLines write every text
// twice, to the caller over the line and to the local screen, and keep the
// door's own cursor (CursorRow 1-23, CursorCol 1-80) for both.
#pragma once
#include <cstdint>
#include <string>

#include "platform/colors.h"

// The writer's state.
struct OutputState {
    int16_t CursorRow = 1, CursorCol = 1;
    int16_t NoColorCodes = 0;  // one-shot: the next ColorPrint shows codes as text
};
extern OutputState Output;
// Puts the writer's state back to its start-up value.
void ResetOutputState();

// How ColorPrint writes one text; name only what differs from the defaults:
// ColorPrint(text, {.fg = Color::LightRed, .row = 23, .col = 1}).
struct PrintOptions {
    int16_t fg = Color::White;  // foreground 0-15 (white when not listed)
    int16_t bg = Color::Black;  // background 0-7
    int16_t blink = 0;          // non-zero: blinking
    int16_t beep = 0;           // non-zero: a bell after the text
    int16_t row = 0;            // 1-23; 0 keeps the tracked row
    int16_t col = 0;            // 1-80; 0 keeps the tracked column
    int16_t lineEnd = 0;        // 1: one NewLines after the text
    int16_t centre = 0;         // 1: centred on 80 columns, overriding col
    int16_t textCase = 0;       // 1 upper, -1 lower, 0 as written
};

// Text and options in/out: the case-converted text and the colours actually
// used are written back.
void ColorPrintRef(std::string& text, PrintOptions& options);
// The same on copies, for callers that pass temporaries.
void ColorPrint(std::string text, PrintOptions options = {});
void NewLinesRef(int16_t& count);
void NewLines(int16_t count);

// The colour prefix for fg, bg after the tables' corrections (written back).
std::string ColorPrefix(int16_t& fg, int16_t& bg);

// Sends bytes to the caller when remote (not LocalMode); nothing locally.
void SendToCaller(const std::string& bytes);
