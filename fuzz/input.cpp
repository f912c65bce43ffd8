// Line input fed from the fake line (and the sysop's keyboard): the first
// byte picks the longest line and the caller's kind, then come the bytes
// the caller sends and, after a "#part#" line, the sysop's keys.  Lines
// are read until the door ends the call (the caller falls silent and the
// inactivity limit passes on the fake clock).  A line never holds more
// than its limit, nor a byte the input does not take.
#include <string>

#include "fuzz/doorfuzz.h"
#include "lintel/call.h"
#include "lintel/input.h"
#include "lintel/record.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/serial.h"
#include "tests/support/doubles/fake_line.h"

namespace {

// The sysop's keys: ASCII as typed; 0x80 to 0x84 are Up, Down, Left,
// Right and Home; other bytes (and NUL, which would be an extended key)
// are left out, so no hot key starts a shell or a chat.
void PushKeys(const std::string& keys) {
    for (unsigned char c : keys) {
        if (c >= 1 && c < 0x80)
            KeyPush(PcKey{c, 0, 0});
        else if (c >= 0x80 && c <= 0x84)
            KeyPush(PcKey{0, static_cast<unsigned char>("\x48\x50\x4b\x4d\x47"[c - 0x80]), 0});
    }
}

void CheckLine(int16_t maxLen) {
    if (Call.input.InputBuffer == "\x1b" || Call.input.InputBuffer == "-1") return;
    size_t limit = maxLen > 0 ? static_cast<size_t>(maxLen) : kInputLimit;
    if (Call.input.InputBuffer.size() > limit)
        Fault("a line of " + std::to_string(Call.input.InputBuffer.size()) + " bytes past its limit of " +
              std::to_string(limit));
    for (unsigned char c : Call.input.InputBuffer)
        if (c < 31 || c > 127) Fault("a line holds a byte the input does not take", Call.input.InputBuffer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    unsigned char pick = data[0];
    std::vector<std::string> parts = Parts(data + 1, size - 1, 2);
    int16_t maxLen = static_cast<int16_t>(pick % 64) - 4;  // -4 to 59: no limit, or one

    FuzzReset();
    Call.caller.LocalDisplayOn = true;
    Call.caller.BbsName = "The Reel Board";
    Call.caller.DoorStartMinute = MinuteOfDay();
    Call.caller.LogonMinute = MinuteOfDay();
    Call.caller.TimeLeftAtStart = 60;
    Call.caller.InactivityStart = static_cast<float>(SecondsSinceMidnight());
    Call.caller.LocalMode = false;
    Call.caller.BaudText = "9600";
    Call.caller.ComPort = 1;
    Call.caller.AnsiDetected = Call.caller.GraphicsMode = (pick & 0x40) != 0;
    Call.input.EscEndsInput = (pick & 0x80) ? 1 : 0;
    FakeLineFeed(parts[0]);
    PushKeys(parts[1]);

    // Each line takes at least one byte or key, or ends the call.
    for (size_t lines = 0; lines <= size + 1; ++lines) {
        if (EndsProcess([&] { GetInput({.maxLen = maxLen, .fg = 14}); })) return 0;
        CheckLine(maxLen);
    }
    Fault("line input keeps coming back with nothing left to read");
}
