// Line input: GetInput reads what the caller (or the sysop for the caller)
// types, with echo and editing, while it watches the carrier, the caller's
// inactivity and its own time limit; the sysop's arrows and Home are served
// here.  Also KeyboardTimeout (with the port reset) and CheckCarrier.
#pragma once
#include <cstdint>
#include <string>

// The input routines' state.
struct InputState {
    std::string InputBuffer;
    int16_t SkipInputLineEnd = 0;          // one-shot: no line end after ENTER
    int16_t EscEndsInput = 0;              // 1 during a chat: the sysop's ESC ends input
    int16_t KeyboardTimeoutSeconds = 240;  // the inactivity limit (240 for Reelhouse)
};
extern InputState Input;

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
