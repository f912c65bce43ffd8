// Screen utilities: the ANSI probe, the two pause prompts and the paged
// display of text files (and ClearScreen, from its own module).
#pragma once
#include <cstdint>
#include <string>

#include "lintel/clearscreen.h"  // ClearScreen, which the users of these call too

void DetectAnsi();
void PressEnter();
void MorePrompt();
// name is trimmed in place; pauseAtEnd 1 pauses after the file.
void DisplayFileRef(std::string& name, int16_t& pauseAtEnd);
void DisplayFile(std::string name, int16_t pauseAtEnd);
