// Waiting without burning the processor: one poll on the line, the
// keyboard and the signal pipe until something arrives or the deadline
// passes.  Under a clock that passes time itself (the tests') nothing
// blocks: the clock moves to the deadline or to its own next moment.  Also the signals: SIGHUP
// and SIGTERM become a hang-up the door treats like a lost carrier; SIGPIPE
// is ignored.
#pragma once
#include <cstdint>

// WaitNewBytes: the line, but only bytes still to arrive count (those in
// the driver's buffer are being looked at already).
enum : int { WaitLine = 1, WaitKeyboard = 2, WaitBoth = 3, WaitNewBytes = 4 };
// Blocks until one of the sources has input, a hang-up arrives, or the
// deadline (a MonoMillis() value; -1 none) passes; waiting on the
// keyboard, also when a lone ESC must be decided (KeyboardDeadline).  Returns at once when
// input already waits in a buffer or, waiting on the line, when the line
// is known to be gone.  The output gathered for the caller is written and
// the screen painted first.
void WaitForInput(int64_t deadline, int sources = WaitBoth);
// Sleeps until the deadline (a MonoMillis() value), a hang-up signal, or
// the caller's line hanging up or found gone already (then the
// carrier-loss event is raised); bytes arriving on the line do not end it.
void WaitForHangup(int64_t deadline);
// The PC BIOS delays: n units of 18 ticks at 18.2065 Hz (DelayMillis); under
// a clock that passes time itself they move it instead of sleeping.
// Waits n x 18 ticks; 0 returns at once, and so does a pending hang-up
// signal (one arriving meanwhile ends the wait).  The caller's line found
// gone, before or during the wait, ends it with the carrier-loss event
// raised.  No event handler runs.
void Delay(uint16_t n);
// The same, but a key pressed on the local keyboard ends the wait (the key
// stays in the keyboard buffer).
void DelayOrKey(uint16_t n);
// On (--check, which prints and ends at once): Delay and DelayOrKey return
// at once.
void DelaysSkipped(bool on);
// Waits until childFd (a process's pidfd; -1 for none) is readable, or the
// call hangs up: a hang-up signal, or the caller's line gone (then the
// carrier-loss event is raised).  Wakes at least once a second so that the
// caller may simply look again.  True when childFd became readable or the
// second passed; false on a hang-up.  watchLine starts true and is turned
// off when the line keeps reporting an end that is no lost carrier.
bool WaitForChildOrHangup(int childFd, bool& watchLine);
// Installs the signal handlers (once).
void InstallSignals();
// True once after a hang-up signal arrived.
bool TakeHangup();
bool HangupPending();
// The descriptor that becomes readable when a hang-up signal arrives (-1
// before the handlers are installed): a stalled write watches it.
int HangupFd();
// Test hook: pretend the signal came.
void RaiseHangup();
