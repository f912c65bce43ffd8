// The sysop's terminal: the renderer that paints the screen model on it and
// the keyboard that turns its byte sequences into PC keys.  Headless when
// there is no terminal: the model is kept, nothing is painted, no key comes.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include "platform/screen.h"

// A PC key as the BIOS gives it: ASCII code, scan code, shift state.
// Extended keys have ascii 0 and their scan code (Up 72, Down 80, Left 75,
// Right 77, Home 71, F1-F10 59-68).  Alt with a letter: ascii 0, the
// letter's scan code, shift bit 8 (Alt).
struct PcKey {
    unsigned char ascii;
    unsigned char scan;
    unsigned char shift;
};

// The key as line input compares it: one ASCII character, or a zero byte
// followed by the scan code for an extended key.
std::string KeyText(const PcKey& k);

// Opens the local console on a terminal: the controlling terminal when
// device is empty.  Puts it in raw mode (restored at every ending, signals
// included).  False, and headless, when it is not a terminal.
bool ConsoleOpen(const std::string& device);
void ConsoleHeadless();
bool ConsoleAttached();
int ConsoleFd();  // -1 when headless or handed back (suspended, restored)
// Paints the cells that changed since the last paint.
void ConsoleFlush();
// The next flush paints everything.
void ConsoleRepaint();
// Hands the terminal back in its normal mode (for the shell) and takes it back.
void ConsoleSuspend();
void ConsoleResume();
// Restores the terminal's own mode; safe to call more than once.
void ConsoleRestore();
// The same for a signal handler: async-signal-safe (a write and tcsetattr
// on saved values), for handlers that end the process without EndProcess.
void ConsoleRestoreFromSignal();

// The keyboard buffer.  KeyboardPoll reads what the terminal has sent,
// without waiting, and decodes it into keys.
void KeyboardPoll();
std::deque<PcKey>& KeyQueue();
bool KeyRead(PcKey& key);           // polls, then takes the oldest key
void KeyPush(const PcKey& key);     // the fake keyboard of tests
void KeyPushText(const std::string& ascii);
// When a lone ESC must be decided (a sequence may still follow); -1 none.
int64_t KeyboardDeadline();

// The decoder on its own, for tests: bytes in, keys out.  A pending ESC is
// settled by KeyDecodeTimeout (a lone ESC, 27).
struct KeyDecoder {
    std::string pending;
    int64_t pendingSince = -1;
};
void KeyDecode(KeyDecoder& d, const std::string& bytes, std::vector<PcKey>& out, int64_t nowMs);
void KeyDecodeTimeout(KeyDecoder& d, std::vector<PcKey>& out);

// The renderer on its own, for tests.
std::string Cp437ToUtf8(unsigned char c);
// Terminal bytes that bring a terminal showing prev up to now (all cells
// when prev is null), for a terminal of rows x cols (only what fits drawn).
std::string RenderDiff(const ScreenModel* prev, const ScreenModel& now, int rows, int cols);
