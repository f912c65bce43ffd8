// The sysop's terminal: raw mode and its restoring, the paint of the screen
// model on it (render.h) and the keyboard buffer its bytes fill through the
// key decoder (keys.h).  Headless when there is no terminal: the model is
// kept, nothing is painted, no key comes.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "term/keys.h"
#include "term/screen.h"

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
bool KeyRead(PcKey& key);        // polls, then takes the oldest key
void KeyPush(const PcKey& key);  // keys a test types
void KeyPushText(const std::string& ascii);
// When a lone ESC must be decided (a sequence may still follow); -1 none.
int64_t KeyboardDeadline();
