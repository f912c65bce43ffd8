// The door's clock: the system's local time, or a fake one that tests move.
// Depends on nothing else in the door; the delays that wait on it live in
// the wait module.
#include "platform/clock.h"

#include <time.h>

#include <cstdio>
#include <map>

namespace {

bool fakeOn = false;
int64_t fakeMono = 0;        // fake monotonic milliseconds
int64_t fakeEpochMs = 0;     // fake wall clock, ms since the epoch (as UTC fields)
std::multimap<int64_t, std::function<void()>> fakeActions;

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

}  // namespace

bool LocalFromUtc(const std::string& stamp, ClockTime& local) {
    int y, mo, d, h, mi, se;
    char z = 0;
    if (stamp.size() != 20 ||
        std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &z) != 7 ||
        z != 'Z')
        return false;
    if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60)
        return false;
    int64_t ms =
        ToEpochMs(ClockTime{static_cast<int16_t>(y), static_cast<int16_t>(mo), static_cast<int16_t>(d),
                            static_cast<int16_t>(h), static_cast<int16_t>(mi), static_cast<int16_t>(se), 0});
    if (fakeOn) {
        local = FromEpochMs(ms);
        return true;
    }
    time_t secs = static_cast<time_t>(ms / 1000);
    struct tm tm = {};
    if (localtime_r(&secs, &tm) == nullptr) return false;
    local = ClockTime{static_cast<int16_t>(tm.tm_year + 1900),
                      static_cast<int16_t>(tm.tm_mon + 1),
                      static_cast<int16_t>(tm.tm_mday),
                      static_cast<int16_t>(tm.tm_hour),
                      static_cast<int16_t>(tm.tm_min),
                      static_cast<int16_t>(tm.tm_sec),
                      0};
    return true;
}

ClockTime ClockNow() {
    if (fakeOn) return FromEpochMs(fakeEpochMs);
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm = {};
    localtime_r(&ts.tv_sec, &tm);
    return ClockTime{static_cast<int16_t>(tm.tm_year + 1900), static_cast<int16_t>(tm.tm_mon + 1),
                     static_cast<int16_t>(tm.tm_mday),        static_cast<int16_t>(tm.tm_hour),
                     static_cast<int16_t>(tm.tm_min),         static_cast<int16_t>(tm.tm_sec),
                     static_cast<int32_t>(ts.tv_nsec / 1000)};
}

int16_t MinuteOfDay() {
    ClockTime t = ClockNow();
    return static_cast<int16_t>(t.hour * 60 + t.minute);
}

double SecondsSinceMidnight() {
    ClockTime t = ClockNow();
    return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.micro / 1e6;
}

std::string ClockTimeText() {
    ClockTime t = ClockNow();
    char buf[32];
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string ClockDateText() {
    ClockTime t = ClockNow();
    char buf[32];
    snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month, t.day, t.year);
    return buf;
}

int64_t MonoMillis() {
    if (fakeOn) return fakeMono;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void UseFakeClock(const ClockTime& start) {
    fakeOn = true;
    fakeMono = 1000000;  // far from 0, so "-1 = none" never collides
    fakeEpochMs = ToEpochMs(start);
    fakeActions.clear();
}

void UseRealClock() {
    fakeOn = false;
    fakeActions.clear();
}

bool FakeClockActive() { return fakeOn; }

void FakeClockSet(const ClockTime& t) { fakeEpochMs = ToEpochMs(t); }

void FakeClockAt(int64_t msFromNow, std::function<void()> action) {
    fakeActions.emplace(fakeMono + msFromNow, std::move(action));
}

int64_t FakeClockNextAction() { return fakeActions.empty() ? -1 : fakeActions.begin()->first; }

void FakeClockRunDue() {
    while (!fakeActions.empty() && fakeActions.begin()->first <= fakeMono) {
        auto action = std::move(fakeActions.begin()->second);
        fakeActions.erase(fakeActions.begin());
        action();
    }
}

void FakeClockAdvance(int64_t ms) {
    // Moves in steps so that scheduled actions run at their own moment.
    int64_t target = fakeMono + ms;
    for (;;) {
        int64_t next = FakeClockNextAction();
        int64_t step = (next >= 0 && next < target) ? next : target;
        fakeEpochMs += step - fakeMono;
        fakeMono = step;
        FakeClockRunDue();
        if (fakeMono >= target) break;
    }
}

int64_t DelayMillis(uint16_t n) {
    // n x 18 ticks of the PC's 18.2065 Hz clock.
    return static_cast<int64_t>(n) * 18 * 10000000 / 182065;
}
