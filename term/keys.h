// PC keys and the key decoder: turns the byte sequences of xterm and the
// Linux console (and UTF-8 characters typed on them) into the keys a PC
// keyboard gives.  Pure: bytes and times in, keys out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A PC key as the BIOS gives it: ASCII code, scan code, shift state.
// Extended keys have ascii 0 and their scan code.  Alt with a letter:
// ascii 0, the letter's scan code, the Alt shift bit.
struct PcKey {
    unsigned char ascii;
    unsigned char scan;
    unsigned char shift;
};

// The scan codes the door decodes, binds or compares.
enum ScanCode : unsigned char {
    ScanBackspace = 14,
    ScanTab = 15,
    ScanEnter = 28,
    ScanX = 45,  // Alt-X: the exit mark
    ScanN = 49,  // Alt-N: the next-caller mark
    ScanSpace = 57,
    ScanF1 = 59,  // F1-F10 run on: 59-68
    ScanF2 = 60,
    ScanF3 = 61,
    ScanF4 = 62,
    ScanF5 = 63,
    ScanF6 = 64,
    ScanF7 = 65,
    ScanF8 = 66,
    ScanF9 = 67,
    ScanF10 = 68,
    ScanHome = 71,
    ScanUp = 72,
    ScanPageUp = 73,
    ScanLeft = 75,
    ScanRight = 77,
    ScanEnd = 79,
    ScanDown = 80,
    ScanPageDown = 81,
    ScanInsert = 82,
    ScanDelete = 83,
    ScanF11 = 133,
    ScanF12 = 134,
};

// Bits of the shift state.
enum ShiftBit : unsigned char {
    ShiftLeftShift = 2,
    ShiftCtrl = 4,
    ShiftAlt = 8,
    ShiftNumLock = 32,
    ShiftCapsLock = 64,
};

// The key that types an ASCII (or code page 437) character, with the scan
// code of its key on a US keyboard (0 when it has none).
PcKey AsciiKey(unsigned char c);

// The key as line input compares it: one ASCII character, or a zero byte
// followed by the scan code for an extended key.
std::string KeyText(const PcKey& k);

// One key as line input takes it, whichever side it came from: a
// character, or a named key.  Other is a key (or byte) line input ignores.
enum class KeyName { Char, Enter, Backspace, Escape, Up, Down, Left, Right, Home, Other };
struct KeyEvent {
    KeyName name = KeyName::Other;
    char ch = 0;                // the character, for KeyName::Char
    bool fromKeyboard = false;  // the local keyboard, not the caller's line
};
// A key of the local keyboard: ASCII 31 to 127 are characters; ENTER,
// Backspace, ESC, the four arrows and Home by name (shift states aside).
KeyEvent KeyEventOf(const PcKey& key);
// A byte from the caller's line: 31 to 126 are characters, CR is ENTER,
// BS and DEL are Backspace (terminals that send DEL for their Backspace
// key: PuTTY's and xterm's default, browser terminals); anything else,
// ESC and line feed included, is ignored.
KeyEvent LineKeyEvent(unsigned char byte);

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
