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

// The listing as it is built: one Name=value line a field.
struct Listing {
    std::string out;
    void Text(const char* name, const std::string& v) { out += std::string(name) + "=" + Shown(v) + "\n"; }
    void Num(const char* name, int64_t v) { out += std::string(name) + "=" + std::to_string(v) + "\n"; }
};

// Who the caller is and the user record's counts.
void ListIdentity(Listing& l, const CallerRecord& c) {
    l.Text("UserName", c.UserName);
    l.Text("FirstName", c.FirstName);
    l.Text("LastName", c.LastName);
    l.Text("UserAlias", c.UserAlias);
    l.Text("City", c.City);
    l.Text("HomePhone", c.HomePhone);
    l.Text("DataPhone", c.DataPhone);
    l.out += "Password=********\n";  // never shown, whatever it holds
    l.Num("UserRecordNumber", c.UserRecordNumber);
    l.Num("SecurityLevel", c.SecurityLevel);
    l.Num("TimesOn", c.TimesOn);
    l.Text("LastDateOn", c.LastDateOn);
    l.Num("Uploads", c.Uploads);
    l.Num("Downloads", c.Downloads);
    l.Num("PageLength", c.PageLength);
    l.Text("ExpertMode", c.ExpertMode);
    l.Text("DefaultProtocol", c.DefaultProtocol);
    l.Text("UserComment", c.UserComment);
    l.Text("ExpirationDate", c.ExpirationDate);
    l.Num("NodeNumber", c.NodeNumber);
}

// The line and how the caller's terminal was found.
void ListConnection(Listing& l, const CallerRecord& c) {
    l.Num("ComPort", c.ComPort);
    l.Num("ComIrq", c.ComIrq);
    l.Text("BaudText", c.BaudText);
    l.Text("PortSpeedText", c.PortSpeedText);
    l.Num("LocalMode", c.LocalMode ? 1 : 0);
    l.Num("ErrorCorrected", c.ErrorCorrected);
    l.Num("GraphicsMode", DosFlag(c.GraphicsMode));
    l.Text("GraphicsText", c.GraphicsText);
    l.Num("AnsiDetected", DosFlag(c.AnsiDetected));
}

// The time budget and the clock values it is kept by.
void ListTime(Listing& l, const CallerRecord& c) {
    l.Num("TimeLeftAtStart", c.TimeLeftAtStart);
    l.Num("TimeAdjust", c.TimeAdjust);
    l.Num("DoorStartMinute", c.DoorStartMinute);
    l.Num("MinutesInDoor", c.MinutesInDoor);
    l.Num("MinutesLeft", c.MinutesLeft);
    l.Num("MinutesUsed", c.MinutesUsed);
    l.Num("LogonMinute", c.LogonMinute);
    l.Text("LogonTimeText", c.LogonTimeText);
    l.Num("LogonSeconds", c.LogonSeconds);
    l.Num("TimeAllowed", c.TimeAllowed);
    l.Num("ElapsedTimeOn", c.ElapsedTimeOn);
    l.out += "InactivityStart=" + RealShown(c.InactivityStart) + "\n";
}

// The sysop's console toggles.
void ListConsole(Listing& l, const CallerRecord& c) {
    l.Num("LocalDisplayOn", DosFlag(c.LocalDisplayOn));
    l.Num("PrinterOn", c.PrinterOn);
    l.Num("PageBell", c.PageBell);
    l.Num("CallerAlarm", c.CallerAlarm);
    l.Text("SysopNextFlag", c.SysopNextFlag);
    l.Text("NodeChatStatus", c.NodeChatStatus);
}

// The configuration file's lines and the door's own names.
void ListConfiguration(Listing& l, const CallerRecord& c) {
    l.Text("DropFilePath", c.DropFilePath);
    l.Text("BbsName", c.BbsName);
    l.Text("SysopFirstName", c.SysopFirstName);
    l.Text("SysopLastName", c.SysopLastName);
    l.Text("SysopName", c.SysopName);
    l.Text("ProductName", c.ProductName);
    l.Text("VersionText", c.VersionText);
    l.out += std::string("DropFileKind=") + KindName(c.DropFileKind) + "\n";
}

// The values kept only to be written back, summarised.
void ListKept(Listing& l, const CallerRecord& c) {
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
    l.out += "RetainedLines=" + lines + "\n";
    bool pcb = c.DropFileKind == DropKind::PcbSys || c.DropFileKind == DropKind::UsersSys;
    l.out += std::string("PcbSysRecord=") + (pcb ? "128 bytes held" : "not used") + "\n";
    l.out += std::string("UsersSysRecord=") +
             (c.DropFileKind == DropKind::UsersSys ? "258 bytes held" : "not used") + "\n";
    l.Num("ChainSysopFlag", c.ChainSysopFlag);
    l.Text("ChainSysopName", c.ChainSysopName);
    l.Text("UsersFilePath", c.UsersFilePath);
    l.out += "PcbDownloadBytes=" + RealShown(c.PcbDownloadBytes) + "\n";
    l.out += "ExtraLines=" + std::to_string(c.ExtraLines.size()) + " lines\n";
    l.Num("Door32CommType", c.Door32CommType);
    l.Num("Door32Handle", c.Door32Handle);
    l.Num("Door32HandleGiven", c.Door32HandleGiven ? 1 : 0);
    l.out += std::string("Door32Bytes=") +
             (c.DropFileKind == DropKind::Door32 ? std::to_string(c.Door32Bytes.size()) + " bytes held"
                                                 : "not used") +
             "\n";
    l.Num("Door32MinutesAt", static_cast<int64_t>(c.Door32MinutesAt));
    l.Num("Door32MinutesLength", static_cast<int64_t>(c.Door32MinutesLength));
}

}  // namespace

std::string CallerRecordListing(const CallerRecord& c) {
    Listing l;
    for (void (*section)(Listing&, const CallerRecord&) :
         {ListIdentity, ListConnection, ListTime, ListConsole, ListConfiguration, ListKept})
        section(l, c);
    return l.out;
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
