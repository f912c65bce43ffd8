// The drop-file layouts the reader (dropread.cpp) and the writer (dropwrite.cpp)
// share, so the two cannot drift apart: the line rules of the text formats,
// the speed codes of CALLINFO.BBS, the sizes and fields of the PCBOARD.SYS
// record, the PCBoard user record and the USERS.SYS record, and the
// little-endian 16-bit and 32-bit access to those records.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "lintel/record.h"

// A caller-record field a rule names: text, 16-bit, 32-bit or a flag.
using TextField = std::string CallerRecord::*;
using SmallField = int16_t CallerRecord::*;
using FlagField = bool CallerRecord::*;
using LargeField = int32_t CallerRecord::*;

// One line of a text format: its number (1-based), what the line holds
// (Kind: the reader's or the writer's list), the caller-record field it
// goes to or comes from, or a conversion of its own (Special).
template <class Kind, class Special>
struct DropLineRule {
    int16_t line;
    Kind kind;
    TextField text = nullptr;
    SmallField small = nullptr;
    LargeField large = nullptr;
    Special special = nullptr;
    bool numeric = false;  // when read, the line must hold a number
};

// The lines of a text drop file end in CR LF when written.
constexpr char kDropLineEnd[] = "\r\n";

// ---------------------------------------------------------------- speed codes

// CALLINFO.BBS writes the caller's speed as a one-digit code.
struct SpeedCode {
    const char* code;
    const char* speed;
};
inline constexpr SpeedCode kSpeedCodes[] = {{"0", "2400"}, {"1", "300"},   {"2", "1200"},
                                            {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"}};

// The speed a code stands for; nullptr when it is no code.
inline const char* SpeedOfCode(const std::string& code) {
    for (const SpeedCode& s : kSpeedCodes)
        if (code == s.code) return s.speed;
    return nullptr;
}
// The code of a speed; nullptr when the speed has none.
inline const char* CodeOfSpeed(const std::string& speed) {
    for (const SpeedCode& s : kSpeedCodes)
        if (speed == s.speed) return s.code;
    return nullptr;
}

// ---------------------------------------------------------------- fixed records

// A field of a fixed-layout record: its offset from the record's start
// and its width in bytes.
struct RecordField {
    int16_t offset;
    int16_t width;
};

// PCBOARD.SYS, record 1.
constexpr size_t kPcbSysSize = 128;
constexpr RecordField PcbSysDisplay{0, 2};  // flags: "-1" on, " 0" off
constexpr RecordField PcbSysPrinter{2, 2};
constexpr RecordField PcbSysPageBell{4, 2};
constexpr RecordField PcbSysCallerAlarm{6, 2};
constexpr RecordField PcbSysSysopNext{8, 1};
constexpr RecordField PcbSysErrorCorrected{9, 2};
constexpr RecordField PcbSysGraphics{11, 1};  // "Y" or "N"
constexpr RecordField PcbSysNodeChat{12, 1};
constexpr RecordField PcbSysPortSpeed{13, 5};
constexpr RecordField PcbSysConnectSpeed{18, 5};  // blank: the door ends at once
constexpr RecordField PcbSysUserRecord{23, 2};
constexpr RecordField PcbSysFirstName{25, 15};
constexpr RecordField PcbSysPassword{40, 12};
constexpr RecordField PcbSysLogonMinute{52, 2};
constexpr RecordField PcbSysMinutesUsed{54, 2};
constexpr RecordField PcbSysLogonTime{56, 5};
constexpr RecordField PcbSysTimeAllowed{61, 2};
constexpr RecordField PcbSysDownloadK{63, 2};  // kilobytes
constexpr RecordField PcbSysUserName{84, 25};
constexpr RecordField PcbSysTimeLeft{109, 2};
constexpr RecordField PcbSysNode{111, 1};     // byte
constexpr RecordField PcbSysComPort{125, 1};  // a digit

// The PCBoard user file: records of 400 bytes, read only.
constexpr size_t kPcbUserSize = 400;
constexpr RecordField PcbUserCity{25, 24};
constexpr RecordField PcbUserDataPhone{61, 13};
constexpr RecordField PcbUserHomePhone{74, 13};
constexpr RecordField PcbUserLastDate{87, 6};  // YYMMDD
constexpr RecordField PcbUserExpert{98, 1};
constexpr RecordField PcbUserProtocol{99, 1};
constexpr RecordField PcbUserSecurity{107, 1};  // byte
constexpr RecordField PcbUserTimesOn{108, 2};
constexpr RecordField PcbUserPageLength{110, 1};  // byte
constexpr RecordField PcbUserUploads{111, 2};
constexpr RecordField PcbUserDownloads{113, 2};
constexpr RecordField PcbUserComment{123, 30};
constexpr RecordField PcbUserElapsed{183, 2};
constexpr RecordField PcbUserExpiration{185, 6};

// USERS.SYS, record 1 (the first 258 bytes).
constexpr size_t kUsersSysSize = 258;
constexpr RecordField UsersSysMarker{39, 1};  // written as the byte 1
constexpr RecordField UsersSysUserName{40, 26};
constexpr RecordField UsersSysCity{66, 25};
constexpr RecordField UsersSysPassword{91, 13};
constexpr RecordField UsersSysDataPhone{104, 14};
constexpr RecordField UsersSysHomePhone{118, 14};
constexpr RecordField UsersSysExpert{140, 1};  // byte: 1 for expert
constexpr RecordField UsersSysProtocol{141, 1};
constexpr RecordField UsersSysSecurity{145, 2};
constexpr RecordField UsersSysTimesOn{147, 2};
constexpr RecordField UsersSysPageLength{149, 1};  // byte
constexpr RecordField UsersSysUploads{150, 2};
constexpr RecordField UsersSysDownloads{152, 2};
constexpr RecordField UsersSysComment{158, 31};
constexpr RecordField UsersSysElapsed{220, 2};
// Read as 16 bits, written back widened to 32.
constexpr RecordField UsersSysWidenedA{250, 4};
constexpr RecordField UsersSysWidenedB{254, 4};

static_assert(std::tuple_size_v<decltype(CallerRecord::PcbSysRecord)> == kPcbSysSize);
static_assert(std::tuple_size_v<decltype(CallerRecord::UsersSysRecord)> == kUsersSysSize);

// Little-endian two's-complement values in a record.
inline int16_t Get16(const unsigned char* r, size_t off) {
    return static_cast<int16_t>(static_cast<uint16_t>(r[off] | (r[off + 1] << 8)));
}
inline void Put16(unsigned char* r, size_t off, int32_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    r[off] = static_cast<unsigned char>(u & 0xff);
    r[off + 1] = static_cast<unsigned char>(u >> 8);
}
inline void Put32(unsigned char* r, size_t off, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (size_t i = 0; i < 4; ++i) r[off + i] = static_cast<unsigned char>((u >> (8 * i)) & 0xff);
}

// A two-character flag: "-1" on, " 0" off; on only when it reads "-1".
inline bool GetFlag(const unsigned char* r, size_t off) { return r[off] == '-' && r[off + 1] == '1'; }
inline void PutFlag(unsigned char* r, size_t off, bool on) {
    r[off] = on ? '-' : ' ';
    r[off + 1] = on ? '1' : '0';
}
