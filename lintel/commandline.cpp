// The door's command line: the options of the POSIX build before the
// door's own command tail (line backend, COM devices, which terminal is the
// local console), the usage text, and the DOS-style split of the tail into
// the configuration file and the IRQ digit.
#include "lintel/commandline.h"

#include <cstdio>
#include <cstdlib>

#include "lintel/call.h"
#include "lintel/exitcode.h"
#include "lintel/trimcase.h"
#include "os/console.h"
#include "os/files.h"
#include "os/process.h"
#include "os/report.h"
#include "os/serial.h"
#include "os/ttyid.h"
#include "os/wait.h"
#include "term/cp437.h"
#include "term/screen.h"
#include "version.h"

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

// --connect's stream, opened before the door reads or writes anything, so
// that a listener it cannot reach leaves everything as it was.
void ConnectCaller() {
    ConnectAddress address;
    std::string why;
    bool ok = ParseConnectAddress(Call.options.connect, address, why);
    if (ok && !Call.options.check) {
        Call.options.connectFd = ConnectStream(address, why);
        ok = Call.options.connectFd >= 0;
    }
    if (ok) return;
    // A headless door's sysop finds it in the system log too; --check
    // only says it.
    std::string text = "--connect " + Call.options.connect + ": " + why;
    if (Call.options.check && !Call.options.quiet)
        PrintTo(stderr, "reelhous: " + text + "\n");
    else
        ReportFailure(text);
    EndWith(ExitCode::ConnectFailed);
}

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

// The options that take no value: each sets one flag.
struct FlagOption {
    const char* name;
    bool DoorOptions::*flag;
};
const FlagOption kFlagOptions[] = {
    {"--stdio", &DoorOptions::stdio}, {"--headless", &DoorOptions::headless},
    {"--check", &DoorOptions::check}, {"--telnet", &DoorOptions::telnet},
    {"--raw", &DoorOptions::raw},     {"--quiet", &DoorOptions::quiet},
    {"--utf8", &DoorOptions::utf8},
};

// A text option's value: any but empty.
bool TakeText(std::string& into, const std::string& value) {
    if (value.empty()) return false;
    into = value;
    return true;
}

// A number option's value: a whole number from 0 to max.
template <typename T>
bool TakeNumber(T& into, const std::string& value, long max) {
    long n;
    if (!WholeNumber(value, max, n)) return false;
    into = static_cast<T>(n);
    return true;
}

// The options that take a value ("--name=value" or "--name value"): the
// refusal when no value follows, the refusal of a value read refuses,
// and the reading.
struct ValueOption {
    const char* name;
    const char* missing;
    const char* bad;
    bool (*read)(ParsedCommandLine& p, const std::string& value);
};
const ValueOption kValueOptions[] = {
    {"--dropfile", "--dropfile needs a path", "--dropfile needs a path",
     [](ParsedCommandLine& p, const std::string& v) { return TakeText(p.options.dropFile, v); }},
    {"--dir", "--dir needs a directory", "--dir needs a directory",
     [](ParsedCommandLine& p, const std::string& v) { return TakeText(p.options.dir, v); }},
    {"--node", "--node needs a number from 0 to 32767", "--node needs a number from 0 to 32767",
     [](ParsedCommandLine& p, const std::string& v) { return TakeNumber(p.options.node, v, 32767); }},
    {"--connect", "--connect needs HOST:PORT or unix:PATH", "--connect needs HOST:PORT or unix:PATH",
     [](ParsedCommandLine& p, const std::string& v) { return TakeText(p.options.connect, v); }},
    {"--console", "--console needs a terminal device", "--console needs a terminal device",
     [](ParsedCommandLine& p, const std::string& v) { return TakeText(p.options.console, v); }},
    {"--socket", "--socket needs a descriptor number", "--socket needs a descriptor number",
     [](ParsedCommandLine& p, const std::string& v) { return TakeNumber(p.options.socketFd, v, 1000000); }},
    {"--com", "--com needs N=DEVICE", "--com needs N=DEVICE with N from 1 to 255",
     [](ParsedCommandLine& p, const std::string& v) {
         size_t at = v.find('=');
         long port;
         if (at == std::string::npos || at + 1 >= v.size() || !WholeNumber(v.substr(0, at), 255, port) ||
             port < 1)
             return false;
         p.comDevices.emplace_back(static_cast<int16_t>(port), v.substr(at + 1));
         return true;
     }},
};

template <typename Option, size_t N>
const Option* FindOption(const Option (&table)[N], const std::string& name) {
    for (const Option& o : table)
        if (name == o.name) return &o;
    return nullptr;
}

// The options that cannot go together: the refusal, or "".
std::string Conflict(const DoorOptions& o) {
    if (o.stdio && o.socketFd >= 0) return "--stdio and --socket exclude each other";
    if (!o.connect.empty() && (o.stdio || o.socketFd >= 0)) return "--connect excludes --stdio and --socket";
    if (o.telnet && o.raw) return "--telnet and --raw exclude each other";
    // Telnet on a serial device is no line the door speaks.
    if (o.telnet && !o.stdio && o.socketFd < 0 && o.connect.empty())
        return "--telnet goes with --stdio, --socket or --connect";
    return "";
}

}  // namespace

void PrintStandardOutput(const std::string& text) { PrintTo(stdout, text); }

ParsedCommandLine ParseDoorCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine p;
    auto fail = [&p](const std::string& why) {
        p.action = CommandLineAction::Error;
        p.error = why;
        return p;
    };
    size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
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
        size_t eq = arg.find('=');
        const bool hasValue = eq != std::string::npos;
        if (hasValue) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name == "--help" || name == "--version") {
            p.action = name == "--help" ? CommandLineAction::Help : CommandLineAction::Version;
            return p;
        }
        if (const FlagOption* flag = hasValue ? nullptr : FindOption(kFlagOptions, name)) {
            p.options.*flag->flag = true;
            continue;
        }
        const ValueOption* option = FindOption(kValueOptions, name);
        if (option == nullptr) return fail("unknown option " + arg);
        // The value is the text after "=" or else the next word.
        if (!hasValue) {
            if (i + 1 >= args.size()) return fail(option->missing);
            value = args[++i];
        }
        if (!option->read(p, value)) return fail(option->bad);
    }
    std::string conflict = Conflict(p.options);
    if (!conflict.empty()) return fail(conflict);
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

namespace {

// --dir: the door's directory becomes the working one; a relative
// --dropfile still names a file where the door was started.
void EnterDoorDirectory(DoorOptions& o) {
    if (!o.dropFile.empty() && o.dropFile[0] != '/') o.dropFile = CurrentDirectory() + "/" + o.dropFile;
    if (ChangeDirectory(o.dir) == 0) return;
    if (o.quiet)
        ReportFailure("--dir " + o.dir + ": no such directory");
    else
        PrintTo(stderr, "reelhous: --dir " + o.dir + ": no such directory\n");
    EndWith(ExitCode::BadCommandLine);
}

// What is the caller's line never gets the one-line failure reports meant
// for the BBS's log.
void MarkCallerLines(const ParsedCommandLine& p) {
    if (p.options.stdio) {
        ReportCallerLineFd(0);
        ReportCallerLineFd(1);
    }
    if (p.options.socketFd >= 0) ReportCallerLineFd(p.options.socketFd);
    for (int16_t port = 1; port <= 4; ++port) ReportCallerLineDevice(ComDeviceName(port));
    for (const auto& entry : p.comDevices) ReportCallerLineDevice(entry.second);
}

// The sysop's console, unless it is the caller's line: a BBS that runs the
// door on a pty with --stdio has made that pty our standard input (and
// often our controlling terminal), and a --com device may be that terminal
// too.  Headless when there is none to open.
void OpenConsole(const ParsedCommandLine& p) {
    const DoorOptions& o = p.options;
    std::vector<int64_t> comIds;
    for (const auto& entry : p.comDevices) comIds.push_back(TerminalIdOfPath(entry.second));
    int64_t consoleId = TerminalIdOfPath(o.console);
    if (consoleId < 0 ||
        ConsoleIsCallerLine(consoleId, !o.console.empty(), o.stdio, TerminalIdOfFd(0), TerminalIdOfFd(1),
                            comIds) ||
        !ConsoleOpen(o.console))
        ConsoleHeadless();
}

}  // namespace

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
    Call.options = p.options;
    ReportQuiet(Call.options.quiet);
    // What the BBS handed over, before the door opens anything of its own.
    NoteInheritedDescriptors();
    // The stream to the host's listener, before anything is read and from
    // where the door was started (a relative unix: path included).
    if (!Call.options.connect.empty()) ConnectCaller();
    if (!Call.options.dir.empty()) EnterDoorDirectory(Call.options);
    // Before the console: its own ending handlers only go where nobody else
    // handles the signal, and SIGHUP / SIGTERM are a hang-up for the door.
    InstallSignals();
    for (const auto& [port, device] : p.comDevices) ComMapDevice(port, device);
    if (Call.options.check) {
        // --check prints plain lines and ends at once: its reports go to
        // standard error only, after what start-up wrote on the screen.
        ReportToSystemLog(false);
        DelaysSkipped(true);
    }
    MarkCallerLines(p);
    if (Call.options.headless || Call.options.check) {
        ConsoleHeadless();
        if (Call.options.check && !Call.options.quiet) AtProcessEnd(ScreenToStandardError);
        return;
    }
    OpenConsole(p);
}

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

bool LineOptionGiven() {
    return Call.options.stdio || Call.options.socketFd >= 0 || !Call.options.connect.empty();
}
