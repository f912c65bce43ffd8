// Small DOS and BIOS services: the DOS version (dos.cpp), console output
// through the ANSI console driver (ansi.cpp) and big block letters
// (bigtext.cpp).
#pragma once
#include <cstdint>
#include <string>

// The POSIX build reports 7.10; tests may set another.
void DosVersion(int16_t& major, int16_t& minor);
void SetDosVersion(int16_t major, int16_t minor);
// Back to the version the build reports.
void ResetDosVersion();

// Writes text through the ANSI console interpreter onto the screen model:
// cursor position and moves, save and restore, erase display and line,
// SGR 0, 1, 5, 30-37, 40-47.  Other bytes are glyphs, except CR, LF, BS,
// BEL which act as a console does.
void DosWrite(const std::string& text);
// Forgets a half-read escape sequence and the interpreter's colours.
void DosWriteReset();

// Draws text in 8 x 8 block letters at row, col (1-based): each set pixel
// is the first character of pixel (219 when empty) in attribute attr;
// other cells are left as they are.  Codes outside 32-127 draw nothing.
void BigText(const std::string& text, const std::string& pixel, int16_t row, int16_t col, int16_t attr);
// The font: 8 rows, bit 7 leftmost; all zero for codes outside 32-127.
const unsigned char* BigFont(unsigned char c);
