// DosWrite: console output through an ANSI console driver over the screen
// model.  Cursor moves, save and restore, erase display and line and the
// SGR colours are applied; other sequences are swallowed whole.
#include <algorithm>
#include <vector>

#include "term/colors.h"
#include "term/dos.h"
#include "term/screen.h"

namespace {

enum class AnsiState { Text, Escape, EscapeIntermediate, Csi };

struct AnsiDriver {
    AnsiState state = AnsiState::Text;
    std::vector<int> params;   // of the sequence being read; -1 when left out
    bool privateMode = false;  // ESC [ ? or ESC [ = : modes, ignored
    // The driver's own colours, as ANSI.SYS keeps them apart from the door's.
    int16_t fg = Color::LightGray, bg = Color::Black;
    bool bold = false, blink = false;
    int16_t savedRow = 1, savedCol = 1;
};

AnsiDriver Ansi;

constexpr size_t kMaxParams = 16;
constexpr int kMaxParam = 9999;

// ANSI colour number to PC colour number.
constexpr int16_t kAnsiToPc[8] = {Color::Black, Color::Red,     Color::Green, Color::Brown,
                                  Color::Blue,  Color::Magenta, Color::Cyan,  Color::LightGray};

unsigned char DriverAttr() {
    int16_t fg = static_cast<int16_t>(Ansi.fg | (Ansi.bold ? 8 : 0) | (Ansi.blink ? Color::Blink : 0));
    return ScreenAttribute(fg, Ansi.bg);
}

int Param(size_t i, int dflt) {
    if (i >= Ansi.params.size() || Ansi.params[i] < 0) return dflt;
    return Ansi.params[i];
}

// A count of 0 means 1, as consoles take it.
int16_t Count(size_t i) { return static_cast<int16_t>(std::max(1, Param(i, 1))); }

void FillCells(int16_t row, int16_t fromCol, int16_t toCol) {
    for (int16_t c = fromCol; c <= toCol; ++c) ScreenPutCell(row, c, ' ', Screen.attr);
}

void EraseDisplay(int mode) {
    // Filling cells leaves the cursor and a pending wrap as they were.
    int16_t row = Screen.row, col = Screen.col;
    if (mode == 2) {
        ScreenClearWindow();  // and home, as ANSI.SYS does
        return;
    }
    if (mode == 0) {
        FillCells(row, col, 80);
        for (int16_t r = row + 1; r <= Screen.bottom; ++r) FillCells(r, 1, 80);
    } else if (mode == 1) {
        for (int16_t r = Screen.top; r < row; ++r) FillCells(r, 1, 80);
        FillCells(row, 1, col);
    }
}

void EraseLine(int mode) {
    int16_t row = Screen.row, col = Screen.col;
    if (mode == 0) FillCells(row, col, 80);
    if (mode == 1) FillCells(row, 1, col);
    if (mode == 2) FillCells(row, 1, 80);
}

void SelectGraphics() {
    if (Ansi.params.empty()) Ansi.params.push_back(0);
    for (size_t i = 0; i < Ansi.params.size(); ++i) {
        int p = Param(i, 0);
        if (p == 0) {
            Ansi.fg = Color::LightGray;
            Ansi.bg = Color::Black;
            Ansi.bold = Ansi.blink = false;
        } else if (p == 1) {
            Ansi.bold = true;
        } else if (p == 5) {
            Ansi.blink = true;
        } else if (p >= 30 && p <= 37) {
            Ansi.fg = kAnsiToPc[p - 30];
        } else if (p >= 40 && p <= 47) {
            Ansi.bg = kAnsiToPc[p - 40];
        }
    }
    ScreenSetAttr(DriverAttr());
}

// Cursor rows are screen rows kept inside the text window, so a file's
// sequences never reach the sysop's status rows below it.
int16_t WindowRow(int row) { return static_cast<int16_t>(std::clamp<int>(row, Screen.top, Screen.bottom)); }

void Execute(unsigned char final) {
    if (Ansi.privateMode) return;
    switch (final) {
        case 'H':
        case 'f':
            ScreenGoto(WindowRow(Param(0, 1)), static_cast<int16_t>(std::clamp(Param(1, 1), 1, 80)));
            break;
        case 'A': ScreenGoto(WindowRow(Screen.row - Count(0)), Screen.col); break;
        case 'B': ScreenGoto(WindowRow(Screen.row + Count(0)), Screen.col); break;
        case 'C': ScreenGoto(Screen.row, static_cast<int16_t>(std::min(80, Screen.col + Count(0)))); break;
        case 'D': ScreenGoto(Screen.row, static_cast<int16_t>(std::max(1, Screen.col - Count(0)))); break;
        case 's':
            Ansi.savedRow = Screen.row;
            Ansi.savedCol = Screen.col;
            break;
        case 'u': ScreenGoto(WindowRow(Ansi.savedRow), Ansi.savedCol); break;
        case 'J': EraseDisplay(Param(0, 0)); break;
        case 'K': EraseLine(Param(0, 0)); break;
        case 'm': SelectGraphics(); break;
        default: break;  // not ours: swallowed
    }
}

void Control(unsigned char c) {
    switch (c) {
        case 13: ScreenGoto(Screen.row, 1); break;
        case 10: ScreenLineFeed(); break;
        case 8: ScreenCursorLeft(); break;
        case 7: ScreenBeep(); break;
        default: ScreenPut(c); break;
    }
}

void Feed(unsigned char c) {
    switch (Ansi.state) {
        case AnsiState::Text:
            if (c == 27)
                Ansi.state = AnsiState::Escape;
            else
                Control(c);
            return;
        case AnsiState::Escape:
            if (c == '[') {
                Ansi.state = AnsiState::Csi;
                Ansi.params.clear();
                Ansi.privateMode = false;
            } else if (c >= 0x20 && c <= 0x2f) {
                Ansi.state = AnsiState::EscapeIntermediate;  // ESC ( B and the like
            } else {
                Ansi.state = AnsiState::Text;  // ESC and its byte are dropped
            }
            return;
        case AnsiState::EscapeIntermediate:
            if (c >= 0x20 && c <= 0x2f) return;
            Ansi.state = AnsiState::Text;
            if (c < 0x20) Feed(c);  // a control byte ends it and acts
            return;
        case AnsiState::Csi:
            if (c >= '0' && c <= '9') {
                if (Ansi.params.empty()) Ansi.params.push_back(-1);
                int& p = Ansi.params.back();
                p = std::min(kMaxParam, (p < 0 ? 0 : p) * 10 + (c - '0'));
            } else if (c == ';') {
                if (Ansi.params.empty()) Ansi.params.push_back(-1);
                if (Ansi.params.size() < kMaxParams) Ansi.params.push_back(-1);
            } else if (c == '?' || c == '=' || c == '<' || c == '>') {
                Ansi.privateMode = true;
            } else if (c >= 0x20 && c <= 0x2f) {
                // intermediate bytes: allowed, carry no meaning here
            } else if (c >= 0x40 && c <= 0x7e) {
                Ansi.state = AnsiState::Text;
                Execute(c);
            } else {
                // A control byte or junk inside a sequence ends it; the byte
                // itself is then taken as ordinary output.
                Ansi.state = AnsiState::Text;
                Feed(c);
            }
            return;
    }
}

}  // namespace

void DosWrite(const std::string& text) {
    // The driver writes in its own colours; the door's colour is left as it was.
    unsigned char doorAttr = Screen.attr;
    ScreenSetAttr(DriverAttr());
    for (char c : text) Feed(static_cast<unsigned char>(c));
    ScreenSetAttr(doorAttr);
}

void DosWriteReset() { Ansi = AnsiDriver{}; }
