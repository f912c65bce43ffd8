// The caller record: the one process-wide record of the caller and the call
// (identity, connection, time budget, console flags, configuration), the
// values a drop file carries only to be handed back, the fixed strings,
// the leading-number rule and the time update.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "term/keys.h"

enum class DropKind : int16_t {
    None,
    PcbSys,
    UsersSys,
    DoorSys,
    CallInfo,
    ChainTxt,
    Dorinfo,
    SfDoors,
    Door32
};

// A drop-file line the door does not use but writes back.
struct RetainedLine {
    std::string text;   // the line as read (retained)
    double number = 0;  // its number (retained number / retained real)
};

struct CallerRecord {
    // Identity of the caller
    std::string UserName, FirstName, LastName, UserAlias, City;
    std::string HomePhone, DataPhone;
    std::string Password;  // only ever written back to the drop file
    int16_t UserRecordNumber = 0;
    int32_t SecurityLevel = 0;
    int16_t TimesOn = 0;
    std::string LastDateOn;
    int16_t Uploads = 0, Downloads = 0, PageLength = 0;
    std::string ExpertMode, DefaultProtocol, UserComment, ExpirationDate;
    int16_t NodeNumber = 0;

    // Connection and terminal
    int16_t ComPort = 0, ComIrq = 0;
    std::string BaudText, PortSpeedText;
    bool LocalMode = false;      // the caller sits at the console
    int16_t ErrorCorrected = 0;  // as the drop file gives it: -1 (CALLINFO.BBS) or 1 on, 0 off
    bool GraphicsMode = false;
    std::string GraphicsText;
    bool AnsiDetected = false;

    // Time budget
    int16_t TimeLeftAtStart = 0, TimeAdjust = 0, DoorStartMinute = 0;
    int16_t MinutesInDoor = 0, MinutesLeft = 0, MinutesUsed = 0;
    int16_t LogonMinute = 0;
    std::string LogonTimeText;
    int32_t LogonSeconds = 0;
    int16_t TimeAllowed = 0, ElapsedTimeOn = 0;
    float InactivityStart = 0;

    // Console flags
    bool LocalDisplayOn = false;
    // -1 on, 0 off, as PCBOARD.SYS and DOOR.SYS carry them; the sysop's
    // toggle (ToggleFlag) turns any value but -1 on.
    int16_t PrinterOn = 0, PageBell = 0, CallerAlarm = 0;
    std::string SysopNextFlag, NodeChatStatus;

    // Configuration and identity of the door
    std::string DropFilePath, BbsName, SysopFirstName, SysopLastName, SysopName;
    std::string ProductName, VersionText;
    DropKind DropFileKind = DropKind::None;

    // Values kept only to be written back (drop-file reader and writer)
    std::map<int16_t, RetainedLine> RetainedLines;
    std::array<unsigned char, 128> PcbSysRecord{};
    std::array<unsigned char, 258> UsersSysRecord{};
    int16_t ChainSysopFlag = 0;
    std::string ChainSysopName;
    std::string UsersFilePath;
    // PCBOARD.SYS download allowance, held in bytes (kilobytes x 1024).
    double PcbDownloadBytes = 0;
    // The lines of a text drop file past those its format defines, as
    // read; written back after the door's own lines.
    std::vector<std::string> ExtraLines;

    // DOOR32.SYS: the comm type (0 local, 1 serial, 2 telnet) and the
    // handle it names (HandleGiven false when the handle line holds no
    // number); the file's bytes as read and where line 9 stands in them,
    // the one line written back.
    int16_t Door32CommType = 0;
    int32_t Door32Handle = -1;
    bool Door32HandleGiven = false;
    std::string Door32Bytes;
    size_t Door32MinutesAt = 0, Door32MinutesLength = 0;
};

// Fixed strings: the line end, the escape, the normal colours, the
// clearing sequence and the extended codes of the arrow keys.
inline const std::string CrLf = "\r\n";
inline const std::string EscChar = "\x1b";
inline const std::string AnsiNormal = EscChar + "[1;37;40m";
inline const std::string AnsiClearScreen = AnsiNormal + EscChar + "[2J";
inline const std::string KeyUp{'\0', static_cast<char>(ScanUp)};
inline const std::string KeyDown{'\0', static_cast<char>(ScanDown)};
inline const std::string KeyLeft{'\0', static_cast<char>(ScanLeft)};
inline const std::string KeyRight{'\0', static_cast<char>(ScanRight)};

// PcbSys or UsersSys.
bool PcbFamily();

// The leading-number rule: leading blanks skipped, an optional sign and
// the longest run of digits with at most one point; 0 without a number.
double LeadingNumber(const std::string& text);
// Nearest integer, a half to the even neighbour, clamped to the field's
// range (never wrapped).
int16_t ToInt16(double v);
int32_t ToInt32(double v);

// The time update: MinutesInDoor, MinutesUsed, MinutesLeft from the clock.
void TimeUpdate();

// The flag toggle rule: -1 when the old value is not -1, else 0.
int16_t ToggleFlag(int16_t v);
// A flag in the -1 / 0 form of the drop files and the --check listing.
constexpr int16_t DosFlag(bool on) { return on ? -1 : 0; }
