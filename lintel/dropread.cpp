// The drop-file reader: one table of line rules per text format,
// one table of field rules per fixed-layout record, and the failure
// handling (short-file messages, the silent end, errors to ErrorMessage).
#include "lintel/dropread.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "lintel/dropfile.h"
#include "lintel/errors.h"
#include "lintel/trimcase.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/process.h"
#include "os/report.h"
#include "os/wait.h"
#include "term/colors.h"
#include "term/doserror.h"
#include "term/screen.h"

namespace {

// The read under way.
struct ReadState {
    // The location number of the file being read; errors are reported with it.
    int16_t at = 0;
    // The drop file as it was found on disk: the name read and written back.
    std::string path;
    // The lines of the drop file just read that look out of place, for
    // --check; the door reads them by its rules all the same.
    std::vector<std::pair<int16_t, std::string>> warnings;
    // The format's name in warnings, and the file's name as its refusals
    // say it (the format's, or PCBOARD.DAT's).
    const char* name = "";
    const char* form = "";
};
ReadState Reading;

void ReadingAt(int16_t location) {
    Reading.at = location;
    SetErrorLocation(location);
}

// ---------------------------------------------------------------- text helpers

// BASIC's LEFT$, MID$ (1-based) and RIGHT$: never past either end.
std::string Left(const std::string& s, size_t n) { return s.substr(0, std::min(n, s.size())); }
std::string Mid(const std::string& s, size_t from, size_t n) {
    return from - 1 >= s.size() ? "" : s.substr(from - 1, n);
}
std::string Right(const std::string& s, size_t n) { return s.size() <= n ? s : s.substr(s.size() - n); }

double Number(const std::string& s) {
    double v = LeadingNumber(s);
    if (std::isnan(v)) return 0;
    if (v > DBL_MAX) return DBL_MAX;
    if (v < -DBL_MAX) return -DBL_MAX;
    return v == 0 ? 0 : v;  // no negative zero
}

// True when the line gives a number by the leading-number rule: after
// the blanks, an optional sign, then a digit (or a point and a digit).
bool HoldsNumber(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i < s.size() && s[i] == '.') ++i;
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// A date as BBS programs write one: MM/DD/YY or MM-DD-YY, the year in two
// digits or four.
bool IsDateText(const std::string& s) {
    if (s.size() != 8 && s.size() != 10) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool separator = i == 2 || i == 5;
        if (separator ? (s[i] != '/' && s[i] != '-') : (s[i] < '0' || s[i] > '9')) return false;
    }
    return s[2] == s[5];
}

// ---------------------------------------------------------------- warnings

void Warn(int16_t line, const std::string& what) {
    std::string where = std::string(Reading.name) + " line " + std::to_string(line);
    Reading.warnings.emplace_back(line, "Warning: " + where + " " + what);
}

// A line's text in a warning, control bytes as \xNN, at most 40 bytes.
std::string Quoted(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (size_t i = 0; i < s.size() && i < 40; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 32 || c == 127) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + (s.size() > 40 ? "...\"" : "\"");
}

std::string TwoDigits(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v % 100);
    return b;
}

std::string NowHhMm() {
    ClockTime t = ClockNow();
    return TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
}

// ---------------------------------------------------------------- text lines

// The drop file's bytes, read line by line: a line ends at CR (an LF after
// it is skipped) or at LF alone; a last line without an end counts; an
// end-of-file mark (26) ends the file, as DOS text files may carry one.
struct LineSource {
    std::string data;
    size_t pos = 0;
};

bool Ended(const LineSource& s) { return s.pos >= s.data.size(); }

bool NextLine(LineSource& s, std::string& line) {
    if (Ended(s)) return false;
    size_t i = s.pos;
    while (i < s.data.size() && s.data[i] != '\r' && s.data[i] != '\n') ++i;
    line.assign(s.data, s.pos, i - s.pos);
    if (i < s.data.size()) i += (s.data[i] == '\r' && i + 1 < s.data.size() && s.data[i + 1] == '\n') ? 2 : 1;
    s.pos = i;
    return true;
}

// A file the BBS wrote, read whole: a regular file of a size a BBS writes.
std::string ReadHostFile(const std::string& path, int64_t limit = kLargestHostFile) {
    return ReadWholeFile(path, limit);
}

LineSource OpenLines(const std::string& path, size_t* fileSize = nullptr) {
    LineSource s;
    s.data = ReadHostFile(path);
    if (fileSize) *fileSize = s.data.size();
    size_t eof = s.data.find('\x1a');
    if (eof != std::string::npos) s.data.resize(eof);
    return s;
}

// The lines read so far, by number (index 0 unused), and whether the file
// had ended right after each.
struct Lines {
    std::vector<std::string> text{""};
    std::vector<bool> endedAfter{false};
    int16_t count() const { return static_cast<int16_t>(text.size() - 1); }
};

// A text file that ends before the lines its format must hold, in words.
[[noreturn]] void TooFewLines(int16_t count, const std::string& form) {
    RaiseError(DosError::InputPastEnd, std::string(Reading.form) + " has " + std::to_string(count) +
                                           (count == 1 ? " line" : " lines") + "; the door reads " + form);
}
std::string LineForm(int16_t lines) { return "the " + std::to_string(lines) + "-line form"; }

// Reads lines first..last; a missing one is DosError::InputPastEnd.
void ReadRequired(LineSource& s, Lines& l, int16_t last, const std::string& form = "") {
    std::string line;
    while (l.count() < last) {
        if (!NextLine(s, line)) TooFewLines(l.count(), form.empty() ? LineForm(last) : form);
        l.text.push_back(line);
        l.endedAfter.push_back(Ended(s));
    }
}

// Reads lines up to last while the file has not ended.
void ReadOptional(LineSource& s, Lines& l, int16_t last) {
    std::string line;
    while (l.count() < last && NextLine(s, line)) {
        l.text.push_back(line);
        l.endedAfter.push_back(Ended(s));
    }
}

// ---------------------------------------------------------------- line rules

enum class Kind : uint8_t {
    Text,      // text field = the line as read
    Trimmed,   // text field = the line trimmed
    Num,       // integer field = the line's number, nearest, clamped
    Keep,      // retained text
    KeepNum,   // retained number (rounded; beyond 32 bits written back as read)
    KeepReal,  // retained real
    Special,   // a conversion of its own
};

using LineRule = DropLineRule<Kind, void (*)(CallerRecord&, const Lines&, int16_t)>;

LineRule Txt(int16_t n, TextField f) { return {n, Kind::Text, f}; }
LineRule Trm(int16_t n, TextField f) { return {n, Kind::Trimmed, f}; }
LineRule Num(int16_t n, SmallField f) { return {n, Kind::Num, nullptr, f, nullptr, nullptr, true}; }
LineRule Num(int16_t n, LargeField f) { return {n, Kind::Num, nullptr, nullptr, f, nullptr, true}; }
LineRule Keep(int16_t n) { return {n, Kind::Keep}; }
LineRule KeepNum(int16_t n) { return {n, Kind::KeepNum, nullptr, nullptr, nullptr, nullptr, true}; }
LineRule KeepReal(int16_t n) { return {n, Kind::KeepReal, nullptr, nullptr, nullptr, nullptr, true}; }
LineRule Fn(int16_t n, void (*f)(CallerRecord&, const Lines&, int16_t), bool numeric = false) {
    return {n, Kind::Special, nullptr, nullptr, nullptr, f, numeric};
}

// Notes the lines that look out of place: a control byte anywhere (its
// code only: the line may be the password), a number line with text but
// no number.  Nothing is refused: the line is read by its rule.
void WarnLines(const Lines& l, const std::vector<LineRule>& rules) {
    for (int16_t n = 1; n <= l.count(); ++n)
        for (unsigned char c : l.text[n])
            if (c < 32 || c == 127) {
                Warn(n, "holds the control byte " + std::to_string(c) + " (kept as read)");
                break;
            }
    std::vector<bool> warned(static_cast<size_t>(l.count()) + 1, false);
    for (const LineRule& r : rules) {
        if (!r.numeric || r.line > l.count() || warned[static_cast<size_t>(r.line)]) continue;
        const std::string& t = l.text[r.line];
        if (Trim(t).empty() || HoldsNumber(t)) continue;
        Warn(r.line, "should hold a number but holds " + Quoted(t) + " (read as 0)");
        warned[static_cast<size_t>(r.line)] = true;
    }
}

void ApplyLines(CallerRecord& c, const Lines& l, const std::vector<LineRule>& rules) {
    for (const LineRule& r : rules) {
        if (r.line > l.count()) continue;  // an optional line the file did not have
        const std::string& s = l.text[r.line];
        switch (r.kind) {
            case Kind::Text: c.*r.text = s; break;
            case Kind::Trimmed: c.*r.text = Trim(s); break;
            case Kind::Num:
                if (r.small)
                    c.*r.small = ToInt16(Number(s));
                else
                    c.*r.large = ToInt32(Number(s));
                break;
            case Kind::Keep: c.RetainedLines[r.line].text = s; break;
            // Held unclamped: a number beyond 32 bits (Synchronet's unsigned -1)
            // is written back as read rather than as a different number.
            case Kind::KeepNum: c.RetainedLines[r.line] = {s, std::nearbyint(Number(s))}; break;
            case Kind::KeepReal: c.RetainedLines[r.line] = {s, Number(s)}; break;
            case Kind::Special: r.special(c, l, r.line); break;
        }
    }
}

// ---------------------------------------------------------------- conversions

void SetLocal(CallerRecord& c, int16_t port) {
    c.ComPort = port;
    c.BaudText = "LOCAL";
}

int16_t MinuteOfText(const std::string& t) { return ToInt16(Number(Left(t, 2)) * 60 + Number(Right(t, 2))); }

// One text looked up in a small table; returns nullptr when not found.
struct PortName {
    const char* text;
    int16_t port;
};
template <size_t N>
bool PortOf(const PortName (&table)[N], const std::string& text, int16_t& port) {
    for (const PortName& p : table)
        if (text == p.text) {
            port = p.port;
            return true;
        }
    return false;
}

// The port names of the text formats, with or without a colon (BBS
// programs in the field write "COM2:" in DORINFOx.DEF and "COM1" in
// DOOR.SYS), COM1 to COM9: a port past COM4 is a call on the device
// --com names for it.
const PortName kComPorts[] = {{"COM1", 1},  {"COM1:", 1}, {"COM2", 2},  {"COM2:", 2}, {"COM3", 3},
                              {"COM3:", 3}, {"COM4", 4},  {"COM4:", 4}, {"COM5", 5},  {"COM5:", 5},
                              {"COM6", 6},  {"COM6:", 6}, {"COM7", 7},  {"COM7:", 7}, {"COM8", 8},
                              {"COM8:", 8}, {"COM9", 9},  {"COM9:", 9}};
// CALLINFO.BBS line 29 may be the bare digit.
const PortName kPortDigits[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5},
                                {"6", 6}, {"7", 7}, {"8", 8}, {"9", 9}};

// CALLINFO.BBS
void CallInfoSpeed(CallerRecord& c, const Lines& l, int16_t n) {
    const char* s = SpeedOfCode(l.text[n]);
    c.BaudText = s ? s : l.text[n];
}
void CallInfoGraphics(CallerRecord& c, const Lines& l, int16_t n) {
    c.GraphicsText = l.text[n];
    c.GraphicsMode = Trim(l.text[n]) == "COLOR";
}
void CallInfoLogon(CallerRecord& c, const Lines& l, int16_t n) {
    c.LogonTimeText = Trim(Left(l.text[n], 5));
    c.LogonMinute = MinuteOfText(c.LogonTimeText);
}
void CallInfoLastDate(CallerRecord& c, const Lines& l, int16_t n) {
    std::string d = Left(l.text[n], 8);
    if (!IsDateText(d)) Warn(n, "does not start with a date: " + Quoted(l.text[n]));
    for (char& c : d)
        if (c == '/') c = '-';
    c.LastDateOn = d;
}
void CallInfoLocalWord(CallerRecord& c, const Lines& l, int16_t n) {
    if (UpperCase(Trim(l.text[n])) == "LOCAL") SetLocal(c, 0);
}
void CallInfoPort(CallerRecord& c, const Lines& l, int16_t n) {
    int16_t port;
    bool named = PortOf(kComPorts, l.text[n], port) || PortOf(kPortDigits, l.text[n], port);
    if (named)
        c.ComPort = port;
    else
        SetLocal(c, 0);
}
void CallInfoNodeOne(CallerRecord& c, const Lines&, int16_t) { c.NodeNumber = 1; }
void CallInfoMnp(CallerRecord& c, const Lines& l, int16_t n) {
    if (l.text[n].find("MNP") != std::string::npos && !l.endedAfter[n]) c.ErrorCorrected = -1;
}

// DOOR.SYS (every line already trimmed)
void DoorSysPort(CallerRecord& c, const Lines& l, int16_t n) {
    int16_t port;
    if (PortOf(kComPorts, l.text[n], port))
        c.ComPort = port;
    else
        SetLocal(c, 0);
}
void SetFlag(int16_t& flag, bool on) { flag = DosFlag(on); }
void SetFlag(bool& flag, bool on) { flag = on; }
template <auto F>
void YesFlag(CallerRecord& c, const Lines& l, int16_t n) {
    SetFlag(c.*F, l.text[n] == "Y");
}
// A date is rearranged to MM-DD-YY; anything else is kept as read, so it
// goes back to the BBS as it came.
void DoorSysDate(CallerRecord& c, const Lines& l, int16_t n) {
    const std::string& s = l.text[n];
    if (IsDateText(s)) {
        c.LastDateOn = Mid(s, 1, 2) + "-" + Mid(s, 4, 2) + "-" + Right(s, 2);
    } else {
        c.LastDateOn = s;
        Warn(n, "is not a date: " + Quoted(s) + " (written back as read)");
    }
}
void DoorSysGraphics(CallerRecord& c, const Lines& l, int16_t n) {
    c.GraphicsText = l.text[n];
    c.GraphicsMode = l.text[n] == "GR";
}
void DoorSysErrorCorrected(CallerRecord& c, const Lines& l, int16_t n) {
    c.ErrorCorrected = l.text[n] == "Y" ? 1 : 0;
}
void DoorSysLogon(CallerRecord& c, const Lines& l, int16_t n) {
    c.LogonTimeText = l.text[n];
    c.LogonMinute = MinuteOfText(l.text[n]);
}

// DORINFOx.DEF
void DorinfoSpeed(CallerRecord& c, const Lines& l, int16_t n) {
    size_t blank = l.text[n].find(' ');
    if (blank != std::string::npos) c.BaudText = l.text[n].substr(0, blank);
}
void DorinfoPort(CallerRecord& c, const Lines& l, int16_t n) {
    int16_t port;
    if (l.text[n] == "COM0" || l.text[n] == "COM0:")
        SetLocal(c, 1);
    else if (PortOf(kComPorts, l.text[n], port))
        c.ComPort = port;
    else
        c.ComPort = 1;
}
// WWIV writes the whole name on the first-name line and leaves the last
// empty: no blank is added then.
void DorinfoName(CallerRecord& c, const Lines&, int16_t) {
    c.UserName = c.LastName.empty() ? c.FirstName : c.FirstName + " " + c.LastName;
}
void DorinfoGraphics(CallerRecord& c, const Lines& l, int16_t n) {
    c.GraphicsText = l.text[n];
    c.GraphicsMode = TrimLeft(l.text[n]) != "0";
}

// CHAIN.TXT
void ChainLastDate(CallerRecord& c, const Lines& l, int16_t n) {
    c.LastDateOn = Trim(l.text[n]);
    if (!IsDateText(c.LastDateOn)) Warn(n, "is not a date: " + Quoted(l.text[n]));
}
void ChainName(CallerRecord& c, const Lines& l, int16_t n) {
    c.UserName = Trim(l.text[n]);
    size_t blank = c.UserName.find(' ');
    if (blank != std::string::npos) c.FirstName = c.UserName.substr(0, blank);
}
void ChainSysop(CallerRecord& c, const Lines& l, int16_t n) {
    c.ChainSysopFlag = ToInt16(Number(l.text[n]));
    c.ChainSysopName = l.text[n];
}
void ChainGraphics(CallerRecord& c, const Lines& l, int16_t n) {
    if (l.text[n].find('1') != std::string::npos) c.GraphicsMode = true;
}
int16_t SecondsToMinutes(const std::string& s) { return ToInt16(std::trunc(Number(s) / 60)); }
void ChainTimeLeft(CallerRecord& c, const Lines& l, int16_t n) {
    c.TimeLeftAtStart = SecondsToMinutes(l.text[n]);
}
void ChainBaud(CallerRecord& c, const Lines& l, int16_t n) {
    c.BaudText = l.text[n].find("KB") != std::string::npos ? "LOCAL" : Trim(l.text[n]);
}
void ChainSysopName(CallerRecord& c, const Lines& l, int16_t n) { c.ChainSysopName = l.text[n]; }
// The logon minute follows from the logon second, so the minutes used (and
// the seconds written back on line 25) count from the logon, not midnight.
void ChainLogonMinute(CallerRecord& c, const Lines&, int16_t) {
    int32_t s = c.LogonSeconds;
    c.LogonMinute = s >= 0 ? static_cast<int16_t>((s / 60) % 1440) : 0;
}
void ChainMinutesUsed(CallerRecord& c, const Lines& l, int16_t n) {
    c.MinutesUsed = SecondsToMinutes(l.text[n]);
}

// SFDOORS.DAT
void SfBaud(CallerRecord& c, const Lines& l, int16_t n) {
    c.BaudText = Number(l.text[n]) != 0 ? l.text[n] : "LOCAL";
}
void SfAnsi(CallerRecord& c, const Lines& l, int16_t n) {
    if (UpperCase(Trim(l.text[n])) == "TRUE") {
        c.AnsiDetected = true;
        c.GraphicsMode = true;
    }
}
void SfLogonText(CallerRecord& c, const Lines&, int16_t) {
    int32_t s = c.LogonSeconds;
    c.LogonTimeText = std::to_string(s / 3600) + ":" + std::to_string((s % 3600) / 60);
}
void SfErrorCorrected(CallerRecord& c, const Lines& l, int16_t n) {
    if (UpperCase(l.text[n]) == "TRUE") c.ErrorCorrected = 1;
}

// DOOR32.SYS
void Door32CommType(CallerRecord& c, const Lines& l, int16_t n) {
    c.Door32CommType = ToInt16(Number(l.text[n]));
}
void Door32Handle(CallerRecord& c, const Lines& l, int16_t n) {
    c.Door32HandleGiven = HoldsNumber(l.text[n]);
    c.Door32Handle = ToInt32(Number(l.text[n]));
}
void Door32Speed(CallerRecord& c, const Lines& l, int16_t n) {
    c.BaudText = Trim(l.text[n]);
    c.PortSpeedText = c.BaudText;
}
// 1 (ANSI) and above are colour; one host writes the word instead.
void Door32Graphics(CallerRecord& c, const Lines& l, int16_t n) {
    c.GraphicsText = l.text[n];
    std::string word = UpperCase(Trim(l.text[n]));
    c.GraphicsMode = word == "ANSI" || (word != "ASCII" && Number(word) >= 1);
}

// ---------------------------------------------------------------- line tables

const std::vector<LineRule> kCallInfo = {
    Txt(1, &CallerRecord::UserName),
    Fn(2, CallInfoSpeed),
    Txt(3, &CallerRecord::City),
    Num(4, &CallerRecord::SecurityLevel),
    Num(5, &CallerRecord::TimeLeftAtStart),
    Fn(6, CallInfoGraphics),
    Txt(7, &CallerRecord::Password),
    Num(8, &CallerRecord::UserRecordNumber),
    Num(9, &CallerRecord::MinutesUsed),
    Keep(10),
    Keep(11),
    Fn(11, CallInfoLogon),
    Keep(12),
    KeepNum(13),
    KeepReal(14),
    KeepReal(15),
    KeepReal(16),
    Txt(17, &CallerRecord::HomePhone),
    Keep(18),
    Fn(18, CallInfoLastDate),
    Txt(19, &CallerRecord::ExpertMode),
    Txt(20, &CallerRecord::DefaultProtocol),
    Keep(21),
    Num(22, &CallerRecord::TimesOn),
    Num(23, &CallerRecord::PageLength),
    Keep(24),
    Num(25, &CallerRecord::Uploads),
    Num(26, &CallerRecord::Downloads),
    Keep(27),
    Keep(28),
    Fn(28, CallInfoLocalWord),
    Keep(29),
    Fn(29, CallInfoPort),
    Keep(30),
    Fn(30, CallInfoNodeOne),
    Txt(31, &CallerRecord::PortSpeedText),
    Keep(32),
    Keep(33),
    Fn(33, CallInfoMnp),
    Keep(34),
    Num(35, &CallerRecord::NodeNumber),
    Keep(36),
};

// Line 1's port rule comes after line 2 is stored: a local port wins.
const std::vector<LineRule> kDoorSys = {
    Keep(2),
    Txt(2, &CallerRecord::BaudText),
    Keep(1),
    Fn(1, DoorSysPort),
    KeepNum(3),
    Num(4, &CallerRecord::NodeNumber),
    Txt(5, &CallerRecord::PortSpeedText),
    Fn(6, YesFlag<&CallerRecord::LocalDisplayOn>),
    Fn(7, YesFlag<&CallerRecord::PrinterOn>),
    Fn(8, YesFlag<&CallerRecord::PageBell>),
    Fn(9, YesFlag<&CallerRecord::CallerAlarm>),
    Txt(10, &CallerRecord::UserName),
    Txt(11, &CallerRecord::City),
    Txt(12, &CallerRecord::HomePhone),
    Txt(13, &CallerRecord::DataPhone),
    Txt(14, &CallerRecord::Password),
    Num(15, &CallerRecord::SecurityLevel),
    Num(16, &CallerRecord::TimesOn),
    Fn(17, DoorSysDate),
    Keep(18),
    Num(19, &CallerRecord::TimeLeftAtStart),
    Fn(20, DoorSysGraphics),
    Num(21, &CallerRecord::PageLength),
    Txt(22, &CallerRecord::ExpertMode),
    Keep(23),
    KeepNum(24),
    Txt(25, &CallerRecord::ExpirationDate),
    Num(26, &CallerRecord::UserRecordNumber),
    Txt(27, &CallerRecord::DefaultProtocol),
    Num(28, &CallerRecord::Uploads),
    Num(29, &CallerRecord::Downloads),
    KeepReal(30),
    KeepReal(31),
    Keep(32),
    Keep(33),
    Keep(34),
    Keep(35),
    Txt(36, &CallerRecord::UserAlias),
    Keep(37),
    Fn(38, DoorSysErrorCorrected),
    Keep(39),
    Keep(40),
    KeepNum(41),
    KeepNum(42),
    Keep(43),
    Fn(44, DoorSysLogon),
    Keep(45),
    KeepNum(46),
    KeepNum(47),
    KeepReal(48),
    KeepReal(49),
    Txt(50, &CallerRecord::UserComment),
    KeepNum(51),
    KeepNum(52),
};

// Line 4's port rule comes after line 5: COM0 makes the speed LOCAL.
const std::vector<LineRule> kDorinfo = {
    Keep(1),
    Keep(2),
    Keep(3),
    Keep(5),
    Fn(5, DorinfoSpeed),
    Keep(4),
    Fn(4, DorinfoPort),
    Keep(6),
    Txt(7, &CallerRecord::FirstName),
    Txt(8, &CallerRecord::LastName),
    Fn(8, DorinfoName),
    Txt(9, &CallerRecord::City),
    Fn(10, DorinfoGraphics),
    Num(11, &CallerRecord::SecurityLevel),
    Num(12, &CallerRecord::TimeLeftAtStart),
    Keep(13),
};

const std::vector<LineRule> kChainTxt = {
    Num(1, &CallerRecord::UserRecordNumber),
    Txt(2, &CallerRecord::UserAlias),
    Fn(3, ChainName),
    Keep(4),
    Keep(5),
    Keep(6),
    Keep(7),
    Fn(8, ChainLastDate),
    Keep(9),
    Num(10, &CallerRecord::PageLength),
    Num(11, &CallerRecord::SecurityLevel),
    KeepNum(12),
    Fn(13, ChainSysop, true),
    Fn(14, ChainGraphics),
    Fn(16, ChainTimeLeft, true),
    Keep(17),
    Keep(18),
    Keep(19),
    Fn(20, ChainBaud),
    Keep(21),
    Num(21, &CallerRecord::ComPort),
    Keep(22),
    Fn(23, ChainSysopName),
    Num(24, &CallerRecord::LogonSeconds),
    Fn(24, ChainLogonMinute),
    Fn(25, ChainMinutesUsed, true),
    KeepReal(26),
    Num(27, &CallerRecord::Uploads),
    KeepReal(28),
    Num(29, &CallerRecord::Downloads),
    Keep(30),
};

const std::vector<LineRule> kSfDoors = {
    Num(1, &CallerRecord::UserRecordNumber),
    Trm(2, &CallerRecord::UserName),
    Trm(3, &CallerRecord::Password),
    Trm(4, &CallerRecord::FirstName),
    Fn(5, SfBaud),
    Keep(6),
    Num(6, &CallerRecord::ComPort),
    Num(7, &CallerRecord::TimeLeftAtStart),
    KeepNum(8),
    Keep(9),
    Keep(10),
    Fn(10, SfAnsi),
    Num(11, &CallerRecord::SecurityLevel),
    Num(12, &CallerRecord::Uploads),
    Num(13, &CallerRecord::Downloads),
    Num(14, &CallerRecord::TimeAllowed),
    Num(15, &CallerRecord::LogonSeconds),
    Fn(15, SfLogonText),
    KeepNum(16),
    Keep(17),
    Keep(18),
    Keep(19),
    Keep(20),
    Fn(21, SfErrorCorrected),
    Keep(22),
    Keep(23),
    Num(24, &CallerRecord::NodeNumber),
    KeepNum(25),
    KeepNum(26),
    KeepReal(27),
    KeepReal(28),
    KeepReal(29),
    KeepReal(30),
    Txt(31, &CallerRecord::HomePhone),
    Txt(32, &CallerRecord::City),
};

const std::vector<LineRule> kDoor32 = {
    Fn(1, Door32CommType, true),
    Fn(2, Door32Handle),
    Fn(3, Door32Speed),
    Keep(4),
    Num(5, &CallerRecord::UserRecordNumber),
    Trm(6, &CallerRecord::UserName),
    Trm(7, &CallerRecord::UserAlias),
    Num(8, &CallerRecord::SecurityLevel),
    Num(9, &CallerRecord::TimeLeftAtStart),
    Fn(10, Door32Graphics),
    Num(11, &CallerRecord::NodeNumber),
};

// ---------------------------------------------------------------- short files

// The short-file message on the local screen, a wait a key cuts short,
// and the end of the process with the exit code in force.
[[noreturn]] void ShortFile(const std::string& text, uint16_t wait, bool red) {
    ScreenBeep();
    if (red) ScreenSetColor(Color::LightRed, Color::Black);
    ScreenWrite(text);
    ScreenNewLine();
    ReportFailure(text);
    DelayOrKey(wait);
    EndProcess();
}

// Opens a text drop file that must hold 12 bytes at least.
LineSource OpenSized(CallerRecord& c, int16_t location, bool red) {
    ReadingAt(location);
    size_t size = 0;
    LineSource s = OpenLines(Reading.path, &size);
    if (size < 12) ShortFile("Error reading " + c.DropFilePath, 3, red);
    return s;
}

// ---------------------------------------------------------------- text readers

void ReadText(CallerRecord& c, const Lines& l, const std::vector<LineRule>& rules) {
    WarnLines(l, rules);
    ApplyLines(c, l, rules);
}

// The lines after the format's own, kept as read.
void ReadExtraLines(CallerRecord& c, LineSource& s) {
    std::string line;
    while (NextLine(s, line)) c.ExtraLines.push_back(line);
}

// Lines 1..required, which the file must hold, then up to line optional
// while the file lasts.
Lines ReadLines(LineSource& s, int16_t required, int16_t optional) {
    Lines l;
    ReadRequired(s, l, required);
    ReadOptional(s, l, optional);
    return l;
}

void ReadCallInfo(CallerRecord& c) {
    LineSource s = OpenSized(c, LocCallInfo, true);
    ReadText(c, ReadLines(s, 30, 36), kCallInfo);
    ReadExtraLines(c, s);
    c.LocalDisplayOn = true;
}

void ReadDoorSys(CallerRecord& c) {
    LineSource s = OpenSized(c, LocDoorSys, false);
    Lines l = ReadLines(s, 52, 52);
    for (std::string& t : l.text) t = Trim(t);
    ReadText(c, l, kDoorSys);
    ReadExtraLines(c, s);
}

void ReadDorinfo(CallerRecord& c) {
    LineSource s = OpenSized(c, LocDorinfo, true);
    ReadText(c, ReadLines(s, 12, 13), kDorinfo);
    ReadExtraLines(c, s);
    // The node is the digit in DORINFOx.DEF, 1 when there is none.
    std::string last12 = Right(c.DropFilePath, 12);
    int16_t node = ToInt16(Number(Mid(last12, 8, 1)));
    c.NodeNumber = node == 0 ? 1 : node;
    c.LocalDisplayOn = true;
    c.PortSpeedText = c.BaudText;
    c.LogonTimeText = NowHhMm();
    c.LogonMinute = MinuteOfDay();
    c.TimesOn = 1;
    c.LastDateOn = "01-01-80";
}

void ReadChainTxt(CallerRecord& c) {
    ReadingAt(LocChainTxt);
    LineSource s = OpenLines(Reading.path);
    Lines l;
    // Lines 22 to 30 come all together or not at all.
    const std::string form = "the 21-line or the 30-line form";
    ReadRequired(s, l, 21, form);
    if (!Ended(s)) ReadRequired(s, l, 30, form);
    ReadText(c, l, kChainTxt);
    ReadExtraLines(c, s);
    c.LocalDisplayOn = true;
    c.NodeNumber = 1;
}

// For the formats that carry no logon or last call of their own: the local
// display on, the call begun now, today its last date, the first call.
void CallFromNow(CallerRecord& c) {
    ClockTime t = ClockNow();
    c.LocalDisplayOn = true;
    c.LastDateOn = TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + TwoDigits(t.year);
    c.LogonTimeText = NowHhMm();
    c.LogonMinute = MinuteOfDay();
    c.TimesOn = 1;
}

void ReadSfDoors(CallerRecord& c) {
    ReadingAt(LocSfDoors);
    CallFromNow(c);
    LineSource s = OpenLines(Reading.path);
    ReadText(c, ReadLines(s, 32, 32), kSfDoors);
    ReadExtraLines(c, s);
}

// DOOR32.SYS: 11 lines at least; the file's bytes are kept whole, so the
// write-back changes line 9 and nothing else.
void ReadDoor32(CallerRecord& c) {
    ReadingAt(LocDoor32);
    CallFromNow(c);
    std::string whole = ReadHostFile(Reading.path);
    LineSource s;
    s.data = whole.substr(0, whole.find('\x1a'));
    Lines l;
    std::string line;
    size_t minutesAt = 0;
    while (l.count() < 11) {
        if (l.count() == 8) minutesAt = s.pos;
        if (!NextLine(s, line)) TooFewLines(l.count(), LineForm(11));
        l.text.push_back(line);
        l.endedAfter.push_back(Ended(s));
    }
    ReadText(c, l, kDoor32);
    if (c.Door32CommType < 0 || c.Door32CommType > 2) RaiseError(DosError::IllegalFunctionCall);
    if (c.Door32CommType == 0)
        SetLocal(c, 0);
    else
        c.ComPort = 1;
    if (c.TimeLeftAtStart > 1440)
        Warn(9, "gives " + std::to_string(c.TimeLeftAtStart) +
                    " minutes left, more than a day: the host may have written seconds there");
    c.Door32Bytes = whole;
    c.Door32MinutesAt = minutesAt;
    c.Door32MinutesLength = l.text[9].size();
}

// ---------------------------------------------------------------- fixed records

std::string GetText(const unsigned char* r, size_t off, size_t width) {
    return std::string(reinterpret_cast<const char*>(r + off), width);
}
// Code 0 becomes a blank, then trimmed.
std::string Cleaned(const unsigned char* r, size_t off, size_t width) {
    std::string s = GetText(r, off, width);
    for (char& c : s)
        if (c == '\0') c = ' ';
    return Trim(s);
}

enum class FKind : uint8_t {
    Flag,      // two characters: on (-1, or true) when "-1"
    FlagOne,   // two characters: 1 when "-1", else 0
    Trimmed,   // text field, trimmed
    AsStored,  // text field, as stored
    Word,      // 16-bit
    WordWide,  // 16-bit into a 32-bit field (sign-extended)
    Byte,      // the character code
    Special,
};

struct FieldRule {
    int16_t offset;
    int16_t width;
    FKind kind;
    TextField text = nullptr;
    SmallField small = nullptr;
    LargeField large = nullptr;
    void (*special)(CallerRecord&, const unsigned char*, int16_t, int16_t) = nullptr;
    FlagField flag = nullptr;
};

FieldRule Flag(RecordField at, SmallField f) { return {at.offset, at.width, FKind::Flag, nullptr, f}; }
FieldRule Flag(RecordField at, FlagField f) {
    return {at.offset, at.width, FKind::Flag, nullptr, nullptr, nullptr, nullptr, f};
}
FieldRule FlagOne(RecordField at, SmallField f) { return {at.offset, at.width, FKind::FlagOne, nullptr, f}; }
FieldRule FTrim(RecordField at, TextField f) { return {at.offset, at.width, FKind::Trimmed, f}; }
FieldRule FStored(RecordField at, TextField f) { return {at.offset, at.width, FKind::AsStored, f}; }
FieldRule FWord(RecordField at, SmallField f) { return {at.offset, at.width, FKind::Word, nullptr, f}; }
FieldRule FWord(RecordField at, LargeField f) {
    return {at.offset, at.width, FKind::WordWide, nullptr, nullptr, f};
}
FieldRule FByte(RecordField at, SmallField f) { return {at.offset, at.width, FKind::Byte, nullptr, f}; }
FieldRule FByte(RecordField at, LargeField f) {
    return {at.offset, at.width, FKind::Byte, nullptr, nullptr, f};
}
FieldRule FFn(RecordField at, void (*fn)(CallerRecord&, const unsigned char*, int16_t, int16_t)) {
    return {at.offset, at.width, FKind::Special, nullptr, nullptr, nullptr, fn};
}

void ApplyFields(CallerRecord& c, const unsigned char* r, const std::vector<FieldRule>& rules) {
    for (const FieldRule& f : rules) {
        switch (f.kind) {
            case FKind::Flag:
                if (f.flag)
                    c.*f.flag = GetFlag(r, f.offset);
                else
                    c.*f.small = DosFlag(GetFlag(r, f.offset));
                break;
            case FKind::FlagOne: c.*f.small = GetFlag(r, f.offset) ? 1 : 0; break;
            case FKind::Trimmed: c.*f.text = Trim(GetText(r, f.offset, f.width)); break;
            case FKind::AsStored: c.*f.text = GetText(r, f.offset, f.width); break;
            case FKind::Word: c.*f.small = Get16(r, f.offset); break;
            case FKind::WordWide: c.*f.large = Get16(r, f.offset); break;
            case FKind::Byte:
                if (f.small)
                    c.*f.small = r[f.offset];
                else
                    c.*f.large = r[f.offset];
                break;
            case FKind::Special: f.special(c, r, f.offset, f.width); break;
        }
    }
}

// PCBOARD.SYS
void PcbGraphics(CallerRecord& c, const unsigned char* r, int16_t off, int16_t) {
    bool yes = r[off] == 'Y';
    c.GraphicsText.assign(1, yes ? 'Y' : 'N');
    c.GraphicsMode = yes;
}
void PcbBaud(CallerRecord& c, const unsigned char* r, int16_t off, int16_t w) {
    c.BaudText = UpperCase(Trim(GetText(r, off, w)));
}
void PcbDownload(CallerRecord& c, const unsigned char* r, int16_t off, int16_t) {
    c.PcbDownloadBytes = Get16(r, off) * 1024.0;
}
void PcbPort(CallerRecord& c, const unsigned char* r, int16_t off, int16_t) {
    c.ComPort = ToInt16(Number(GetText(r, off, 1)));
}
// The user file's YYMMDD as MM-DD-YY.
void PcbLastDate(CallerRecord& c, const unsigned char* r, int16_t off, int16_t w) {
    std::string d = Trim(GetText(r, off, w));
    c.LastDateOn = Mid(d, 3, 2) + "-" + Mid(d, 5, 2) + "-" + Mid(d, 1, 2);
}
// USERS.SYS
void UsersExpert(CallerRecord& c, const unsigned char* r, int16_t off, int16_t) {
    c.ExpertMode.assign(1, r[off] == 1 ? 'Y' : 'N');
}

// The PCBOARD.SYS rows up to the connect speed, after which a blank speed
// ends the door, and the rows after it.
const std::vector<FieldRule> kPcbSysHead = {
    Flag(PcbSysDisplay, &CallerRecord::LocalDisplayOn),
    Flag(PcbSysPrinter, &CallerRecord::PrinterOn),
    Flag(PcbSysPageBell, &CallerRecord::PageBell),
    Flag(PcbSysCallerAlarm, &CallerRecord::CallerAlarm),
    FTrim(PcbSysSysopNext, &CallerRecord::SysopNextFlag),
    FlagOne(PcbSysErrorCorrected, &CallerRecord::ErrorCorrected),
    FFn(PcbSysGraphics, PcbGraphics),
    FStored(PcbSysNodeChat, &CallerRecord::NodeChatStatus),
    FTrim(PcbSysPortSpeed, &CallerRecord::PortSpeedText),
    FFn(PcbSysConnectSpeed, PcbBaud),
};
const std::vector<FieldRule> kPcbSysTail = {
    FWord(PcbSysUserRecord, &CallerRecord::UserRecordNumber),
    FTrim(PcbSysFirstName, &CallerRecord::FirstName),
    FTrim(PcbSysPassword, &CallerRecord::Password),
    FWord(PcbSysLogonMinute, &CallerRecord::LogonMinute),
    FWord(PcbSysMinutesUsed, &CallerRecord::MinutesUsed),
    FStored(PcbSysLogonTime, &CallerRecord::LogonTimeText),
    FWord(PcbSysTimeAllowed, &CallerRecord::TimeAllowed),
    FFn(PcbSysDownloadK, PcbDownload),
    FTrim(PcbSysUserName, &CallerRecord::UserName),
    FWord(PcbSysTimeLeft, &CallerRecord::TimeLeftAtStart),
    FByte(PcbSysNode, &CallerRecord::NodeNumber),
    FFn(PcbSysComPort, PcbPort),
};
// The rules but those for the fields named.
std::vector<FieldRule> Without(const std::vector<FieldRule>& rules, std::initializer_list<RecordField> left) {
    std::vector<FieldRule> kept;
    for (const FieldRule& rule : rules) {
        bool named = false;
        for (const RecordField& at : left) named = named || at.offset == rule.offset;
        if (!named) kept.push_back(rule);
    }
    return kept;
}
// USERS.SYS takes the same record without the password, minutes used and name.
const std::vector<FieldRule> kUsersPcbSysTail =
    Without(kPcbSysTail, {PcbSysPassword, PcbSysMinutesUsed, PcbSysUserName});

const std::vector<FieldRule> kPcbUser = {
    FTrim(PcbUserCity, &CallerRecord::City),
    FTrim(PcbUserDataPhone, &CallerRecord::DataPhone),
    FTrim(PcbUserHomePhone, &CallerRecord::HomePhone),
    FFn(PcbUserLastDate, PcbLastDate),
    FStored(PcbUserExpert, &CallerRecord::ExpertMode),
    FStored(PcbUserProtocol, &CallerRecord::DefaultProtocol),
    FByte(PcbUserSecurity, &CallerRecord::SecurityLevel),
    FWord(PcbUserTimesOn, &CallerRecord::TimesOn),
    FByte(PcbUserPageLength, &CallerRecord::PageLength),
    FWord(PcbUserUploads, &CallerRecord::Uploads),
    FWord(PcbUserDownloads, &CallerRecord::Downloads),
    FStored(PcbUserComment, &CallerRecord::UserComment),
    FWord(PcbUserElapsed, &CallerRecord::ElapsedTimeOn),
    FStored(PcbUserExpiration, &CallerRecord::ExpirationDate),
};
const std::vector<FieldRule> kUsersPcbUser = {
    FFn(PcbUserLastDate, PcbLastDate),
    FStored(PcbUserExpiration, &CallerRecord::ExpirationDate),
};

template <TextField F>
void CleanedInto(CallerRecord& c, const unsigned char* r, int16_t off, int16_t w) {
    c.*F = Cleaned(r, off, w);
}

const std::vector<FieldRule> kUsersSys = {
    FFn(UsersSysUserName, CleanedInto<&CallerRecord::UserName>),
    FFn(UsersSysCity, CleanedInto<&CallerRecord::City>),
    FFn(UsersSysPassword, CleanedInto<&CallerRecord::Password>),
    FTrim(UsersSysDataPhone, &CallerRecord::DataPhone),
    FTrim(UsersSysHomePhone, &CallerRecord::HomePhone),
    FFn(UsersSysExpert, UsersExpert),
    FStored(UsersSysProtocol, &CallerRecord::DefaultProtocol),
    FWord(UsersSysSecurity, &CallerRecord::SecurityLevel),
    FWord(UsersSysTimesOn, &CallerRecord::TimesOn),
    FByte(UsersSysPageLength, &CallerRecord::PageLength),
    FWord(UsersSysUploads, &CallerRecord::Uploads),
    FWord(UsersSysDownloads, &CallerRecord::Downloads),
    FFn(UsersSysComment, CleanedInto<&CallerRecord::UserComment>),
    FWord(UsersSysElapsed, &CallerRecord::ElapsedTimeOn),
};

// Reads PCBOARD.SYS record 1 into PcbSysRecord and applies the rows; a
// short file gets its message, a blank connect speed the silent end.
void ReadPcbSysRecord(CallerRecord& c, const std::string& path, int16_t location,
                      const std::string& shortText, uint16_t wait, const std::vector<FieldRule>& tail) {
    ReadingAt(location);
    std::string data = ReadHostFile(path);
    if (data.size() < kPcbSysSize) ShortFile(shortText, wait, false);
    std::copy(data.begin(), data.begin() + kPcbSysSize, c.PcbSysRecord.begin());
    const unsigned char* r = c.PcbSysRecord.data();
    ApplyFields(c, r, kPcbSysHead);
    if (c.BaudText.empty()) EndProcess();
    ApplyFields(c, r, tail);
}

// PCBOARD.DAT: 90 lines at least, line 29 names the user file.
// PCBoard keeps PCBOARD.DAT and the user file; the other BBSes that write a
// PCBOARD.SYS for doors write neither.
const char kNoPcbFiles[] =
    ": the door reads PCBOARD.SYS together with PCBoard's PCBOARD.DAT and user file, which this BBS "
    "does not write; use another drop file (DOOR.SYS)";

// A file PCBOARD.SYS needs that is not there, said so.
template <typename Read>
auto NeededBesidePcbSys(const std::string& what, Read read) {
    try {
        return read();
    } catch (const DoorError& e) {
        if (e.number != ErrorNumber(DosError::FileNotFound) &&
            e.number != ErrorNumber(DosError::PathNotFound))
            throw;
        RaiseError(static_cast<DosError>(e.number), what + " not found" + kNoPcbFiles);
    }
}

void ReadPcbDat(CallerRecord& c, const std::string& pcbSysPath, int16_t location) {
    ReadingAt(location);
    std::string dat = PcbDatFor(pcbSysPath);
    LineSource s = NeededBesidePcbSys(dat, [&] { return OpenLines(dat); });
    Lines l;
    const char* before = Reading.form;
    Reading.form = "PCBOARD.DAT";
    ReadRequired(s, l, 90);
    Reading.form = before;
    c.UsersFilePath = Trim(l.text[29]);
}

// Record UserRecordNumber of the 400-byte user file; a number of 0 or less
// is DosError::BadRecordNumber, one past the end DosError::InputPastEnd.
void ReadPcbUser(CallerRecord& c, int16_t location, const std::vector<FieldRule>& rules) {
    ReadingAt(location);
    // The user file holds every caller's record: no bound on its size.
    std::string data = NeededBesidePcbSys("the user file " + c.UsersFilePath + " (PCBOARD.DAT line 29)",
                                          [&c] { return ReadHostFile(c.UsersFilePath, -1); });
    if (c.UserRecordNumber <= 0) RaiseError(DosError::BadRecordNumber);
    size_t at = static_cast<size_t>(c.UserRecordNumber - 1) * kPcbUserSize;
    if (data.size() < at + kPcbUserSize) RaiseError(DosError::InputPastEnd);
    ApplyFields(c, reinterpret_cast<const unsigned char*>(data.data() + at), rules);
}

void ReadPcbSys(CallerRecord& c) {
    ReadPcbSysRecord(c, Reading.path, LocPcbSys, "Error reading " + c.DropFilePath, 2, kPcbSysTail);
    ReadPcbDat(c, Reading.path, LocPcbDat);
    ReadPcbUser(c, LocPcbUsers, kPcbUser);
}

void ReadUsersSys(CallerRecord& c) {
    std::string pcbSys = PcbSysBeside(Reading.path);
    ReadPcbSysRecord(c, pcbSys, LocUsersPcbSys, "Error reading PCBOARD.SYS", 4, kUsersPcbSysTail);
    ReadPcbDat(c, pcbSys, LocUsersPcbDat);
    ReadPcbUser(c, LocUsersUsers, kUsersPcbUser);
    ReadingAt(LocUsersSys);
    std::string data = ReadHostFile(Reading.path);
    if (data.size() < kUsersSysSize) RaiseError(DosError::InputPastEnd);
    std::copy(data.begin(), data.begin() + kUsersSysSize, c.UsersSysRecord.begin());
    ApplyFields(c, c.UsersSysRecord.data(), kUsersSys);
}

struct Format {
    size_t tailLength;  // characters compared at the end of the path
    const char* name;
    DropKind kind;
    void (*read)(CallerRecord&);
    const char* shownAs;  // the format's name in warnings
};

// The tests in their order; the first that holds decides.
const Format kFormats[] = {
    {11, "PCBOARD.SYS", DropKind::PcbSys, ReadPcbSys, "PCBOARD.SYS"},
    {9, "USERS.SYS", DropKind::UsersSys, ReadUsersSys, "USERS.SYS"},
    {8, "DOOR.SYS", DropKind::DoorSys, ReadDoorSys, "DOOR.SYS"},
    {12, "CALLINFO.BBS", DropKind::CallInfo, ReadCallInfo, "CALLINFO.BBS"},
    {9, "CHAIN.TXT", DropKind::ChainTxt, ReadChainTxt, "CHAIN.TXT"},
    {12, "DORINFO", DropKind::Dorinfo, ReadDorinfo, "DORINFOx.DEF"},  // anywhere in the last 12
    {11, "SFDOORS.DAT", DropKind::SfDoors, ReadSfDoors, "SFDOORS.DAT"},
    {10, "DOOR32.SYS", DropKind::Door32, ReadDoor32, "DOOR32.SYS"},
};

const Format* FormatFor(const std::string& path) {
    for (const Format& f : kFormats) {
        std::string tail = Right(path, f.tailLength);
        bool hit = f.kind == DropKind::Dorinfo ? tail.find(f.name) != std::string::npos : tail == f.name;
        if (hit) return &f;
    }
    return nullptr;
}

}  // namespace

DropKind DropKindForPath(const std::string& path) {
    const Format* f = FormatFor(path);
    return f ? f->kind : DropKind::None;
}

std::string PcbSysBeside(const std::string& usersSysPath) {
    return usersSysPath.substr(0, usersSysPath.size() >= 9 ? usersSysPath.size() - 9 : 0) + "PCBOARD.SYS";
}

std::string PcbDatFor(const std::string& pcbSysPath) {
    return pcbSysPath.substr(0, pcbSysPath.size() >= 3 ? pcbSysPath.size() - 3 : 0) + "DAT";
}

DropReadResult ReadDropFile(CallerRecord& c) {
    // The name as given decides the format and is shown upper-cased, as the
    // door always showed it; the file read and written back is the one
    // found on disk under that name, in its own case.
    Reading.path = DosResolve(c.DropFilePath);
    c.DropFilePath = UpperCase(c.DropFilePath);
    const Format* f = FormatFor(c.DropFilePath);
    Reading.warnings.clear();
    if (!f) return DropReadResult::NotRecognised;
    Reading.name = Reading.form = f->shownAs;
    int16_t before = CurrentErrorLocation();
    try {
        f->read(c);
    } catch (const DoorError& e) {
        int16_t number = e.number, location = Reading.at;
        // A refusal with its reason in words (the file named in it) shows
        // the reason above the error text, as the line's refusals do.
        if (!e.why.empty()) ErrorReport(number, location, e.why);
        ErrorMessage(number, location);
    }
    SetErrorLocation(before);
    c.DropFileKind = f->kind;
    c.DropFilePath = Reading.path;
    return DropReadResult::Recognised;
}

std::vector<std::string> DropFileWarnings() {
    std::vector<std::pair<int16_t, std::string>> byLine = Reading.warnings;
    std::stable_sort(byLine.begin(), byLine.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& w : byLine) out.push_back(w.second);
    return out;
}
