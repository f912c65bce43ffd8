// The door's clock: the system's local time and monotonic clock, or the
// clock source a test installs.  Depends on nothing else in the door; the
// delays that wait on it live in the wait module.
#include "os/clock.h"

#include <time.h>

#include <cstdio>

namespace {

// Date, time and microseconds come from one clock reading, so the fraction belongs to the second
// beside it.
ClockTime SystemNow() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm = {};
    localtime_r(&ts.tv_sec, &tm);
    // struct tm counts years from 1900 and months from 0, so 94 and 11 become 1994 and 12.
    return ClockTime{static_cast<int16_t>(tm.tm_year + 1900), static_cast<int16_t>(tm.tm_mon + 1),
                     static_cast<int16_t>(tm.tm_mday),        static_cast<int16_t>(tm.tm_hour),
                     static_cast<int16_t>(tm.tm_min),         static_cast<int16_t>(tm.tm_sec),
                     static_cast<int32_t>(ts.tv_nsec / 1000)};
}

int64_t SystemMonoMillis() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const ClockSource kSystemClock = {SystemNow, SystemMonoMillis, nullptr};
// LocalFromUtc compares this address with kSystemClock's, so any other ClockSource counts as an
// installed clock, even one with the same functions.
const ClockSource* source = &kSystemClock;

ClockTime FromTm(const struct tm& tm) {
    return ClockTime{static_cast<int16_t>(tm.tm_year + 1900),
                     static_cast<int16_t>(tm.tm_mon + 1),
                     static_cast<int16_t>(tm.tm_mday),
                     static_cast<int16_t>(tm.tm_hour),
                     static_cast<int16_t>(tm.tm_min),
                     static_cast<int16_t>(tm.tm_sec),
                     0};
}

}  // namespace

bool LocalFromUtc(const std::string& stamp, ClockTime& local) {
    int y, mo, d, h, mi, se;
    char z = 0;
    // sscanf would ignore text after the seventh field; the length test refuses it.
    if (stamp.size() != 20 ||
        std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &z) != 7 ||
        z != 'Z')
        return false;
    // Second 60 admits a leap second, which timegm carries over: 23:59:60 becomes 00:00:00 of the
    // next day.
    if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60)
        return false;
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // timegm takes the fields as UTC; mktime would apply the local zone to them.
    time_t secs = timegm(&tm);
    // A clock the tests install keeps its local time as UTC.
    struct tm out = {};
    if (source != &kSystemClock ? gmtime_r(&secs, &out) == nullptr : localtime_r(&secs, &out) == nullptr)
        return false;
    // Reached only on success: a refused stamp leaves the caller's value as it was.
    local = FromTm(out);
    return true;
}

void ClockInstall(const ClockSource* installed) { source = installed ? installed : &kSystemClock; }

bool ClockPassesTime() { return source->passTo != nullptr; }

// Does nothing under a clock without passTo, the system's included.
void ClockPassTo(int64_t deadline) {
    if (source->passTo) source->passTo(deadline);
}

ClockTime ClockNow() { return source->now(); }

// Ranges from 0 to 1439; 13:05 gives 785.
int16_t MinuteOfDay() {
    ClockTime t = ClockNow();
    return static_cast<int16_t>(t.hour * 60 + t.minute);
}

// Works from a single ClockNow, so a minute or midnight passing midway cannot mix two times.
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

int64_t MonoMillis() { return source->monoMillis(); }

// Multiplies in 64 bits before dividing, so the fraction is lost only once, at the end: 1 gives
// 988 and 10 gives 9886, not 9880.
int64_t DelayMillis(uint16_t n) {
    // n x 18 ticks of the PC's 18.2065 Hz clock.
    return static_cast<int64_t>(n) * 18 * 10000000 / 182065;
}
