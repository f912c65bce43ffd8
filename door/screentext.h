// Small text helpers of the door: colour codes in what a caller typed and
// the door's drawings as code page 437 bytes (trimming and case come from
// the run time's text rules).
#pragma once
#include <string>

#include "lintel/trimcase.h"

// True when s holds one of the seven colour-code characters.
inline bool HoldsColorCode(const std::string& s) { return s.find_first_of("@^|~`{}") != std::string::npos; }

// The door's drawings are written in the source with the Unicode look-alikes
// of their code page 437 characters; this gives the code page 437 bytes.
// ASCII passes through; a character without a code page 437 form becomes "?".
std::string Art(const char* utf8);

// Text from outside (typed by a caller, or read from a file another program
// keeps) made fit to show with colour codes off: every control character,
// ESC among them, becomes "?", so nothing in it can move the cursor or
// recolour the screen.
std::string CallerText(const std::string& s);
