// Door start-up: the POSIX command line (line backend, COM devices, which
// terminal is the local console), InitDoor in the order start-up must run, and the
// --check listing of the caller record.
#include "lintel/startup.h"

#include <cstdio>
#include <cstdlib>

#include "lintel/chat.h"
#include "lintel/errors.h"
#include "lintel/events.h"
#include "lintel/exitcode.h"
#include "lintel/getsys.h"
#include "lintel/hotkeys.h"
#include "lintel/input.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "lintel/status.h"
#include "lintel/text.h"
#include "platform/clock.h"
#include "platform/colors.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/doserror.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/report.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/ttyid.h"
#include "platform/wait.h"
#include "version.h"

DoorOptions Options;
TextFile ConfigFile;

void ResetStartupState() {
    Options = DoorOptions{};
    TextClose(ConfigFile);
}

namespace {

const char kUsage[] =
    "Usage: reelhous [options] CONFIG[/IRQ]\n"
    "Reelhouse, the tape restore-request door.  CONFIG is the door's configuration\n"
    "file; everything after the options is the door's command tail.\n"
    "\n"
    "  --com N=DEVICE     COM port N is the device DEVICE (repeatable)\n"
    "  --stdio            the caller is on standard input and output\n"
    "  --socket FD        the caller is on the connected socket FD\n"
    "  --connect HOST:PORT, --connect unix:PATH\n"
    "                     connect to the host's listener; the caller is on\n"
    "                     that stream (raw bytes; IPv6 as [ADDRESS]:PORT)\n"
    "  --telnet           speak telnet on the line (--stdio, --connect)\n"
    "  --raw              raw bytes on the line (--socket, a DOOR32.SYS socket):\n"
    "                     for a host that has already decoded telnet\n"
    "  --utf8             the caller's terminal is UTF-8\n"
    "  --console DEVICE   the local console is the terminal DEVICE\n"
    "  --headless         no local console even if a terminal is attached\n"
    "  --dropfile PATH    the drop file (over configuration line 1)\n"
    "  --node N           the node number shown and written back\n"
    "  --dir DIR          the door's directory, where all its files are\n"
    "  --quiet            write nothing on standard error: reports go to the\n"
    "                     system log and LINTEL.ERR only\n"
    "  --check            read the configuration and the drop file, list the\n"
    "                     caller record and warnings, touch nothing; end with\n"
    "                     0, or 250 when the door would refuse them\n"
    "  --help             this text\n"
    "  --version          the door's version\n";

const char kVersion[] = "reelhous (Reelhouse) " REEL_VERSION "\n";

void PrintTo(FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
}

// A whole number 0..max, nothing else.
bool WholeNumber(const std::string& s, long max, long& value) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    value = std::strtol(s.c_str(), nullptr, 10);
    return value <= max;
}

// With --check nothing is painted; whatever start-up had to say on the local
// screen (an error report) is given to the sysop on standard error instead.
void ScreenToStandardError() {
    std::string out;
    for (int16_t row = 1; row <= 25; ++row) {
        std::string text = ScreenRowText(row);
        size_t end = text.find_last_not_of(' ');
        if (end == std::string::npos) continue;
        for (size_t i = 0; i <= end; ++i) out += Cp437ToUtf8(static_cast<unsigned char>(text[i]));
        out += '\n';
    }
    if (!out.empty()) PrintTo(stderr, out);
}

[[noreturn]] void EndWith(ExitCode code) {
    SetExitCode(code);
    EndProcess();
}

// A start-up failure ends with 0, or under --check with the refusal code.
[[noreturn]] void EndRefused() { EndWith(Options.check ? ExitCode::CheckRefused : ExitCode::Done); }

// --connect's stream, opened before the door reads or writes anything, so
// that a listener it cannot reach leaves everything as it was.
void ConnectCaller() {
    ConnectAddress address;
    std::string why;
    bool ok = ParseConnectAddress(Options.connect, address, why);
    if (ok && !Options.check) {
        Options.connectFd = ConnectStream(address, why);
        ok = Options.connectFd >= 0;
    }
    if (ok) return;
    // A headless door's sysop finds it in the system log too; --check
    // only says it.
    std::string text = "--connect " + Options.connect + ": " + why;
    if (Options.check && !Options.quiet)
        PrintTo(stderr, "reelhous: " + text + "\n");
    else
        ReportFailure(text);
    EndWith(ExitCode::ConnectFailed);
}

// The ending when the command tail names no configuration file.
[[noreturn]] void NoConfigurationScreen() {
    ScreenClearWindow();
    ScreenBeep();
    // --check says it in a plain line.
    if (!Options.check) {
        BigText("ERROR!", "", 8, 20, MakeAttribute(Color::LightRed, Color::Black));
        ScreenGoto(20, 20);
    }
    ScreenWrite("No Configuration file has been specified!");
    ReportFailure("No Configuration file has been specified!");
    DelayOrKey(5);
    EndRefused();
}

// The ending when the drop file named is of no known format.
[[noreturn]] void ConfigurationErrorScreen() {
    ScreenBeep();
    ScreenNewLine();
    ScreenWrite("Configuration error!  You must specify the path to one of the following:");
    ScreenNewLine();
    ScreenWrite("USER.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS,");
    ScreenNewLine();
    ScreenWrite("DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT or DOOR32.SYS.");
    ScreenNewLine();
    ReportFailure(
        "Configuration error!  You must specify the path to one of the following: USER.SYS, PCBOARD.SYS, "
        "DOOR.SYS, CALLINFO.BBS, DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT or DOOR32.SYS. (the drop file named: " +
        Caller.DropFilePath + ")");
    Delay(2);
    EndRefused();
}

const EventId kHotKeys[] = {EvF3,    EvF4,    EvF5,    EvF7,    EvF8,    EvF9,    EvF10,  EvAltX1,
                            EvAltX2, EvAltX3, EvAltX4, EvAltN1, EvAltN2, EvAltN3, EvAltN4};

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

ParsedCommandLine ParseDoorCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine p;
    auto fail = [&p](const std::string& why) {
        p.action = CommandLineAction::Error;
        p.error = why;
        return p;
    };
    size_t i = 1;
    for (; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.rfind("--", 0) != 0) {
            // "-h" and the like are no configuration file: the tail starts
            // at the first word that is no option.
            if (arg.size() > 1 && arg[0] == '-') return fail("unknown option " + arg);
            break;
        }
        std::string name = arg, value;
        bool hasValue = false;
        size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        auto takeValue = [&]() {
            if (hasValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        if (name == "--help") {
            p.action = CommandLineAction::Help;
            return p;
        } else if (name == "--version") {
            p.action = CommandLineAction::Version;
            return p;
        } else if (name == "--stdio" && !hasValue) {
            p.options.stdio = true;
        } else if (name == "--headless" && !hasValue) {
            p.options.headless = true;
        } else if (name == "--check" && !hasValue) {
            p.options.check = true;
        } else if (name == "--dropfile") {
            if (!takeValue() || value.empty()) return fail("--dropfile needs a path");
            p.options.dropFile = value;
        } else if (name == "--dir") {
            if (!takeValue() || value.empty()) return fail("--dir needs a directory");
            p.options.dir = value;
        } else if (name == "--node") {
            long node;
            if (!takeValue() || !WholeNumber(value, 32767, node))
                return fail("--node needs a number from 0 to 32767");
            p.options.node = static_cast<int16_t>(node);
        } else if (name == "--telnet" && !hasValue) {
            p.options.telnet = true;
        } else if (name == "--raw" && !hasValue) {
            p.options.raw = true;
        } else if (name == "--quiet" && !hasValue) {
            p.options.quiet = true;
        } else if (name == "--utf8" && !hasValue) {
            p.options.utf8 = true;
        } else if (name == "--connect") {
            if (!takeValue() || value.empty()) return fail("--connect needs HOST:PORT or unix:PATH");
            p.options.connect = value;
        } else if (name == "--console") {
            if (!takeValue() || value.empty()) return fail("--console needs a terminal device");
            p.options.console = value;
        } else if (name == "--socket") {
            long fd;
            if (!takeValue() || !WholeNumber(value, 1000000, fd))
                return fail("--socket needs a descriptor number");
            p.options.socketFd = static_cast<int>(fd);
        } else if (name == "--com") {
            if (!takeValue()) return fail("--com needs N=DEVICE");
            size_t at = value.find('=');
            long port;
            if (at == std::string::npos || at + 1 >= value.size() ||
                !WholeNumber(value.substr(0, at), 255, port) || port < 1)
                return fail("--com needs N=DEVICE with N from 1 to 255");
            p.comDevices.emplace_back(static_cast<int16_t>(port), value.substr(at + 1));
        } else {
            return fail("unknown option " + arg);
        }
    }
    if (p.options.stdio && p.options.socketFd >= 0) return fail("--stdio and --socket exclude each other");
    if (!p.options.connect.empty() && (p.options.stdio || p.options.socketFd >= 0))
        return fail("--connect excludes --stdio and --socket");
    if (p.options.telnet && p.options.raw) return fail("--telnet and --raw exclude each other");
    // Telnet on a serial device is no line the door speaks.
    if (p.options.telnet && !p.options.stdio && p.options.socketFd < 0 && p.options.connect.empty())
        return fail("--telnet goes with --stdio, --socket or --connect");
    std::string tail;
    for (; i < args.size(); ++i) {
        if (!tail.empty()) tail += ' ';
        tail += args[i];
    }
    p.options.commandTail = tail;
    return p;
}

bool ConsoleIsCallerLine(int64_t consoleId, bool consoleNamed, bool stdio, int64_t stdinId, int64_t stdoutId,
                         const std::vector<int64_t>& comIds) {
    if (consoleId < 0) return false;
    if (stdio && (stdinId == consoleId || stdoutId == consoleId)) return true;
    // A BBS that runs the door on a pty of its own may leave its own
    // terminal as ours: only a --console names the sysop's screen then.
    if (stdio && !consoleNamed && (stdinId >= 0 || stdoutId >= 0)) return true;
    for (int64_t id : comIds)
        if (id == consoleId) return true;
    return false;
}

void DoorCommandLine(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    ParsedCommandLine p = ParseDoorCommandLine(args);
    switch (p.action) {
        case CommandLineAction::Help: PrintTo(stdout, kUsage); EndWith(ExitCode::Done);
        case CommandLineAction::Version: PrintTo(stdout, kVersion); EndWith(ExitCode::Done);
        case CommandLineAction::Error:
            // Nothing is read or written: the one line and the usage, at once.
            ReportQuiet(p.options.quiet);
            if (p.options.quiet)
                ReportFailure(p.error);
            else
                PrintTo(stderr, "reelhous: " + p.error + "\n" + kUsage);
            EndWith(ExitCode::BadCommandLine);
        case CommandLineAction::Run: break;
    }
    Options = p.options;
    ReportQuiet(Options.quiet);
    // What the BBS handed over, before the door opens anything of its own.
    NoteInheritedDescriptors();
    // The stream to the host's listener, before anything is read and from
    // where the door was started (a relative unix: path included).
    if (!Options.connect.empty()) ConnectCaller();
    if (!Options.dir.empty()) {
        // A relative --dropfile names a file where the door was started.
        if (!Options.dropFile.empty() && Options.dropFile[0] != '/')
            Options.dropFile = CurrentDirectory() + "/" + Options.dropFile;
        if (ChangeDirectory(Options.dir) != 0) {
            if (Options.quiet)
                ReportFailure("--dir " + Options.dir + ": no such directory");
            else
                PrintTo(stderr, "reelhous: --dir " + Options.dir + ": no such directory\n");
            EndWith(ExitCode::BadCommandLine);
        }
    }
    // Before the console: its own ending handlers only go where nobody else
    // handles the signal, and SIGHUP / SIGTERM are a hang-up for the door.
    InstallSignals();
    for (const auto& [port, device] : p.comDevices) ComMapDevice(port, device);
    // What is the caller's line never gets the one-line failure reports
    // meant for the BBS's log.
    if (Options.check) {
        // --check prints plain lines and ends at once: its reports go to
        // standard error only, after what start-up wrote on the screen.
        ReportToSystemLog(false);
        DelaysSkipped(true);
    }
    if (Options.stdio) {
        ReportCallerLineFd(0);
        ReportCallerLineFd(1);
    }
    if (Options.socketFd >= 0) ReportCallerLineFd(Options.socketFd);
    for (int16_t port = 1; port <= 4; ++port) ReportCallerLineDevice(ComDeviceName(port));
    for (const auto& entry : p.comDevices) ReportCallerLineDevice(entry.second);

    if (Options.headless || Options.check) {
        ConsoleHeadless();
        if (Options.check && !Options.quiet) AtProcessEnd(ScreenToStandardError);
        return;
    }
    // The console is never the caller's line: a BBS that runs the door on a
    // pty with --stdio has made that pty our standard input (and often our
    // controlling terminal), and a --com device may be that terminal too.
    std::vector<int64_t> comIds;
    for (const auto& entry : p.comDevices) comIds.push_back(TerminalIdOfPath(entry.second));
    int64_t consoleId = TerminalIdOfPath(Options.console);
    if (consoleId < 0 ||
        ConsoleIsCallerLine(consoleId, !Options.console.empty(), Options.stdio, TerminalIdOfFd(0),
                            TerminalIdOfFd(1), comIds) ||
        !ConsoleOpen(Options.console))
        ConsoleHeadless();
}

namespace {

// The text before a "/" suffix names a file when it is a name of one: not
// ending in "/", ".", "..", and not a directory on disk.  A tail that is
// the suffix alone ("/3") keeps it as the IRQ of no configuration file.
bool NamesAFile(const std::string& before) {
    if (before.empty()) return true;
    if (before.back() == '/') return false;
    size_t slash = before.rfind('/');
    std::string last = slash == std::string::npos ? before : before.substr(slash + 1);
    if (last == "." || last == "..") return false;
    return !FileIsDirectory(before);
}

}  // namespace

void SplitCommandTail(const std::string& tail, std::string& configPath, int16_t& irq) {
    // The IRQ suffix is looked for at the end only: a POSIX path holds "/"
    // of its own, and "/etc/reel/REEL.CFG" names a file, not IRQ "e".
    std::string t = tail;
    size_t end = t.find_last_not_of(' ');
    t = end == std::string::npos ? "" : t.substr(0, end + 1);
    irq = 0;
    size_t slash = t.rfind('/');
    // Only a file's name takes the suffix: "./C" and "dir/" are paths.
    if (slash != std::string::npos && t.size() - slash <= 2 && NamesAFile(t.substr(0, slash))) {
        if (slash + 1 < t.size() && t[slash + 1] >= '0' && t[slash + 1] <= '9') irq = t[slash + 1] - '0';
        t = t.substr(0, slash);
    }
    configPath = Trim(t);
}

std::string CallerRecordListing() {
    const CallerRecord& c = Caller;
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
    num("LocalMode", c.LocalMode);
    num("ErrorCorrected", c.ErrorCorrected);
    num("GraphicsMode", c.GraphicsMode);
    text("GraphicsText", c.GraphicsText);
    num("AnsiDetected", c.AnsiDetected);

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

    num("LocalDisplayOn", c.LocalDisplayOn);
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
    std::string out = CallerRecordListing();
    for (const std::string& w : DropFileWarnings()) out += Shown(w) + "\n";
    // A BBS that runs doors on a pty (Magicka) leaves the socket it names
    // open: without --stdio the door would talk beside the BBS's relay.
    if (Caller.DropFileKind == DropKind::Door32 && Caller.Door32CommType != 0 && !LineOptionGiven() &&
        DescriptorInherited(Caller.Door32Handle) && TerminalIdOfFd(0) >= 0)
        out += "Warning: DOOR32.SYS names descriptor " + std::to_string(Caller.Door32Handle) +
               ", which is open, while standard input is a terminal: the host may run doors on a pty: add "
               "--stdio\n";
    PrintTo(stdout, out);
    CloseAllTextFiles();
    EndWith(ExitCode::Done);
}

bool LineOptionGiven() { return Options.stdio || Options.socketFd >= 0 || !Options.connect.empty(); }

namespace {

// The backend a line option names; a --socket descriptor that is no
// socket here is refused before anything is sent on it.
void UseLineOption() {
    // Standard input and output and the door's own stream are raw unless
    // --telnet; an inherited socket speaks telnet unless --raw.
    if (Options.stdio) {
        LineUseStdio(Options.telnet);
    } else if (Options.socketFd >= 0) {
        std::string fd = std::to_string(Options.socketFd);
        if (!DescriptorIsSocket(Options.socketFd))
            ErrorReport(DosError::DeviceUnavailable, LocStartup,
                        "--socket " + fd + ": descriptor " + fd + " is not a socket here");
        LineUseSocket(Options.socketFd, !Options.raw);
    } else {
        // The stream opened at the command line (none under --check).
        LineUseConnected(Options.connectFd, Options.telnet);
    }
}

// DOOR32.SYS comm types 1 and 2 hand over the caller's line itself; a
// descriptor that cannot be that line is refused before anything uses it.
void UseDoor32Handle() {
    int32_t fd = Caller.Door32Handle;
    auto refuse = [](DosError error, const std::string& why) {
        ErrorReport(error, LocDoor32, "DOOR32.SYS " + why + ": run with --stdio or --socket");
    };
    std::string names = "names descriptor " + std::to_string(fd);
    if (!Caller.Door32HandleGiven) refuse(DosError::TypeMismatch, "line 2 holds no descriptor number");
    if (!DescriptorInherited(fd)) refuse(DosError::DeviceUnavailable, names + ", which is not open here");
    if (Caller.Door32CommType == 2) {
        if (!DescriptorIsSocket(fd)) refuse(DosError::DeviceUnavailable, names + ", which is not a socket");
        LineUseSocket(fd, !Options.raw);
    } else {
        if (!DescriptorIsTerminal(fd))
            refuse(DosError::DeviceUnavailable, names + ", which is not a serial device");
        LineUseDeviceFd(fd);
    }
}

}  // namespace

void ChooseLine() {
    if (LineOptionGiven()) {
        // The BBS said where the caller is: a remote call, on the drop
        // file's port number when it names one, else 1.
        Caller.LocalMode = 0;
        if (Caller.ComPort < 1) Caller.ComPort = 1;
        UseLineOption();
        return;
    }
    Caller.LocalMode = Caller.BaudText == "LOCAL" ? 1 : 0;
    if (Caller.LocalMode == 1) return;
    if (Caller.DropFileKind == DropKind::Door32) {
        UseDoor32Handle();
        return;
    }
    // A COM port: the device backend (chosen by default) on its device.
    if (LineBackendInUse().UsesComDevice() && Caller.ComPort >= 1 && ComDeviceName(Caller.ComPort).empty()) {
        std::string n = std::to_string(Caller.ComPort);
        ErrorReport(DosError::DeviceUnavailable, LocStartup,
                    "COM" + n + " has no device: run with --com " + n + "=DEVICE");
    }
}

void BindSysopKeys() {
    // Alt-X and Alt-N, once per state of Num Lock and Caps Lock.
    const unsigned char shifts[4] = {ShiftAlt, ShiftAlt | ShiftNumLock, ShiftAlt | ShiftCapsLock,
                                     ShiftAlt | ShiftNumLock | ShiftCapsLock};
    for (int16_t n = 0; n < 4; ++n) {
        DefineKey(static_cast<int16_t>(15 + n), shifts[n], ScanX);
        DefineKey(static_cast<int16_t>(19 + n), shifts[n], ScanN);
    }
    EventBind(EvF3, TogglePrinter);
    EventBind(EvF4, TogglePageBell);
    EventBind(EvF5, DosShell);
    EventBind(EvF7, ToggleAlarm);
    EventBind(EvF8, SysopDump);
    EventBind(EvF9, ToggleDisplay);
    EventBind(EvF10, SysopChat);
    for (EventId ev : {EvAltX1, EvAltX2, EvAltX3, EvAltX4}) EventBind(ev, ToggleExitFlag);
    for (EventId ev : {EvAltN1, EvAltN2, EvAltN3, EvAltN4}) EventBind(ev, ToggleNextFlag);
}

void InitDoor() {
    if (Options.check) {
        // A refusal under --check ends with its own code and logs nothing.
        SetExitCode(ExitCode::CheckRefused);
        ErrorLogSuppressed(true);
    }
    // Until a drop file says otherwise the sysop sees the door: the start-up
    // messages and the DOS-version ending are written on the local screen.
    Caller.LocalDisplayOn = -1;

    // The DOS version.
    int16_t major = 0, minor = 0;
    DosVersion(major, minor);
    if (major < 3) {
        ScreenBeep();
        ScreenClearWindow();
        ScreenNewLine();
        ScreenWrite("This program requires the use of DOS 3.x and above!!");
        ScreenNewLine();
        ReportFailure("This program requires the use of DOS 3.x and above!!");
        ScreenBeep();
        DelayOrKey(5);
        ExitDoor(Goodbye::Skip);
    }

    // Nothing charged or given back yet.
    Caller.TimeAdjust = 0;

    // The Alt keys defined, the hot keys bound but not yet enabled.
    BindSysopKeys();

    // The start minute and the inactivity reference.
    Caller.DoorStartMinute = MinuteOfDay();
    Caller.InactivityStart = static_cast<float>(SecondsSinceMidnight());

    // The command tail: the configuration file and the interrupt line.
    std::string configPath;
    SplitCommandTail(Options.commandTail, configPath, Caller.ComIrq);
    if (configPath.empty()) NoConfigurationScreen();

    // The configuration file's first four lines.  From here a run-time
    // error goes to ErrorTrap (the program's handler) with the start-up
    // location.
    ErrorLocation = LocStartup;
    // The one-line report of a failure here names the file.
    ErrorReportFile(configPath);
    TextOpen(ConfigFile, configPath, kLargestHostFile);
    std::string line[4];
    for (std::string& l : line)
        if (!TextReadLine(ConfigFile, l)) RaiseError(DosError::InputPastEnd);
    ErrorReportFile("");
    Caller.DropFilePath = Trim(Options.dropFile.empty() ? line[0] : Options.dropFile);
    Caller.BbsName = Trim(line[1]);
    Caller.SysopFirstName = Trim(line[2]);
    Caller.SysopLastName = Trim(line[3]);
    Caller.SysopName = Caller.SysopFirstName + " " + Caller.SysopLastName;

    // The drop file.
    if (ReadDropFile() == DropReadResult::NotRecognised) ConfigurationErrorScreen();
    ErrorLocation = LocStartup;

    if (Options.node >= 0) Caller.NodeNumber = Options.node;

    // Local exactly when the speed says so, unless the command line names
    // the caller's line; and which line the open will use.
    ChooseLine();

    // The carrier-loss handler is bound in local calls too (not enabled), so
    // a hang-up signal still ends the door with the drop file written back.
    EventBind(EvCarrier, CarrierLost);

    // --check stops here: the application reads its own settings, then
    // CheckEnd lists what was read.  No key, timer or line is touched.
    if (Options.check) return;

    // Hot keys and the 30-second time check.  A hot key pressed while
    // the door was starting is not acted on: it leaves the buffer first.
    KeyboardPoll();
    std::deque<PcKey>& keys = KeyQueue();
    for (auto it = keys.begin(); it != keys.end();) {
        EventId ev;
        it = HotKeyEvent(*it, ev) ? keys.erase(it) : it + 1;
    }
    for (EventId ev : kHotKeys) EventEnable(ev);
    EventBind(EvTimer, TimeCheck);
    TimerStart(30);
    EventEnable(EvTimer);

    // The line, unless the caller sits at the console.
    if (Caller.LocalMode == 0) {
        LineUseUtf8(Options.utf8);
        ComOpen(Caller.ComPort, Caller.ComIrq, 8, 0, 0, 2);
        EventEnable(EvCarrier);
    }
    ClearScreen();
}
