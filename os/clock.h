// The one clock of the door: local date and time of day and a monotonic
// millisecond count for deadlines, read from the system or from a clock
// the tests install.  The tick-counted delays that wait on it are in
// os/wait.h.
#pragma once
#include <cstdint>
#include <string>

struct ClockTime {
    int16_t year, month, day;      // 1994, 12, 20
    int16_t hour, minute, second;  // 24-hour
    int32_t micro;                 // 0..999999
};

ClockTime ClockNow();
int16_t MinuteOfDay();          // hours * 60 + minutes
double SecondsSinceMidnight();  // with the fraction
std::string ClockTimeText();    // "hh:mm:ss"
std::string ClockDateText();    // "mm-dd-yyyy"
int64_t MonoMillis();           // monotonic, for deadlines

// A UTC stamp of the form 2026-12-21T06:40:00Z as the clock's local time
// (an installed test clock's local time is UTC).  False when it is no such
// stamp.
bool LocalFromUtc(const std::string& stamp, ClockTime& local);

// Where the door's time comes from: the system's clocks by default, or a
// clock the tests install, which passes time itself instead of letting
// the door wait.
struct ClockSource {
    ClockTime (*now)();       // local date and time of day
    int64_t (*monoMillis)();  // monotonic milliseconds
    // Moves time on to the deadline (a monoMillis value; -1 none) or the
    // clock's own next moment, whichever comes first, in place of a wait.
    // Null for a clock that only reads the time: the door waits in poll.
    void (*passTo)(int64_t deadline);
};
// Installs source (kept by pointer; null puts the system's clocks back).
void ClockInstall(const ClockSource* source);
// True when the installed clock passes time itself (has a passTo); the
// door then calls ClockPassTo where it would wait in earnest.
bool ClockPassesTime();
void ClockPassTo(int64_t deadline);

// Milliseconds that n units of 18 ticks take.
int64_t DelayMillis(uint16_t n);
