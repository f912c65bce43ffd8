// The tests' clock: a monotonic count and a wall clock (as UTC fields)
// that move only when a test or a wait moves them, with the actions
// scheduled along the way.
#include "tests/support/doubles/fake_clock.h"

#include <time.h>

#include <map>
#include <stdexcept>
#include <utility>

namespace {

struct FakeClock {
    bool on = false;
    int64_t mono = 0;     // monotonic milliseconds
    int64_t epochMs = 0;  // wall clock, ms since the epoch (as UTC fields)
    std::multimap<int64_t, std::function<void()>> actions;
};
FakeClock C;

int64_t ToEpochMs(const ClockTime& t) {
    struct tm tm = {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<int64_t>(timegm(&tm)) * 1000 + t.micro / 1000;
}

ClockTime FromEpochMs(int64_t ms) {
    time_t secs = static_cast<time_t>(ms / 1000);
    struct tm tm = {};
    gmtime_r(&secs, &tm);
    return ClockTime{static_cast<int16_t>(tm.tm_year + 1900), static_cast<int16_t>(tm.tm_mon + 1),
                     static_cast<int16_t>(tm.tm_mday),        static_cast<int16_t>(tm.tm_hour),
                     static_cast<int16_t>(tm.tm_min),         static_cast<int16_t>(tm.tm_sec),
                     static_cast<int32_t>((ms % 1000) * 1000)};
}

ClockTime Now() { return FromEpochMs(C.epochMs); }
int64_t Mono() { return C.mono; }

// A wait passes time to its deadline or the next test action, whichever
// comes first; a wait with neither would never end.
void PassTo(int64_t deadline) {
    int64_t next = FakeClockNextAction();
    int64_t target = deadline;
    if (next >= 0 && (target < 0 || next < target)) target = next;
    if (target < 0) throw std::runtime_error("the door would wait for ever under the fake clock");
    if (target > C.mono)
        FakeClockAdvance(target - C.mono);
    else
        FakeClockRunDue();
}

const ClockSource kFakeClock = {Now, Mono, PassTo};

}  // namespace

void UseFakeClock(const ClockTime& start) {
    C.on = true;
    C.mono = 1000000;  // far from 0, so "-1 = none" never collides
    C.epochMs = ToEpochMs(start);
    C.actions.clear();
    ClockInstall(&kFakeClock);
}

void UseRealClock() {
    C.on = false;
    C.actions.clear();
    ClockInstall(nullptr);
}

bool FakeClockActive() { return C.on; }

void FakeClockSet(const ClockTime& t) { C.epochMs = ToEpochMs(t); }

void FakeClockAt(int64_t msFromNow, std::function<void()> action) {
    C.actions.emplace(C.mono + msFromNow, std::move(action));
}

int64_t FakeClockNextAction() { return C.actions.empty() ? -1 : C.actions.begin()->first; }

void FakeClockRunDue() {
    while (!C.actions.empty() && C.actions.begin()->first <= C.mono) {
        auto action = std::move(C.actions.begin()->second);
        C.actions.erase(C.actions.begin());
        action();
    }
}

void FakeClockAdvance(int64_t ms) {
    // Moves in steps so that scheduled actions run at their own moment.
    int64_t target = C.mono + ms;
    for (;;) {
        int64_t next = FakeClockNextAction();
        int64_t step = (next >= 0 && next < target) ? next : target;
        C.epochMs += step - C.mono;
        C.mono = step;
        FakeClockRunDue();
        if (C.mono >= target) break;
    }
}
