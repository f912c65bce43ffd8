// Run-time error reporting.  ErrorMessage shows the error's text on the
// local screen (even with the display off), appends one line to LINTEL.ERR
// and ends the process without a drop-file write-back; ErrorTrap, the door
// run time's own handler, first shows a big "ERROR!".  The caller is told
// nothing.
#include "lintel/errors.h"

#include "os/clock.h"
#include "os/console.h"
#include "os/files.h"
#include "os/process.h"
#include "os/report.h"
#include "os/wait.h"
#include "term/colors.h"
#include "term/dos.h"
#include "term/screen.h"

namespace {

// What the error report knows before an error comes: whether one is being
// handled, whether LINTEL.ERR is left alone (--check), the failure in words
// and the file it concerns.
struct ReportState {
    bool handling = false;
    bool logSuppressed = false;
    std::string context, subject;
};
ReportState Report;

struct ErrorText {
    int16_t number;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {1, "NEXT without FOR"},
    {2, "Syntax Error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal Function Call"},
    {6, "Overflow"},
    {7, "Out of Memory"},
    {8, "Undefined line number"},
    {9, "Subscript out of range"},
    {10, "Duplicate Definition"},
    {11, "Division by Zero"},
    {12, "Illegal direct"},
    {13, "Type mismatch"},
    {14, "Out of String Space"},
    {15, "String too long"},
    {16, "String formula too complex"},
    {17, "Can't continue"},
    {18, "Undefined user function"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {22, "Missing operand"},
    {23, "Line buffer overflow"},
    {24, "Device Timeout"},
    {25, "Device fault"},
    {26, "FOR without NEXT"},
    {27, "Out of Paper"},
    {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad File Name or Number"},
    {53, "File not found"},
    {54, "Bad File Mode"},
    {55, "File already OPEN"},
    {56, "FIELD statement active."},
    {57, "Device I/O Error"},
    {58, "File Already Exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input Past End"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {66, "Direct statement in file"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

// A blank or "-", the digits, one trailing blank.
std::string LogNumber(int16_t n) {
    std::string digits = std::to_string(n < 0 ? -static_cast<int32_t>(n) : n);
    return (n < 0 ? "-" : " ") + digits + " ";
}

}  // namespace

const char* ErrorTexts(int16_t number) {
    for (const ErrorText& e : kErrorTexts)
        if (e.number == number) return e.text;
    return "Undefined error";
}

std::string ErrorLogLine(int16_t number, int16_t location) {
    return "Lintel: ERROR # " + LogNumber(number) + " in Line" + LogNumber(location) + " ON " +
           ClockDateText() + " AT " + ClockTimeText();
}

bool ErrorHandlingActive() { return Report.handling; }

void ResetErrorState() { Report = ReportState{}; }

void ErrorLogSuppressed(bool suppressed) { Report.logSuppressed = suppressed; }

void ErrorReportContext(const std::string& what) { Report.context = what; }

void ErrorReportFile(const std::string& file) { Report.subject = file; }

void ErrorReportWhy(const DoorError& e) {
    if (Report.context.empty()) Report.context = e.why;
}

void ErrorReport(DosError error, int16_t location, const std::string& reason) {
    ErrorReport(ErrorNumber(error), location, reason);
}

void ErrorReport(int16_t number, int16_t location, const std::string& reason) {
    ScreenSetColor(Color::White, Color::Black);
    ScreenNewLine();
    ScreenWrite(reason);
    // The reason is what the one-line report needs most.
    if (Report.context.empty()) Report.context = reason;
    ErrorMessage(number, location);
}

void ErrorMessage(int16_t& number, int16_t& location) {
    Report.handling = true;
    const char* text = ErrorTexts(number);

    ScreenSetColor(Color::LightRed + Color::Blink, Color::Black);
    ScreenBeep();
    ScreenNewLine();
    ScreenWrite(text);
    ScreenSetColor(Color::White, Color::Black);
    ScreenWrite("  Aborting.......");
    ScreenNewLine();

    DelayOrKey(2);
    ScreenBeep();

    // A headless door's sysop looks in the system log or the BBS's log.
    ReportFailure((Report.subject.empty() ? "" : Report.subject + ": ") + std::string(text) + " (error " +
                  std::to_string(number) + " in line " + std::to_string(location) + ")" +
                  (Report.context.empty() ? "" : ": " + Report.context));

    try {
        if (!Report.logSuppressed) AppendLine("LINTEL.ERR", ErrorLogLine(number, location) + "\r\n");
    } catch (...) {
        // A failure while logging is not reported again: the line is lost.
    }
    EndProcess();
}

void ErrorTrap(int16_t number, int16_t location) {
    Report.handling = true;
    // --check prints plain lines and never waits.
    if (Report.logSuppressed) ErrorMessage(number, location);
    ScreenClearWindow();
    BigText("ERROR!", "", 8, 15, MakeAttribute(Color::LightRed, Color::Black));
    DelayOrKey(5);
    // The key that cut the banner short is used up: the text's own wait
    // is a wait of its own.
    PcKey key;
    if (!KeyQueue().empty()) KeyRead(key);
    ErrorMessage(number, location);
}
