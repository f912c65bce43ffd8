// Line input: GetInput reads what the caller (or the sysop for the caller)
// types, with echo and editing, while it watches the carrier, the caller's
// inactivity and its own time limit; the sysop's arrows and Home are served
// here.  Also KeyboardTimeout (with the port reset) and CheckCarrier.
#pragma once
#include <cstdint>
#include <string>

extern std::string InputBuffer;
extern int16_t SkipInputLineEnd;        // one-shot: no line end after ENTER
extern int16_t EscEndsInput;            // 1 during a chat: the sysop's ESC ends input
extern int16_t KeyboardTimeoutSeconds;  // the inactivity limit (240 for Reelhouse)

// The longest line the buffer keeps when maxLen is 0 or less (no maximum):
// further characters are neither echoed nor stored.
constexpr size_t kInputLimit = 1024;

void GetInputRef(int16_t& maxLen, int16_t& seconds, int16_t& fg, int16_t& bg);
void GetInput(int16_t maxLen, int16_t seconds, int16_t fg, int16_t bg);

void KeyboardTimeout(float& lastKey);
[[noreturn]] void CheckCarrier();
// The carrier-loss event's handler: the same as CheckCarrier.
void CarrierLost();
// Clears the buffer and the one-shot flags (start-up, tests).
void ResetInputState();
