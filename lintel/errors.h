// Run-time error reporting: the error texts, ErrorMessage (local screen,
// one LINTEL.ERR line, the end of the process) and the door run time's
// handler ErrorTrap with its "ERROR!" banner.  Nothing reaches the caller.
#pragma once
#include <cstdint>
#include <string>
#include "term/doserror.h"

// Location numbers of the door's numbered steps.
enum : int16_t {
    LocStartup = 10,
    LocColorPrint = 4444,  // 4444-4481: ColorPrint's steps
    LocStatusHelp = 11111,
    LocStatusLine = 22222,
};

// "Undefined error" for numbers not in the table.
const char* ErrorTexts(int16_t number);

// The LINTEL.ERR line for this error at the clock's present moment,
// without its CR LF.
std::string ErrorLogLine(int16_t number, int16_t location);

// What the failure means for the call, added to the one-line report for the
// system log and standard error (not to the screen or LINTEL.ERR).
void ErrorReportContext(const std::string& what);

[[noreturn]] void ErrorMessage(int16_t& number, int16_t& location);
// ErrorMessage with the reason in the door's own words on the line before
// the error text ("COM5 has no device: run with --com 5=DEVICE").
[[noreturn]] void ErrorReport(DosError error, int16_t location, const std::string& reason);
[[noreturn]] void ErrorReport(int16_t number, int16_t location, const std::string& reason);
// The file the failure concerns, put in front of the one-line report
// ("REEL.CFG: File not found (error 53 in line 10)"); the local screen and
// LINTEL.ERR keep their form.
void ErrorReportFile(const std::string& file);
// The DoorError's own words, where it carries some, as the report's context
// (unless one is set already).
void ErrorReportWhy(const DoorError& e);
// With --check: reports are shown plain (no banner) and LINTEL.ERR is
// never written.
void ErrorLogSuppressed(bool suppressed);
[[noreturn]] void ErrorTrap(int16_t number, int16_t location);
// True once ErrorTrap or ErrorMessage has begun (no handler runs after).
bool ErrorHandlingActive();
void ResetErrorState();
