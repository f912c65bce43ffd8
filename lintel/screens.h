// Screen utilities: the ANSI probe, the two pause prompts and the paged
// display of text files (and ClearScreen, from its own module).
#pragma once
#include <cstdint>
#include <string>

#include "lintel/clearscreen.h"  // ClearScreen, which the users of these call too

void DetectAnsi();
void PressEnter();
void MorePrompt();
// The page of a paged display: counted lines since the screen was cleared.
struct TextPage {
    int lineCount = 1;
};
// One line shown as DisplayFile shows a file's lines (sent raw when an ESC
// stands among its first 5 or last 7 characters, else in white with its
// colour codes), after prefix (yellow, colour codes applied) when one is
// given; after 21 counted lines the more-prompt and a cleared screen.
// False when the caller stopped there with E.
bool PageLine(TextPage& page, const std::string& line, const std::string& prefix = "");
// One line of the door's own on the same page, in colour fg with colour
// codes off (the text may hold what others wrote), paged alike.
bool PageText(TextPage& page, const std::string& text, int16_t fg);
// name is trimmed in place; pauseAtEnd 1 pauses after the file.
void DisplayFileRef(std::string& name, int16_t& pauseAtEnd);
void DisplayFile(std::string name, int16_t pauseAtEnd);
