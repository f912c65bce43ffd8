// Door shutdown: ExitDoor says goodbye when asked, brings the time values up
// to date, has the drop file written back, releases the line without
// hanging up and ends the call with the exit code last set (EndProcess
// throws DoorEnd up to main).
#include "lintel/shutdown.h"

#include <cmath>

#include "lintel/call.h"
#include "lintel/dropwrite.h"
#include "lintel/errors.h"
#include "lintel/exitcode.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/trimcase.h"
#include "os/files.h"
#include "os/process.h"
#include "os/serial.h"
#include "term/colors.h"
#include "term/doserror.h"
#include "term/screen.h"

namespace {

bool begun = false;

// Blanks that centre a line whose measured text is t (78 characters at
// most are measured); a half goes to the even neighbour.
std::string Indent(const std::string& t) {
    size_t len = t.size() > 78 ? 78 : t.size();
    double indent = std::nearbyint((80.0 - static_cast<double>(len)) / 2.0);
    return std::string(static_cast<size_t>(indent), ' ');
}

void SayGoodbye() {
    NewLines(2);
    const std::string& product = Call.caller.ProductName;
    ColorPrint(Indent("Thank YOU FOR USING " + product) + "Thank you for using ^" + product + "^",
               {.fg = Color::Yellow, .lineEnd = 1});
    NewLines(1);
    std::string bbs = Trim(Call.caller.BbsName);
    ColorPrint(Indent("PLEASE WAIT WHILE " + bbs + " RELOADS.") + "Please wait while |" + bbs + "| reloads.",
               {.fg = Color::LightCyan});
    ColorPrint(" ", {.fg = Color::White, .lineEnd = 1});
    NewLines(2);
}

}  // namespace

bool ShutdownBegun() { return begun; }

void ResetShutdownState() { begun = false; }

void ExitDoor(Goodbye goodbye) {
    // From here a timer tick no longer starts a shutdown of its own.
    begun = true;
    CloseAllTextFiles();
    if (goodbye == Goodbye::Say) SayGoodbye();

    // The values written back are brought up to date first: with the local
    // display off no status line has run the time update lately.
    TimeUpdate();
    if (Call.caller.DropFileKind == DropKind::None) {
        ScreenBeep();
        ScreenWrite("Error writing " + Call.caller.DropFilePath);
        ScreenNewLine();
    } else {
        try {
            WriteDropFile(Call.caller);
        } catch (const DoorError& e) {
            // Whatever the call's end was, the BBS is told the drop file
            // did not come back.
            SetExitCode(ExitCode::DropFileNotWritten);
            ErrorReportContext(Call.caller.DropFilePath + " was not written back");
            ErrorTrap(e.number, e.location);
        }
    }

    if (!Call.caller.LocalMode && ComIsOpen()) ComClose();
    CloseAllTextFiles();
    EndProcess();
}
