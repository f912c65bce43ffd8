// PC keys and the key decoder: turns the byte sequences of xterm and the
// Linux console (and UTF-8 characters typed on them) into the keys a PC
// keyboard gives.  Pure: bytes and times in, keys out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A PC key as the BIOS gives it: ASCII code, scan code, shift state.
// Extended keys have ascii 0 and their scan code (Up 72, Down 80, Left 75,
// Right 77, Home 71, F1-F10 59-68).  Alt with a letter: ascii 0, the
// letter's scan code, shift bit 8 (Alt).
struct PcKey {
    unsigned char ascii;
    unsigned char scan;
    unsigned char shift;
};

// The key that types an ASCII (or code page 437) character, with the scan
// code of its key on a US keyboard (0 when it has none).
PcKey AsciiKey(unsigned char c);

// The key as line input compares it: one ASCII character, or a zero byte
// followed by the scan code for an extended key.
std::string KeyText(const PcKey& k);

// The decoder's state between reads: an ESC sequence or a UTF-8 character
// not yet complete.  A pending ESC is settled by KeyDecodeTimeout (a lone
// ESC, 27) once KeyDecodeDeadline has passed.
struct KeyDecoder {
    std::string pending;
    int64_t pendingSince = -1;
};
void KeyDecode(KeyDecoder& d, const std::string& bytes, std::vector<PcKey>& out, int64_t nowMs);
void KeyDecodeTimeout(KeyDecoder& d, std::vector<PcKey>& out);
// When the pending bytes must be settled, in the clock of nowMs; -1 none.
int64_t KeyDecodeDeadline(const KeyDecoder& d);
