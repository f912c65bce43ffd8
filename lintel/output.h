// The colour-coded output writer: ColorPrint and NewLines write every text
// twice, to the caller over the line and to the local screen, and keep the
// door's own cursor (CursorRow 1-23, CursorCol 1-80) for both.
#pragma once
#include <cstdint>
#include <string>

extern int16_t CursorRow, CursorCol;
extern int16_t NoColorCodes;  // one-shot: the next ColorPrint shows codes as text

// Every argument in/out: the case-converted text and the colours actually
// used are written back.
void ColorPrintRef(std::string& text, int16_t& fg, int16_t& bg, int16_t& blink, int16_t& beep,
                   int16_t& row, int16_t& col, int16_t& lineEnd, int16_t& centre, int16_t& textCase);
// The same on copies, for callers that pass temporaries.
void ColorPrint(std::string text, int16_t fg, int16_t bg, int16_t blink = 0, int16_t beep = 0,
                int16_t row = 0, int16_t col = 0, int16_t lineEnd = 0, int16_t centre = 0,
                int16_t textCase = 0);
void NewLinesRef(int16_t& count);
void NewLines(int16_t count);

// The colour prefix for fg, bg after the tables' corrections (written back).
std::string ColorPrefix(int16_t& fg, int16_t& bg);

// Sends bytes to the caller when remote (LocalMode 0); nothing locally.
void SendToCaller(const std::string& bytes);
