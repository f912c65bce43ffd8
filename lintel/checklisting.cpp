// The --check listing: the caller record as the door understood the
// configuration and the drop file, one Name=value line per field, then the
// drop file's warnings.  It touches nothing and ends the door.
#include "lintel/checklisting.h"

#include <cstdio>

#include "lintel/call.h"
#include "lintel/commandline.h"
#include "lintel/dropread.h"
#include "lintel/exitcode.h"
#include "lintel/record.h"
#include "os/files.h"
#include "os/serial.h"
#include "os/ttyid.h"
#include "term/cp437.h"

namespace {

// The listing's text values: control bytes shown as \xNN so that a drop
// file cannot send escape sequences to the sysop's terminal; code page 437
// shown as UTF-8.
std::string Shown(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c < 32 || c == 127) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += Cp437ToUtf8(c);
        }
    }
    return out;
}

const char* KindName(DropKind k) {
    switch (k) {
        case DropKind::None: return "None";
        case DropKind::PcbSys: return "PcbSys";
        case DropKind::UsersSys: return "UsersSys";
        case DropKind::DoorSys: return "DoorSys";
        case DropKind::CallInfo: return "CallInfo";
        case DropKind::ChainTxt: return "ChainTxt";
        case DropKind::Dorinfo: return "Dorinfo";
        case DropKind::SfDoors: return "SfDoors";
        case DropKind::Door32: return "Door32";
    }
    return "None";
}

std::string RealShown(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

}  // namespace

std::string CallerRecordListing(const CallerRecord& c) {
    std::string out;
    auto text = [&out](const char* name, const std::string& v) {
        out += std::string(name) + "=" + Shown(v) + "\n";
    };
    auto num = [&out](const char* name, int64_t v) {
        out += std::string(name) + "=" + std::to_string(v) + "\n";
    };

    text("UserName", c.UserName);
    text("FirstName", c.FirstName);
    text("LastName", c.LastName);
    text("UserAlias", c.UserAlias);
    text("City", c.City);
    text("HomePhone", c.HomePhone);
    text("DataPhone", c.DataPhone);
    out += "Password=********\n";  // never shown, whatever it holds
    num("UserRecordNumber", c.UserRecordNumber);
    num("SecurityLevel", c.SecurityLevel);
    num("TimesOn", c.TimesOn);
    text("LastDateOn", c.LastDateOn);
    num("Uploads", c.Uploads);
    num("Downloads", c.Downloads);
    num("PageLength", c.PageLength);
    text("ExpertMode", c.ExpertMode);
    text("DefaultProtocol", c.DefaultProtocol);
    text("UserComment", c.UserComment);
    text("ExpirationDate", c.ExpirationDate);
    num("NodeNumber", c.NodeNumber);

    num("ComPort", c.ComPort);
    num("ComIrq", c.ComIrq);
    text("BaudText", c.BaudText);
    text("PortSpeedText", c.PortSpeedText);
    num("LocalMode", c.LocalMode ? 1 : 0);
    num("ErrorCorrected", c.ErrorCorrected);
    num("GraphicsMode", DosFlag(c.GraphicsMode));
    text("GraphicsText", c.GraphicsText);
    num("AnsiDetected", DosFlag(c.AnsiDetected));

    num("TimeLeftAtStart", c.TimeLeftAtStart);
    num("TimeAdjust", c.TimeAdjust);
    num("DoorStartMinute", c.DoorStartMinute);
    num("MinutesInDoor", c.MinutesInDoor);
    num("MinutesLeft", c.MinutesLeft);
    num("MinutesUsed", c.MinutesUsed);
    num("LogonMinute", c.LogonMinute);
    text("LogonTimeText", c.LogonTimeText);
    num("LogonSeconds", c.LogonSeconds);
    num("TimeAllowed", c.TimeAllowed);
    num("ElapsedTimeOn", c.ElapsedTimeOn);
    out += "InactivityStart=" + RealShown(c.InactivityStart) + "\n";

    num("LocalDisplayOn", DosFlag(c.LocalDisplayOn));
    num("PrinterOn", c.PrinterOn);
    num("PageBell", c.PageBell);
    num("CallerAlarm", c.CallerAlarm);
    text("SysopNextFlag", c.SysopNextFlag);
    text("NodeChatStatus", c.NodeChatStatus);

    text("DropFilePath", c.DropFilePath);
    text("BbsName", c.BbsName);
    text("SysopFirstName", c.SysopFirstName);
    text("SysopLastName", c.SysopLastName);
    text("SysopName", c.SysopName);
    text("ProductName", c.ProductName);
    text("VersionText", c.VersionText);
    out += std::string("DropFileKind=") + KindName(c.DropFileKind) + "\n";

    // Kept-back values are summarised: the binary records hold the password.
    std::string lines = std::to_string(c.RetainedLines.size()) + " lines";
    if (!c.RetainedLines.empty()) {
        lines += " (";
        bool first = true;
        for (const auto& entry : c.RetainedLines) {
            if (!first) lines += ' ';
            lines += std::to_string(entry.first);
            first = false;
        }
        lines += ")";
    }
    out += "RetainedLines=" + lines + "\n";
    bool pcb = c.DropFileKind == DropKind::PcbSys || c.DropFileKind == DropKind::UsersSys;
    out += std::string("PcbSysRecord=") + (pcb ? "128 bytes held" : "not used") + "\n";
    out += std::string("UsersSysRecord=") +
           (c.DropFileKind == DropKind::UsersSys ? "258 bytes held" : "not used") + "\n";
    num("ChainSysopFlag", c.ChainSysopFlag);
    text("ChainSysopName", c.ChainSysopName);
    text("UsersFilePath", c.UsersFilePath);
    out += "PcbDownloadBytes=" + RealShown(c.PcbDownloadBytes) + "\n";
    out += "ExtraLines=" + std::to_string(c.ExtraLines.size()) + " lines\n";
    num("Door32CommType", c.Door32CommType);
    num("Door32Handle", c.Door32Handle);
    num("Door32HandleGiven", c.Door32HandleGiven ? 1 : 0);
    out += std::string("Door32Bytes=") +
           (c.DropFileKind == DropKind::Door32 ? std::to_string(c.Door32Bytes.size()) + " bytes held"
                                               : "not used") +
           "\n";
    num("Door32MinutesAt", static_cast<int64_t>(c.Door32MinutesAt));
    num("Door32MinutesLength", static_cast<int64_t>(c.Door32MinutesLength));
    return out;
}

void CheckEnd() {
    TimeUpdate();
    std::string out = CallerRecordListing(Call.caller);
    for (const std::string& w : DropFileWarnings()) out += Shown(w) + "\n";
    // A BBS that runs doors on a pty (Magicka) leaves the socket it names
    // open: without --stdio the door would talk beside the BBS's relay.
    if (Call.caller.DropFileKind == DropKind::Door32 && Call.caller.Door32CommType != 0 &&
        !LineOptionGiven() && DescriptorInherited(Call.caller.Door32Handle) && TerminalIdOfFd(0) >= 0)
        out += "Warning: DOOR32.SYS names descriptor " + std::to_string(Call.caller.Door32Handle) +
               ", which is open, while standard input is a terminal: the host may run doors on a pty: add "
               "--stdio\n";
    PrintStandardOutput(out);
    CloseAllTextFiles();
    EndWith(ExitCode::Done);
}
