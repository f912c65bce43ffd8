// The UTF-8 translation for a caller whose terminal is UTF-8 (--utf8), as
// pure byte logic; the serial driver runs it as a layer over the line.
#pragma once
#include <cstddef>
#include <string>

// A UTF-8 caller: the door's code page 437 bytes as UTF-8 (bytes below 128,
// control bytes and escape sequences, as they are), and the caller's UTF-8
// decoded back to code page 437.  A character without a code page 437 form
// and anything malformed (a stray continuation byte, an over-long form, a
// surrogate) is dropped; a character cut by the end of a read is completed
// by the next.
std::string Utf8FromCp437(const std::string& bytes);
struct Utf8InState {
    unsigned char held[4] = {};
    size_t have = 0, need = 0;  // bytes of the character held so far, and its length
};
void Utf8Receive(Utf8InState& s, const unsigned char* bytes, size_t n, std::string& data);
