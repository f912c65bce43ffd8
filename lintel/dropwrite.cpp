// The drop-file writer: one table of line rules per text format,
// and the in-place update of record 1 of PCBOARD.SYS and USERS.SYS.
#include "lintel/dropwrite.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lintel/dropfile.h"
#include "lintel/dropread.h"
#include "lintel/record.h"
#include "lintel/trimcase.h"
#include "os/files.h"
#include "os/report.h"

namespace {

// Selects where LineText finds a line's value and how it prints it. The first three kinds follow
// the rule's member pointer into the caller record, the Kept group looks the line number up in
// RetainedLines, and Special calls the rule's function. Decimal and blank-decimal differ only for
// values of zero and up: 5 prints as "5" or as a blank and "5".
enum class Kind : uint8_t {
    Text,           // a text field
    Dec,            // an integer field, decimal
    BlankDec,       // an integer field, blank-decimal
    Kept,           // retained text
    KeptDec,        // retained number, decimal
    KeptBlankDec,   // retained number, blank-decimal
    KeptReal,       // retained real, decimal
    KeptRealBlank,  // retained real, blank-decimal
    Special,
};

using LineRule = DropLineRule<Kind, std::string (*)(const CallerRecord&)>;

// The builders fill the rule by position (line, kind, text, small, large, special) and leave the
// pointers they do not use null. Field relies on that to tell small members from large ones, so a
// change to the member order in DropLineRule must be matched here.
LineRule Txt(int16_t n, TextField f) { return {n, Kind::Text, f}; }
// The type of the member pointer picks between the two overloads, so the tables name a field
// without stating its width.
LineRule Dec(int16_t n, SmallField f) { return {n, Kind::Dec, nullptr, f}; }
LineRule Dec(int16_t n, LargeField f) { return {n, Kind::Dec, nullptr, nullptr, f}; }
LineRule BDec(int16_t n, SmallField f) { return {n, Kind::BlankDec, nullptr, f}; }
LineRule BDec(int16_t n, LargeField f) { return {n, Kind::BlankDec, nullptr, nullptr, f}; }
// The Kept builders carry no pointer: the line number itself is the key into RetainedLines, so it
// must be the number the line was stored under.
LineRule Kept(int16_t n) { return {n, Kind::Kept}; }
LineRule KeptDec(int16_t n) { return {n, Kind::KeptDec}; }
LineRule KeptBDec(int16_t n) { return {n, Kind::KeptBlankDec}; }
LineRule KeptReal(int16_t n) { return {n, Kind::KeptReal}; }
LineRule KeptRealB(int16_t n) { return {n, Kind::KeptRealBlank}; }
// For lines that need a conversion no other kind offers. LineText calls f with the whole record,
// so the result may depend on several fields.
LineRule Fn(int16_t n, std::string (*f)(const CallerRecord&)) {
    return {n, Kind::Special, nullptr, nullptr, nullptr, f};
}

// A line that was not retained yields a default RetainedLine, so callers need no check of their
// own. find is used because the record is const, and operator[] would insert an entry.
RetainedLine KeptLine(const CallerRecord& c, int16_t n) {
    auto it = c.RetainedLines.find(n);
    return it == c.RetainedLines.end() ? RetainedLine{} : it->second;
}

// Widens either member type to 64 bits. Only the small pointer is tested, so a rule of kind Dec or
// BlankDec must have one of the two set.
int64_t Field(const CallerRecord& c, const LineRule& r) { return r.small ? c.*r.small : c.*r.large; }

// A retained number the door could not hold in 32 bits goes back as read.
bool Fits32(double v) { return v >= -2147483648.0 && v <= 2147483647.0; }

// Gives the line without its ending, which Lines adds.
std::string LineText(const CallerRecord& c, const LineRule& r) {
    switch (r.kind) {
        case Kind::Text: return c.*r.text;
        case Kind::Dec: return Decimal(Field(c, r));
        case Kind::BlankDec: return BlankDecimal(Field(c, r));
        case Kind::Kept: return KeptLine(c, r.line).text;
        case Kind::KeptDec:
            // A retained 3000000000 is past 2147483647, so its text is returned as read. A NaN
            // fails both comparisons in Fits32 and takes the same path, which keeps the cast below
            // within range. The cast drops any fraction.
            if (!Fits32(KeptLine(c, r.line).number)) return KeptLine(c, r.line).text;
            return Decimal(static_cast<int64_t>(KeptLine(c, r.line).number));
        case Kind::KeptBlankDec:
            if (!Fits32(KeptLine(c, r.line).number)) return KeptLine(c, r.line).text;
            return BlankDecimal(static_cast<int64_t>(KeptLine(c, r.line).number));
        // Reals have no 32-bit limit: RealText prints them from the double, so the layout of the
        // digits may differ from the text that was read.
        case Kind::KeptReal: return RealText(KeptLine(c, r.line).number, false);
        case Kind::KeptRealBlank: return RealText(KeptLine(c, r.line).number, true);
        case Kind::Special: return r.special(c);
    }
    // Reached only if kind holds a value outside the enumeration, since each enumerator returns
    // above.
    return "";
}

// The order of the rows alone decides where a line lands in the file; the line number in a rule
// serves only to look up retained lines. An empty value still produces its line ending, so later
// lines keep their places.
std::string Lines(const CallerRecord& c, const std::vector<LineRule>& rules) {
    std::string out;
    for (const LineRule& r : rules) out += LineText(c, r) + kDropLineEnd;
    return out;
}

// Only -1 counts as on; any other value, 1 included, gives "N".
std::string YesNo(int16_t on) { return on == -1 ? "Y" : "N"; }

// CALLINFO.BBS
std::string CallInfoSpeed(const CallerRecord& c) {
    // CodeOfSpeed gives null for a speed that has no code, and the speed text then goes out as it
    // stands.
    const char* code = CodeOfSpeed(c.BaudText);
    return code ? code : c.BaudText;
}
// DOOR.SYS
std::string DisplayYN(const CallerRecord& c) { return YesNo(DosFlag(c.LocalDisplayOn)); }
std::string PrinterYN(const CallerRecord& c) { return YesNo(c.PrinterOn); }
std::string PageBellYN(const CallerRecord& c) { return YesNo(c.PageBell); }
std::string AlarmYN(const CallerRecord& c) { return YesNo(c.CallerAlarm); }
// This field is on at 1, not at -1, so YesNo would give the wrong letter here.
std::string ErrorCorrectedYN(const CallerRecord& c) { return c.ErrorCorrected == 1 ? "Y" : "N"; }
std::string MinutesLeftText(const CallerRecord& c) { return Decimal(c.MinutesLeft); }
// DORINFOx.DEF
std::string DorinfoBbsName(const CallerRecord& c) { return Trim(KeptLine(c, 1).text); }
// In local mode the port is COM0 whatever the line held when read; otherwise the retained text
// goes back.
std::string DorinfoPort(const CallerRecord& c) { return c.LocalMode ? "COM0" : KeptLine(c, 4).text; }
// CHAIN.TXT
std::string ChainTimeLeft(const CallerRecord& c) { return BlankDecimal(int32_t{c.MinutesLeft} * 60); }
std::string ChainSysopFlag(const CallerRecord& c) { return BlankDecimal(c.ChainSysopFlag); }
std::string ChainGraphics(const CallerRecord& c) { return c.GraphicsMode ? "1" : "0"; }
std::string ChainRemote(const CallerRecord& c) { return c.LocalMode ? "0" : "1"; }
std::string ChainSysopName(const CallerRecord& c) { return c.ChainSysopName; }
// The record counts minutes and this line seconds. The product is formed in int32_t: 600 minutes
// give 36000, which would not fit in 16 bits.
std::string ChainMinutesUsed(const CallerRecord& c) { return BlankDecimal(int32_t{c.MinutesUsed} * 60); }
// SFDOORS.DAT
std::string SfBaud(const CallerRecord& c) { return c.BaudText == "LOCAL" ? "0" : c.BaudText; }
std::string SfErrorCorrected(const CallerRecord& c) { return c.ErrorCorrected == 1 ? "TRUE" : "FALSE"; }

// Rows must run from 1 to 36 without a gap, as a dropped row would move each line after it up by
// one. A Kept row returns the line's text, while KeptDec and KeptReal print the retained number
// afresh.
const std::vector<LineRule> kCallInfo = {
    Txt(1, &CallerRecord::UserName),
    Fn(2, CallInfoSpeed),
    Txt(3, &CallerRecord::City),
    Dec(4, &CallerRecord::SecurityLevel),
    Dec(5, &CallerRecord::MinutesLeft),
    Txt(6, &CallerRecord::GraphicsText),
    Txt(7, &CallerRecord::Password),
    Dec(8, &CallerRecord::UserRecordNumber),
    Dec(9, &CallerRecord::MinutesUsed),
    Kept(10),
    Kept(11),
    Kept(12),
    KeptDec(13),
    KeptReal(14),
    KeptReal(15),
    KeptReal(16),
    Txt(17, &CallerRecord::HomePhone),
    Kept(18),
    Txt(19, &CallerRecord::ExpertMode),
    Txt(20, &CallerRecord::DefaultProtocol),
    Kept(21),
    Dec(22, &CallerRecord::TimesOn),
    Dec(23, &CallerRecord::PageLength),
    Kept(24),
    Dec(25, &CallerRecord::Uploads),
    Dec(26, &CallerRecord::Downloads),
    Kept(27),
    Kept(28),
    Kept(29),
    Kept(30),
    Txt(31, &CallerRecord::PortSpeedText),
    Kept(32),
    Kept(33),
    Kept(34),
    Dec(35, &CallerRecord::NodeNumber),
    Kept(36),
};

const std::vector<LineRule> kDoorSys = {
    Kept(1),
    Kept(2),
    KeptDec(3),
    Dec(4, &CallerRecord::NodeNumber),
    Txt(5, &CallerRecord::PortSpeedText),
    Fn(6, DisplayYN),
    Fn(7, PrinterYN),
    Fn(8, PageBellYN),
    Fn(9, AlarmYN),
    Txt(10, &CallerRecord::UserName),
    Txt(11, &CallerRecord::City),
    Txt(12, &CallerRecord::HomePhone),
    Txt(13, &CallerRecord::DataPhone),
    Txt(14, &CallerRecord::Password),
    Dec(15, &CallerRecord::SecurityLevel),
    Dec(16, &CallerRecord::TimesOn),
    Txt(17, &CallerRecord::LastDateOn),
    Kept(18),
    Fn(19, MinutesLeftText),
    Txt(20, &CallerRecord::GraphicsText),
    Dec(21, &CallerRecord::PageLength),
    Txt(22, &CallerRecord::ExpertMode),
    Kept(23),
    KeptDec(24),
    Txt(25, &CallerRecord::ExpirationDate),
    Dec(26, &CallerRecord::UserRecordNumber),
    Txt(27, &CallerRecord::DefaultProtocol),
    Dec(28, &CallerRecord::Uploads),
    Dec(29, &CallerRecord::Downloads),
    KeptReal(30),
    KeptReal(31),
    Kept(32),
    Kept(33),
    Kept(34),
    Kept(35),
    Txt(36, &CallerRecord::UserAlias),
    Kept(37),
    Fn(38, ErrorCorrectedYN),
    Kept(39),
    Kept(40),
    KeptDec(41),
    KeptDec(42),
    Kept(43),
    Txt(44, &CallerRecord::LogonTimeText),
    Kept(45),
    KeptDec(46),
    KeptDec(47),
    KeptReal(48),
    KeptReal(49),
    Txt(50, &CallerRecord::UserComment),
    KeptDec(51),
    KeptDec(52),
};

const std::vector<LineRule> kDorinfo = {
    Fn(1, DorinfoBbsName),
    Kept(2),
    Kept(3),
    Fn(4, DorinfoPort),
    Kept(5),
    Kept(6),
    Txt(7, &CallerRecord::FirstName),
    Txt(8, &CallerRecord::LastName),
    Txt(9, &CallerRecord::City),
    Txt(10, &CallerRecord::GraphicsText),
    BDec(11, &CallerRecord::SecurityLevel),
    BDec(12, &CallerRecord::MinutesLeft),
};

const std::vector<LineRule> kChainTxt = {
    BDec(1, &CallerRecord::UserRecordNumber),
    Txt(2, &CallerRecord::UserAlias),
    Txt(3, &CallerRecord::UserName),
    Kept(4),
    Kept(5),
    Kept(6),
    Kept(7),
    Txt(8, &CallerRecord::LastDateOn),
    Kept(9),
    BDec(10, &CallerRecord::PageLength),
    BDec(11, &CallerRecord::SecurityLevel),
    KeptBDec(12),
    Fn(13, ChainSysopFlag),
    Fn(14, ChainGraphics),
    Fn(15, ChainRemote),
    Fn(16, ChainTimeLeft),
    Kept(17),
    Kept(18),
    Kept(19),
    Txt(20, &CallerRecord::BaudText),
    BDec(21, &CallerRecord::ComPort),
    Kept(22),
    Fn(23, ChainSysopName),
    BDec(24, &CallerRecord::LogonSeconds),
    Fn(25, ChainMinutesUsed),
    KeptRealB(26),
    BDec(27, &CallerRecord::Uploads),
    KeptRealB(28),
    BDec(29, &CallerRecord::Downloads),
    Kept(30),
};

const std::vector<LineRule> kSfDoors = {
    Dec(1, &CallerRecord::UserRecordNumber),
    Txt(2, &CallerRecord::UserName),
    Txt(3, &CallerRecord::Password),
    Txt(4, &CallerRecord::FirstName),
    Fn(5, SfBaud),
    Kept(6),
    Dec(7, &CallerRecord::MinutesLeft),
    KeptDec(8),
    Kept(9),
    Kept(10),
    Dec(11, &CallerRecord::SecurityLevel),
    Dec(12, &CallerRecord::Uploads),
    Dec(13, &CallerRecord::Downloads),
    Dec(14, &CallerRecord::TimeAllowed),
    Dec(15, &CallerRecord::LogonSeconds),
    KeptDec(16),
    Kept(17),
    Kept(18),
    Kept(19),
    Kept(20),
    Fn(21, SfErrorCorrected),
    Kept(22),
    Kept(23),
    Dec(24, &CallerRecord::NodeNumber),
    KeptDec(25),
    KeptDec(26),
    KeptReal(27),
    KeptReal(28),
    KeptReal(29),
    KeptReal(30),
    Txt(31, &CallerRecord::HomePhone),
    Txt(32, &CallerRecord::City),
};

// ---------------------------------------------------------------- fixed records

// A one-character field: the first character, a blank when empty.
void PutChar(unsigned char* r, size_t off, const std::string& s) {
    r[off] = s.empty() ? ' ' : static_cast<unsigned char>(s[0]);
}

// The length is passed explicitly because a record may contain zero bytes, at which a string built
// from the pointer alone would end.
template <size_t N>
std::string Bytes(const std::array<unsigned char, N>& r) {
    return std::string(reinterpret_cast<const char*>(r.data()), N);
}

// Starts from a copy of the record as read and overlays only the fields below, so the remaining
// bytes go back untouched. The caller record itself is not changed.
std::array<unsigned char, kPcbSysSize> PcbSysImage(const CallerRecord& c) {
    std::array<unsigned char, kPcbSysSize> image = c.PcbSysRecord;
    unsigned char* r = image.data();
    PutFlag(r, PcbSysDisplay.offset, c.LocalDisplayOn);
    // Printer, page bell and caller alarm use -1 for on, so each is compared first and reaches
    // PutFlag as a true or false value.
    PutFlag(r, PcbSysPrinter.offset, c.PrinterOn == -1);
    PutFlag(r, PcbSysPageBell.offset, c.PageBell == -1);
    PutFlag(r, PcbSysCallerAlarm.offset, c.CallerAlarm == -1);
    PutChar(r, PcbSysSysopNext.offset, c.SysopNextFlag);
    PutChar(r, PcbSysGraphics.offset, c.GraphicsText);
    PutChar(r, PcbSysNodeChat.offset, c.NodeChatStatus);
    Put16(r, PcbSysMinutesUsed.offset, c.MinutesUsed);
    // Bytes become whole kilobytes with the fraction dropped: 2560 bytes are 2.5 K and are stored
    // as 2.
    Put16(r, PcbSysDownloadK.offset, ToInt16(std::trunc(c.PcbDownloadBytes / 1024)));
    Put16(r, PcbSysTimeLeft.offset, c.MinutesLeft);
    return image;
}

// Built like PcbSysImage, from a copy of the record as read. It also keeps a pointer to the
// unmodified record for the two widened fields at the end.
std::array<unsigned char, kUsersSysSize> UsersSysImage(const CallerRecord& c) {
    std::array<unsigned char, kUsersSysSize> image = c.UsersSysRecord;
    unsigned char* r = image.data();
    const unsigned char* read = c.UsersSysRecord.data();
    // Set to 1 on each write, whatever the byte held when read.
    r[UsersSysMarker.offset] = 1;
    PutChar(r, UsersSysProtocol.offset, c.DefaultProtocol);
    // The mask keeps the low 16 bits as a value from 0 to 65535, so a level of -1 is passed on as
    // 65535.
    Put16(r, UsersSysSecurity.offset, static_cast<int32_t>(c.SecurityLevel & 0xffff));
    // The field is one byte wide: 24 is stored as 24, but 256 would become 0.
    r[UsersSysPageLength.offset] = static_cast<unsigned char>(c.PageLength & 0xff);
    Put16(r, UsersSysUploads.offset, c.Uploads);
    Put16(r, UsersSysDownloads.offset, c.Downloads);
    // The sum is taken in 32 bits and narrowed once at the end, so an intermediate total cannot
    // wrap. With 30 on the clock, 12 in the door and an adjustment of -5, 37 is stored.
    Put16(r, UsersSysElapsed.offset, ToInt16(int32_t{c.ElapsedTimeOn} + c.MinutesInDoor + c.TimeAdjust));
    // Two bytes are read and four written at the same offset. The source is the record as read,
    // not the image, so the store for the first field cannot disturb the value fetched for the
    // second.
    Put32(r, UsersSysWidenedA.offset, Get16(read, UsersSysWidenedA.offset));
    Put32(r, UsersSysWidenedB.offset, Get16(read, UsersSysWidenedB.offset));
    return image;
}

// Null means the kind has no line table: the two fixed-record formats, DOOR32.SYS and None.
// DropFileText handles DOOR32.SYS before it asks.
const std::vector<LineRule>* TextRules(DropKind kind) {
    switch (kind) {
        case DropKind::CallInfo: return &kCallInfo;
        case DropKind::DoorSys: return &kDoorSys;
        case DropKind::Dorinfo: return &kDorinfo;
        case DropKind::ChainTxt: return &kChainTxt;
        case DropKind::SfDoors: return &kSfDoors;
        default: return nullptr;
    }
}

}  // namespace

std::string Decimal(int64_t v) { return std::to_string(v); }

// The blank stands where a minus sign would: 7 gives a blank and "7", -7 gives "-7", and 0 also
// gets the blank.
std::string BlankDecimal(int64_t v) { return (v >= 0 ? " " : "") + std::to_string(v); }

// Infinities and NaN are written as 0.
std::string RealText(double v, bool blank) {
    if (!std::isfinite(v) || v == 0) v = 0;  // no negative zero
    // The longest results, for the very largest and very smallest doubles, run to somewhat over
    // 300 characters, so they fit.
    char buf[512];
    // Fixed format without a precision gives the shortest digits that read back as the same
    // double, with no exponent and no regard to locale: 0.5 gives "0.5" and 1e6 gives "1000000".
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string digits = res.ec == std::errc() ? std::string(buf, res.ptr) : "0";
    return (blank && v >= 0 ? " " : "") + digits;
}

// Builds the whole new text in memory and touches no file. A kind with neither a line table nor
// the DOOR32.SYS bytes gives an empty string.
std::string DropFileText(const CallerRecord& c) {
    if (c.DropFileKind == DropKind::Door32) {
        // Line 9, the minutes left, is the one line the door changes.
        const std::string& b = c.Door32Bytes;
        // Both positions are held to the size of the text because substr throws when its start
        // lies past the end.
        size_t at = std::min(c.Door32MinutesAt, b.size());
        size_t end = std::min(at + c.Door32MinutesLength, b.size());
        // Splices the new number between the untouched bytes on either side, so line endings
        // survive as read. If "45" sits at offset 30, bytes 30 and 31 are replaced, and a new
        // value of 9 makes the text one byte shorter.
        return b.substr(0, at) + Decimal(c.MinutesLeft) + b.substr(end);
    }
    const std::vector<LineRule>* rules = TextRules(c.DropFileKind);
    if (!rules) return "";
    std::string out = Lines(c, *rules);
    // DORINFOx.DEF carries its 13th line only when one was read (or lines
    // after it must keep their places).
    if (c.DropFileKind == DropKind::Dorinfo && (!KeptLine(c, 13).text.empty() || !c.ExtraLines.empty()))
        out += KeptLine(c, 13).text + kDropLineEnd;
    // Lines past the format's own go back as they came, after the door's.
    for (const std::string& line : c.ExtraLines) out += line + kDropLineEnd;
    return out;
}

namespace {

// A BBS that removes the node's files as the caller drops (MaximusNG)
// gets nothing back: no file appears beside the one it removed.
void SayGone(const std::string& path) {
    ReportWarning(path + " was removed while the door ran: not written back");
}

}  // namespace

// The fixed-record formats are overwritten in place from offset 0, while the text formats are
// built in full and replace the file. With no kind set, nothing is written.
void WriteDropFile(const CallerRecord& c) {
    const std::string& path = c.DropFilePath;  // the file that was read
    switch (c.DropFileKind) {
        case DropKind::None: return;
        case DropKind::PcbSys:
            // Tested before the write, so a file that has been removed gets the warning and no
            // write is tried.
            if (FileRemoved(path)) return SayGone(path);
            WriteInPlace(path, 0, Bytes(PcbSysImage(c)));
            return;
        case DropKind::UsersSys:
            if (FileRemoved(path)) return SayGone(path);
            // This format updates two files: the PCBOARD.SYS found beside the path first, then
            // USERS.SYS itself. Each image comes from its own retained record.
            WriteInPlace(PcbSysBeside(path), 0, Bytes(PcbSysImage(c)));
            WriteInPlace(path, 0, Bytes(UsersSysImage(c)));
            return;
        default:
            // An atomic replacement is silent. The other two outcomes are reported, since the file
            // was either rewritten where it stood or not written at all.
            switch (ReplaceFile(path, DropFileText(c), true)) {
                case Replaced::Atomically: return;
                case Replaced::InPlace:
                    ReportWarning(path + " rewritten in place: its directory takes no temporary file");
                    return;
                case Replaced::Gone: return SayGone(path);
            }
    }
}
