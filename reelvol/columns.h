// The catalogue line's columns: the key field of 13 characters that the
// door's search compares, and the name blank-padded to column 19 by the
// programs that write lines, their text from column 20.  The door, REELCAT
// and reelvol share no code, so each keeps this copy; their tests hold
// every copy to one table.
#pragma once
#include <cstddef>

// Characters of a line's key field: a file name, left-aligned.
constexpr size_t kKeyWidth = 13;
// Columns a written line gives the name, blank-padded; the text follows.
constexpr size_t kNameColumns = 19;
