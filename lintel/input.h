// Line input: GetInput reads what the caller (or the sysop for the caller)
// types, with echo and editing, while it watches the carrier, the caller's
// inactivity and its own time limit; the sysop's arrows and Home are served
// here.  Also KeyboardTimeout (with the port reset) and CheckCarrier.
#pragma once
#include <cstdint>
#include <string>

#include "term/colors.h"

// The input routines' state.
struct InputState {
    std::string InputBuffer;
    int16_t EscEndsInput = 0;              // 1 during a chat: the sysop's ESC ends input
    int16_t KeyboardTimeoutSeconds = 240;  // the inactivity limit (240 for Reelhouse)
};

// The longest line the buffer keeps when maxLen is 0 or less (no maximum):
// further characters are neither echoed nor stored.
constexpr size_t kInputLimit = 1024;

// How GetInput reads one line; name only what differs from the defaults:
// GetInput({.maxLen = 5, .fg = Color::Red}).
struct InputOptions {
    int maxLen = 0;             // > 0: the input ends once the buffer holds this many
    int seconds = 0;            // not 0: after more than |seconds| the buffer is "-1"
    int16_t fg = Color::White;  // the echo's colours
    int16_t bg = Color::Black;
    // An ending by ENTER or by the maximum writes no line end (the pause
    // prompts, which draw over their own line).
    bool skipLineEnd = false;
};

void GetInput(const InputOptions& options = {});

void KeyboardTimeout(float& lastKey);
[[noreturn]] void CheckCarrier();
// The carrier-loss event's handler: the same as CheckCarrier.
void CarrierLost();
