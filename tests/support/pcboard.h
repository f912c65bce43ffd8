// PCBoard records for the tests: text and 16-bit fields put at their
// offsets, and one PCBOARD.SYS record built from its fields.  The offsets
// are written out here, not taken from the door, so a wrong one in the door
// shows.
#pragma once
#include <cstddef>
#include <string>

// text blank-padded (or cut) to width at off.
void PutAt(std::string& r, size_t off, const std::string& text, size_t width);
// v as a 16-bit little-endian word at off.
void PutWordAt(std::string& r, size_t off, int v);
// The signed 16-bit little-endian word at off.
int WordAt(const std::string& r, size_t off);

// The fields of a PCBOARD.SYS record, as the record holds them.
struct PcbSysFields {
    std::string display = "-1", printer = " 0", pageBell = " 0", callerAlarm = " 0";
    std::string sysopNext = " ", errorCorrected = " 0", graphics = "N", nodeChat = " ";
    std::string portSpeed, connectSpeed;
    int userRecord = 1;
    std::string firstName, password;
    int logonMinute = 0, minutesUsed = 0;
    std::string logonTime;
    int timeAllowed = 0, downloadK = 0;
    std::string userName;
    int timeLeft = 0;
    unsigned char node = 1;
    std::string comPort = "1";
};

// How the bytes no field covers are filled.
enum class PcbSysFill {
    Blanks,
    Pattern,  // 0x80 + offset, so a test can see them come back as they were
};

// The 128-byte record.
std::string PcbSysRecord(const PcbSysFields& f, PcbSysFill fill);
