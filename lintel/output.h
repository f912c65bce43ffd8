// The colour-coded output writer: ColorPrint and NewLines write every text
// twice, to the caller over the line and to the local screen (through the
// sink, sink.h), and keep the door's own cursor (CursorRow 1-23, CursorCol
// 1-80) for both.  The cursor is written only by the routines here.
#pragma once
#include <cstdint>
#include <string>

#include "lintel/sink.h"
#include "term/colors.h"

// The writer's state: read anywhere, written through the routines below.
struct OutputState {
    int16_t CursorRow = 1, CursorCol = 1;
};
extern const OutputState& Output;
// Puts the writer's state back to its start-up value.
void ResetOutputState();

// The tracked cursor, set without drawing anything (a saved position put
// back, a line the door sent past the writer).
void SetCursor(int16_t row, int16_t col);
// The tracked column moved right by columns, at most to column 80.
void AdvanceCursor(int columns);

enum class TextCase { AsWritten, Upper, Lower };

// How ColorPrint writes one text; name only what differs from the defaults:
// ColorPrint(text, {.fg = Color::LightRed, .row = 23, .col = 1}).
struct PrintOptions {
    int16_t fg = Color::White;  // foreground 0-15 (white when not listed)
    int16_t bg = Color::Black;  // background 0-7
    bool blink = false;         // blinking (only a colour-code pair's inside, when there is one)
    bool beep = false;          // a bell after the text
    int row = 0;                // 1-23; 0 keeps the tracked row
    int col = 0;                // 1-80; 0 keeps the tracked column
    bool lineEnd = false;       // one NewLines after the text
    bool centre = false;        // centred on 80 columns, overriding col
    TextCase textCase = TextCase::AsWritten;
    // Colour-code characters shown as they stand: the caller's own text.
    bool codesAsText = false;
};

// Text and options in/out: the case-converted text and the colours actually
// used are written back.
void ColorPrintRef(std::string& text, PrintOptions& options);
// The same on copies, for callers that pass temporaries.
void ColorPrint(std::string text, PrintOptions options = {});
void NewLinesRef(int16_t& count);
void NewLines(int16_t count);
// Erases the character echoed last on both screens; the tracked column
// goes back one.
void BackOneCell();
