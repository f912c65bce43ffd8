// PCBoard records for the tests: the field writers and the PCBOARD.SYS
// record builder.
#include "tests/support/pcboard.h"

#include <cstdint>

void PutAt(std::string& r, size_t off, const std::string& text, size_t width) {
    std::string t = text;
    t.resize(width, ' ');
    r.replace(off, width, t);
}

void PutWordAt(std::string& r, size_t off, int v) {
    r[off] = static_cast<char>(v & 0xff);
    r[off + 1] = static_cast<char>((v >> 8) & 0xff);
}

int WordAt(const std::string& r, size_t off) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(r[off]) |
                                                      (static_cast<unsigned char>(r[off + 1]) << 8)));
}

std::string PcbSysRecord(const PcbSysFields& f, PcbSysFill fill) {
    std::string r(128, ' ');
    if (fill == PcbSysFill::Pattern)
        for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(0x80 + i);
    PutAt(r, 0, f.display, 2);
    PutAt(r, 2, f.printer, 2);
    PutAt(r, 4, f.pageBell, 2);
    PutAt(r, 6, f.callerAlarm, 2);
    PutAt(r, 8, f.sysopNext, 1);
    PutAt(r, 9, f.errorCorrected, 2);
    PutAt(r, 11, f.graphics, 1);
    PutAt(r, 12, f.nodeChat, 1);
    PutAt(r, 13, f.portSpeed, 5);
    PutAt(r, 18, f.connectSpeed, 5);
    PutWordAt(r, 23, f.userRecord);
    PutAt(r, 25, f.firstName, 15);
    PutAt(r, 40, f.password, 12);
    PutWordAt(r, 52, f.logonMinute);
    PutWordAt(r, 54, f.minutesUsed);
    PutAt(r, 56, f.logonTime, 5);
    PutWordAt(r, 61, f.timeAllowed);
    PutWordAt(r, 63, f.downloadK);
    PutAt(r, 84, f.userName, 25);
    PutWordAt(r, 109, f.timeLeft);
    r[111] = static_cast<char>(f.node);
    PutAt(r, 125, f.comPort, 1);
    return r;
}
