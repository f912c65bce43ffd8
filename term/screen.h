// The local screen model: 25 rows x 80 columns of cells, each a code page
// 437 byte and a PC attribute byte.  A text window (rows top..bottom) in
// which writing wraps and scrolls; the cursor, its visibility and the
// current attribute; direct cell writes; the beep.  The renderer paints this
// model on the sysop's terminal; headless, it is only kept.
#pragma once
#include <cstdint>
#include <string>

struct ScreenCell {
    unsigned char ch;
    unsigned char attr;  // low 4 bits foreground, next 3 background, bit 7 blink
};

struct ScreenModel {
    ScreenCell cell[25][80];
    int16_t top, bottom;  // text window, 1-based rows
    int16_t row, col;     // cursor, 1-based
    bool pendingWrap;     // a character went into column 80
    bool cursorVisible;
    unsigned char attr;  // current attribute
    int32_t beeps;       // beeps sounded so far
};

// The model, read-only: the screen routines below are what change it.
extern const ScreenModel& Screen;

// Blank screen in 7 on 0, window 1-25, cursor 1,1 visible.
void ScreenReset();
// PC colours: fg 0-15, 16-31 blinking; bg 0-7.
unsigned char ScreenAttribute(int16_t fg, int16_t bg);
// The colour attribute as a DOS program computes it: fg + (bg AND 15) * 16;
// the foreground is not masked.
int16_t MakeAttribute(int16_t fg, int16_t bg);
void ScreenSetColor(int16_t fg, int16_t bg);
void ScreenSetAttr(unsigned char attr);
// The text window; rows are clamped to 1-25.  The cursor is left alone
// unless it lies outside, then it goes to the window's first row.
void ScreenSetWindow(int16_t top, int16_t bottom);
void ScreenGoto(int16_t row, int16_t col);
// Writes one glyph at the cursor in the current attribute and advances;
// writing past column 80 continues on the next row of the window, which
// scrolls at its bottom.  Every byte is a glyph (27 shows as a glyph).
void ScreenPut(unsigned char c);
void ScreenWrite(const std::string& text);
// Cursor to column 1 of the next row; scrolls at the window's bottom.
void ScreenNewLine();
// Cursor one row down in the same column; scrolls at the window's bottom.
void ScreenLineFeed();
// Moves the cursor one column left (not past column 1).
void ScreenCursorLeft();
// Scrolls the window up by one row, the new row blank in the current attribute.
void ScreenScroll();
// Fills the window with blanks in the current attribute; cursor to its top left.
void ScreenClearWindow();
// Direct cell write; the cursor does not move.
void ScreenPutCell(int16_t row, int16_t col, unsigned char ch, unsigned char attr);
void ScreenShowCursor(bool visible);
void ScreenBeep();

// For tests: the 80 glyph bytes of a row, and one cell's attribute.
std::string ScreenRowText(int16_t row);
unsigned char ScreenAttrAt(int16_t row, int16_t col);
