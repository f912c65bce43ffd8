// The caller record, the fixed strings, the leading-number rule and the
// time update that keeps the minutes in the door, used and left current.
#include "lintel/record.h"

#include <cmath>
#include <cstdlib>

#include "lintel/call.h"
#include "os/clock.h"

bool PcbFamily() {
    return Call.caller.DropFileKind == DropKind::PcbSys || Call.caller.DropFileKind == DropKind::UsersSys;
}

double LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string num;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) num += text[i++];
    bool point = false, digits = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            num += c;
            digits = true;
        } else if (c == '.' && !point) {
            num += c;
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return 0;
    return std::strtod(num.c_str(), nullptr);
}

namespace {
template <typename T>
T ToNearest(double v, double lo, double hi) {
    if (std::isnan(v)) return 0;
    double r = std::nearbyint(v);  // the default rounding takes a half to the even neighbour
    if (r < lo) r = lo;
    if (r > hi) r = hi;
    return static_cast<T>(r);
}
}  // namespace

int16_t ToInt16(double v) { return ToNearest<int16_t>(v, -32768.0, 32767.0); }
int32_t ToInt32(double v) { return ToNearest<int32_t>(v, -2147483648.0, 2147483647.0); }

void TimeUpdate() {
    int32_t now = MinuteOfDay();
    if (now < Call.caller.DoorStartMinute) now += 1440;
    Call.caller.MinutesInDoor = ToInt16(now - Call.caller.DoorStartMinute);
    int32_t used = now - Call.caller.LogonMinute;
    if (used < 0) used += 1440;
    Call.caller.MinutesUsed = ToInt16(used);
    int32_t left = static_cast<int32_t>(Call.caller.TimeLeftAtStart) - Call.caller.TimeAdjust -
                   Call.caller.MinutesInDoor;
    Call.caller.MinutesLeft = ToInt16(left < 1 ? 0 : left);
}

int16_t ToggleFlag(int16_t v) { return v != -1 ? -1 : 0; }
