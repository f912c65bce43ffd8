// The local screen model: 80 x 25 cells of code page 437 bytes and PC
// attributes, the text window that wraps and scrolls, the cursor and the
// beep.  Pure data; the renderer (render.cpp) paints it.
#include "term/screen.h"

#include <algorithm>
#include <cstring>

namespace {

// The one model; Screen is its read-only face.
ScreenModel model;

constexpr unsigned char kBlank = ' ';

int16_t Clamp(int16_t v, int16_t lo, int16_t hi) { return std::min(std::max(v, lo), hi); }

void BlankRow(int16_t row, unsigned char attr) {
    for (auto& c : model.cell[row - 1]) c = ScreenCell{kBlank, attr};
}

// The cursor goes down a row; at the window's bottom the window scrolls.
// A cursor parked below the window (the status rows) stays on its row.
void AdvanceRow() {
    if (model.row == model.bottom)
        ScreenScroll();
    else if (model.row < 25)
        ++model.row;
}

struct ScreenInit {
    ScreenInit() { ScreenReset(); }
} screenInit;

}  // namespace

const ScreenModel& Screen = model;

void ScreenReset() {
    model.attr = 7;
    for (int16_t r = 1; r <= 25; ++r) BlankRow(r, model.attr);
    model.top = 1;
    model.bottom = 25;
    model.row = 1;
    model.col = 1;
    model.pendingWrap = false;
    model.cursorVisible = true;
    model.beeps = 0;
}

unsigned char ScreenAttribute(int16_t fg, int16_t bg) {
    unsigned char a = static_cast<unsigned char>((fg & 15) | ((bg & 7) << 4));
    if (fg & 16) a |= 0x80;
    return a;
}

int16_t MakeAttribute(int16_t fg, int16_t bg) { return static_cast<int16_t>(fg + (bg & 15) * 16); }

void ScreenSetColor(int16_t fg, int16_t bg) { model.attr = ScreenAttribute(fg, bg); }

void ScreenSetAttr(unsigned char attr) { model.attr = attr; }

void ScreenSetWindow(int16_t top, int16_t bottom) {
    top = Clamp(top, 1, 25);
    bottom = Clamp(bottom, 1, 25);
    if (top > bottom) std::swap(top, bottom);
    model.top = top;
    model.bottom = bottom;
    if (model.row < top || model.row > bottom) {
        model.row = top;
        model.pendingWrap = false;
    }
}

void ScreenGoto(int16_t row, int16_t col) {
    model.row = Clamp(row, 1, 25);
    model.col = Clamp(col, 1, 80);
    model.pendingWrap = false;
}

void ScreenPut(unsigned char c) {
    // A glyph in column 80 leaves the cursor there; only the next glyph
    // wraps, so a full last row does not scroll the window by itself.
    if (model.pendingWrap) {
        model.pendingWrap = false;
        model.col = 1;
        AdvanceRow();
    }
    model.cell[model.row - 1][model.col - 1] = ScreenCell{c, model.attr};
    if (model.col == 80)
        model.pendingWrap = true;
    else
        ++model.col;
}

void ScreenWrite(const std::string& text) {
    for (char c : text) ScreenPut(static_cast<unsigned char>(c));
}

void ScreenNewLine() {
    model.pendingWrap = false;
    model.col = 1;
    AdvanceRow();
}

void ScreenLineFeed() {
    model.pendingWrap = false;
    AdvanceRow();
}

void ScreenCursorLeft() {
    // After a glyph in column 80 the cursor stands logically past it, so
    // one step left lands on that glyph: line input's "left, blank, left"
    // then erases the character it echoed last.
    if (model.pendingWrap)
        model.pendingWrap = false;
    else if (model.col > 1)
        --model.col;
}

void ScreenScroll() {
    int16_t top = model.top, bottom = model.bottom;
    if (bottom > top)
        std::memmove(model.cell[top - 1], model.cell[top], sizeof(model.cell[0]) * (bottom - top));
    BlankRow(bottom, model.attr);
}

void ScreenClearWindow() {
    for (int16_t r = model.top; r <= model.bottom; ++r) BlankRow(r, model.attr);
    model.row = model.top;
    model.col = 1;
    model.pendingWrap = false;
}

void ScreenPutCell(int16_t row, int16_t col, unsigned char ch, unsigned char attr) {
    if (row < 1 || row > 25 || col < 1 || col > 80) return;
    model.cell[row - 1][col - 1] = ScreenCell{ch, attr};
}

void ScreenShowCursor(bool visible) { model.cursorVisible = visible; }

void ScreenBeep() { ++model.beeps; }

std::string ScreenRowText(int16_t row) {
    if (row < 1 || row > 25) return std::string();
    std::string s(80, ' ');
    for (int c = 0; c < 80; ++c) s[c] = static_cast<char>(model.cell[row - 1][c].ch);
    return s;
}

unsigned char ScreenAttrAt(int16_t row, int16_t col) {
    if (row < 1 || row > 25 || col < 1 || col > 80) return 0;
    return model.cell[row - 1][col - 1].attr;
}
