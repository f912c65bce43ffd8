// Screen utilities: clearing both screens with the status bar, the ANSI
// probe, the two pause prompts and the paged display of text files.
#pragma once
#include <cstdint>
#include <string>

void ClearScreen();
void DetectAnsi();
void PressEnter();
void MorePrompt();
// name is trimmed in place; pauseAtEnd 1 pauses after the file.
void DisplayFileRef(std::string& name, int16_t& pauseAtEnd);
void DisplayFile(std::string name, int16_t pauseAtEnd);
