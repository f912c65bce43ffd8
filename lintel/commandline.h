// The door's command line: the options of the POSIX build that stand
// before the door's own command tail, read into Call.options, and the tail split
// DOS fashion into the configuration file and the IRQ digit.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Options that stand before the door's own command tail.
struct DoorOptions {
    std::string commandTail;  // the configuration file, optionally "/" and an IRQ digit
    std::string console;      // --console DEVICE
    bool headless = false;    // --headless
    bool check = false;       // --check
    bool stdio = false;       // --stdio
    int socketFd = -1;        // --socket FD
    std::string dropFile;     // --dropfile PATH (over configuration line 1)
    int16_t node = -1;        // --node N (over the drop file's), -1 none
    std::string dir;          // --dir DIR, the door's directory
    std::string connect;      // --connect HOST:PORT or unix:PATH
    bool telnet = false;      // --telnet: telnet on the line (--stdio, --connect)
    bool raw = false;         // --raw: raw bytes on the line (--socket, DOOR32.SYS's socket)
    bool quiet = false;       // --quiet: nothing on standard error
    bool utf8 = false;        // --utf8: the caller's terminal is UTF-8
    int connectFd = -1;       // the stream --connect opened
};

// The command line read without acting on it (for DoorCommandLine and tests).
enum class CommandLineAction { Run, Help, Version, Error };
struct ParsedCommandLine {
    CommandLineAction action = CommandLineAction::Run;
    DoorOptions options;
    std::vector<std::pair<int16_t, std::string>> comDevices;  // --com N=DEVICE
    std::string error;                                        // with Error
};
ParsedCommandLine ParseDoorCommandLine(const std::vector<std::string>& args);

// True when the local console would be, or may be, the caller's own
// terminal: the console's terminal (consoleId, -1 none) is standard input
// or output under --stdio, or one of the --com devices; or --stdio has a
// terminal on standard input or output (terminal ids, -1 none) and no
// --console named the sysop's.  The console is headless then.
bool ConsoleIsCallerLine(int64_t consoleId, bool consoleNamed, bool stdio, int64_t stdinId, int64_t stdoutId,
                         const std::vector<int64_t>& comIds);

// The command tail split DOS fashion: an IRQ suffix "/" and one character
// at its end gives ComIrq (0 when that character is no digit or missing);
// the rest, trimmed, is the configuration file.
void SplitCommandTail(const std::string& tail, std::string& configPath, int16_t& irq);

// True when the command line names the caller's line (--stdio, --socket,
// --connect):
// such a call is always remote, whatever the drop file's port says.
bool LineOptionGiven();

// Reads argv into Call.options (and the COM device map).  --help and --version
// print and end with 0; an unknown option prints usage and ends with 1.
// A relative --dropfile is made absolute from the directory the door was
// started in, then --dir becomes the current directory.
// --connect opens its stream first, before anything is read (not under
// --check, which touches nothing); a failure is reported on standard error
// and ends with ExitCode::ConnectFailed.
// Then installs the signal handlers and opens the local console: the
// controlling terminal or --console's, headless with --headless or --check,
// or when that terminal is the caller's (--stdio's terminal, a --com device).
void DoorCommandLine(int argc, char** argv);

// Writes text on standard output at once (the usage, the version, the
// --check listing).
void PrintStandardOutput(const std::string& text);
