// The local screen model: 80 x 25 cells of code page 437 bytes and PC
// attributes, the text window that wraps and scrolls, the cursor and the
// beep.  Pure data; the renderer (render.cpp) paints it.
#include "term/screen.h"

#include <algorithm>
#include <cstring>

ScreenModel Screen;

namespace {

constexpr unsigned char kBlank = ' ';

int16_t Clamp(int16_t v, int16_t lo, int16_t hi) { return std::min(std::max(v, lo), hi); }

void BlankRow(int16_t row, unsigned char attr) {
    for (auto& c : Screen.cell[row - 1]) c = ScreenCell{kBlank, attr};
}

// The cursor goes down a row; at the window's bottom the window scrolls.
// A cursor parked below the window (the status rows) stays on its row.
void AdvanceRow() {
    if (Screen.row == Screen.bottom)
        ScreenScroll();
    else if (Screen.row < 25)
        ++Screen.row;
}

struct ScreenInit {
    ScreenInit() { ScreenReset(); }
} screenInit;

}  // namespace

void ScreenReset() {
    Screen.attr = 7;
    for (int16_t r = 1; r <= 25; ++r) BlankRow(r, Screen.attr);
    Screen.top = 1;
    Screen.bottom = 25;
    Screen.row = 1;
    Screen.col = 1;
    Screen.pendingWrap = false;
    Screen.cursorVisible = true;
    Screen.beeps = 0;
}

unsigned char ScreenAttribute(int16_t fg, int16_t bg) {
    unsigned char a = static_cast<unsigned char>((fg & 15) | ((bg & 7) << 4));
    if (fg & 16) a |= 0x80;
    return a;
}

int16_t MakeAttribute(int16_t fg, int16_t bg) { return static_cast<int16_t>(fg + (bg & 15) * 16); }

void ScreenSetColor(int16_t fg, int16_t bg) { Screen.attr = ScreenAttribute(fg, bg); }

void ScreenSetAttr(unsigned char attr) { Screen.attr = attr; }

void ScreenSetWindow(int16_t top, int16_t bottom) {
    top = Clamp(top, 1, 25);
    bottom = Clamp(bottom, 1, 25);
    if (top > bottom) std::swap(top, bottom);
    Screen.top = top;
    Screen.bottom = bottom;
    if (Screen.row < top || Screen.row > bottom) {
        Screen.row = top;
        Screen.pendingWrap = false;
    }
}

void ScreenGoto(int16_t row, int16_t col) {
    Screen.row = Clamp(row, 1, 25);
    Screen.col = Clamp(col, 1, 80);
    Screen.pendingWrap = false;
}

void ScreenPut(unsigned char c) {
    // A glyph in column 80 leaves the cursor there; only the next glyph
    // wraps, so a full last row does not scroll the window by itself.
    if (Screen.pendingWrap) {
        Screen.pendingWrap = false;
        Screen.col = 1;
        AdvanceRow();
    }
    Screen.cell[Screen.row - 1][Screen.col - 1] = ScreenCell{c, Screen.attr};
    if (Screen.col == 80)
        Screen.pendingWrap = true;
    else
        ++Screen.col;
}

void ScreenWrite(const std::string& text) {
    for (char c : text) ScreenPut(static_cast<unsigned char>(c));
}

void ScreenNewLine() {
    Screen.pendingWrap = false;
    Screen.col = 1;
    AdvanceRow();
}

void ScreenLineFeed() {
    Screen.pendingWrap = false;
    AdvanceRow();
}

void ScreenCursorLeft() {
    // After a glyph in column 80 the cursor stands logically past it, so
    // one step left lands on that glyph: line input's "left, blank, left"
    // then erases the character it echoed last.
    if (Screen.pendingWrap)
        Screen.pendingWrap = false;
    else if (Screen.col > 1)
        --Screen.col;
}

void ScreenScroll() {
    int16_t top = Screen.top, bottom = Screen.bottom;
    if (bottom > top)
        std::memmove(Screen.cell[top - 1], Screen.cell[top], sizeof(Screen.cell[0]) * (bottom - top));
    BlankRow(bottom, Screen.attr);
}

void ScreenClearWindow() {
    for (int16_t r = Screen.top; r <= Screen.bottom; ++r) BlankRow(r, Screen.attr);
    Screen.row = Screen.top;
    Screen.col = 1;
    Screen.pendingWrap = false;
}

void ScreenPutCell(int16_t row, int16_t col, unsigned char ch, unsigned char attr) {
    if (row < 1 || row > 25 || col < 1 || col > 80) return;
    Screen.cell[row - 1][col - 1] = ScreenCell{ch, attr};
}

void ScreenShowCursor(bool visible) { Screen.cursorVisible = visible; }

void ScreenBeep() { ++Screen.beeps; }

std::string ScreenRowText(int16_t row) {
    if (row < 1 || row > 25) return std::string();
    std::string s(80, ' ');
    for (int c = 0; c < 80; ++c) s[c] = static_cast<char>(Screen.cell[row - 1][c].ch);
    return s;
}

unsigned char ScreenAttrAt(int16_t row, int16_t col) {
    if (row < 1 || row > 25 || col < 1 || col > 80) return 0;
    return Screen.cell[row - 1][col - 1].attr;
}
