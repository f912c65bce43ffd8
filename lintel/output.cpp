// The colour-coded output writer.  ColorPrint turns one text into stretches
// of colour (one pair of colour codes honoured), places it at the door's
// cursor and hands it to the sink for both screens; NewLines ends lines.
// The door's cursor CursorRow/CursorCol keeps both screens in step without
// reading either.
#include "lintel/output.h"
#include "lintel/call.h"
#include "term/colors.h"

#include <vector>

#include "lintel/errors.h"
#include "lintel/events.h"
#include "lintel/record.h"

namespace {

OutputState Writer;

// The colour codes in the order they are looked for, with their colours.
struct ColourCode {
    char ch;
    int16_t fg;
};
const ColourCode kCodes[7] = {{'@', Color::LightCyan}, {'^', Color::LightRed},   {'|', Color::LightMagenta},
                              {'~', Color::LightBlue}, {'`', Color::LightGreen}, {'{', Color::Yellow},
                              {'}', Color::White}};

void Step(int n) { SetErrorLocation(static_cast<int16_t>(LocColorPrint + n)); }

// The colours drawn: white on black for a caller without graphics, else the
// encoders' corrections.
void UsableColours(int16_t& fg, int16_t& bg) {
    if (!Call.caller.GraphicsMode) {
        fg = Color::White;
        bg = Color::Black;
    }
    CorrectColours(fg, bg);
}

void ChangeCase(std::string& text, TextCase textCase) {
    for (char& c : text) {
        if (textCase == TextCase::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (textCase == TextCase::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
}

// The first code (in the table's order) that occurs twice splits the text:
// before and after in the caller's colour, the inside in the code's.  Only
// the inside blinks then.  fg is left as the inside's colour (+16 blinking).
std::vector<Stretch> Stretches(const std::string& text, int16_t& fg, int16_t bg, bool blink, bool codes) {
    for (const ColourCode& code : kCodes) {
        if (!codes) break;
        size_t p1 = text.find(code.ch);
        if (p1 == std::string::npos) continue;
        size_t p2 = text.find(code.ch, p1 + 1);
        if (p2 == std::string::npos) continue;
        const int16_t outer = fg;
        fg = code.fg;
        UsableColours(fg, bg);
        std::vector<Stretch> stretches = {{text.substr(0, p1), outer, bg, false, false},
                                          {text.substr(p1 + 1, p2 - p1 - 1), fg, bg, blink, true},
                                          {text.substr(p2 + 1), outer, bg, false, false}};
        if (blink) fg = static_cast<int16_t>(fg + Color::Blink);
        return stretches;
    }
    std::vector<Stretch> whole = {{text, fg, bg, blink, false}};
    if (blink) fg = static_cast<int16_t>(fg + Color::Blink);
    return whole;
}

int16_t Clamp(int v, int lo, int hi) { return static_cast<int16_t>(v < lo ? lo : (v > hi ? hi : v)); }

}  // namespace

const OutputState& Output = Writer;

void ResetOutputState() { Writer = OutputState{}; }

void SetCursor(int16_t row, int16_t col) {
    Writer.CursorRow = row;
    Writer.CursorCol = col;
}

void AdvanceCursor(int columns) {
    int col = Writer.CursorCol + columns;
    Writer.CursorCol = static_cast<int16_t>(col > 80 ? 80 : col);
}

void ColorPrintRef(std::string& text, PrintOptions& options) {
    CheckPoint();
    Step(1);
    if (options.row != 0) Writer.CursorRow = static_cast<int16_t>(options.row);
    if (options.col != 0) Writer.CursorCol = static_cast<int16_t>(options.col);
    Step(2);
    ChangeCase(text, options.textCase);
    Step(3);
    // The length counts every character, colour codes included.
    if (options.centre) Writer.CursorCol = static_cast<int16_t>((80 - static_cast<int>(text.size())) / 2);
    Step(4);
    UsableColours(options.fg, options.bg);
    Step(6);  // the code pair
    TextDrawing drawing;
    drawing.stretches = Stretches(text, options.fg, options.bg, options.blink, !options.codesAsText);
    drawing.beep = options.beep;
    Step(8);
    Writer.CursorRow = drawing.row = Clamp(Writer.CursorRow, 1, 23);
    Writer.CursorCol = drawing.col = Clamp(Writer.CursorCol, 1, 80);
    Step(9);
    DrawText(drawing);
    Step(13);
    // The column counts the code characters too: the page-end prompt relies
    // on its second piece standing two blanks after the first.
    if (options.lineEnd)
        NewLines(1);
    else
        AdvanceCursor(static_cast<int>(text.size()));
    Step(14);
    DrawTextEnd(options.blink);
    Step(15);
}

void ColorPrint(std::string text, PrintOptions options) { ColorPrintRef(text, options); }

void NewLinesRef(int16_t& count) {
    for (int i = 0; i < count; ++i) {
        CheckPoint();
        // Callers rely on the extra line end: the caller's screen scrolls
        // one row further than the 23-row window the door tracks.
        bool belowWindow = Writer.CursorRow + 1 > 23;
        DrawLineEnd(belowWindow);
        Writer.CursorRow = belowWindow ? 23 : static_cast<int16_t>(Writer.CursorRow + 1);
        Writer.CursorCol = 1;
    }
}

void NewLines(int16_t count) { NewLinesRef(count); }

void BackOneCell() {
    DrawBackOne();
    Writer.CursorCol = static_cast<int16_t>(Writer.CursorCol - 1);
}
