// The one clock of the door: local date and time of day, real or fake,
// and a monotonic millisecond count for deadlines.  Tests install the fake
// clock and move it by hand.  The tick-counted delays that wait on it are
// in platform/wait.h.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct ClockTime {
    int16_t year, month, day;      // 1994, 12, 20
    int16_t hour, minute, second;  // 24-hour
    int32_t micro;                 // 0..999999
};

ClockTime ClockNow();
int16_t MinuteOfDay();              // hours * 60 + minutes
double SecondsSinceMidnight();      // with the fraction
std::string ClockTimeText();        // "hh:mm:ss"
std::string ClockDateText();        // "mm-dd-yyyy"
int64_t MonoMillis();               // monotonic, for deadlines

// A UTC stamp of the form 2026-12-21T06:40:00Z as the clock's local time
// (the fake clock's local time is UTC).  False when it is no such stamp.
bool LocalFromUtc(const std::string& stamp, ClockTime& local);

// Fake clock: time stands still until advanced.  Installing it again resets it.
void UseFakeClock(const ClockTime& start);
void UseRealClock();
bool FakeClockActive();
void FakeClockAdvance(int64_t ms);
void FakeClockSet(const ClockTime& t);

// A test action to run when the fake clock reaches a moment (ms from now):
// feed a key, drop the carrier ...  Runs inside the wait that passes it.
void FakeClockAt(int64_t msFromNow, std::function<void()> action);
// Time of the next scheduled action, or -1.
int64_t FakeClockNextAction();
// Runs every action that is due at the fake clock's present moment.
void FakeClockRunDue();

// Milliseconds that n units of 18 ticks take.
int64_t DelayMillis(uint16_t n);
