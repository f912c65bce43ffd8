// The sysop's status bar on rows 24 and 25 and the key legend that takes its
// place (Home, F3, F4, F7).  Everything is put on the local screen by direct
// cell writes; nothing is sent to the caller and no check point is passed.
#include "lintel/status.h"

#include "lintel/call.h"
#include "lintel/errors.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "os/clock.h"
#include "term/colors.h"
#include "term/doserror.h"
#include "term/screen.h"

namespace {

const unsigned char kBar = ScreenAttribute(Color::Black, Color::LightGray);
const unsigned char kNode = ScreenAttribute(Color::Yellow, Color::Red);
const unsigned char kMark = ScreenAttribute(Color::Black + Color::Blink, Color::LightGray);

// Writes text from (row, col) on, one cell per byte; what runs past column
// 80 is not shown.  Returns the column after the text.
int16_t PutText(int16_t row, int16_t col, const std::string& text, unsigned char attr) {
    for (unsigned char c : text) {
        ScreenPutCell(row, col, c, attr);
        ++col;
    }
    return col;
}

}  // namespace

void BlankStatusBar() {
    for (int16_t row = 24; row <= 25; ++row)
        for (int16_t col = 1; col <= 80; ++col) ScreenPutCell(row, col, ' ', kBar);
}

void LayOutConsole() {
    ScreenSetWindow(1, 25);
    BlankStatusBar();
    ScreenSetColor(Color::LightGray, Color::Black);
    ScreenSetWindow(1, 23);
    ScreenGoto(1, 1);
    ScreenShowCursor(true);
    StatusLine();
}

namespace {

// The node as the bar and the legend start with it: a blank follows a
// one-digit node.  Returns the column after it.
int16_t PutNode() {
    std::string node = std::to_string(Call.caller.NodeNumber);
    if (Call.caller.NodeNumber < 10) node += ' ';
    return PutText(24, 1, node, kNode);
}

// Groups of three digits with a comma, for the five- and six-column forms.
std::string WithThousands(int32_t v) {
    std::string digits = std::to_string(v);
    return digits.substr(0, digits.size() - 3) + "," + digits.substr(digits.size() - 3);
}

std::string YesNo(int16_t flag) { return flag == -1 ? "Y" : "N"; }

void DrawBar() {
    if (Call.status.LegendShown != 0) {
        Call.status.LegendShown = 0;
        BlankStatusBar();
    }

    // Row 24: who is on, the door's title, minutes used, the PCBoard mark,
    // the logon time.
    int16_t col = PutNode();
    std::string who = "(" + Call.caller.BaudText;
    if (!Call.caller.LocalMode && Call.caller.ErrorCorrected != 0) who += "E";
    who += ") " + Call.caller.UserName;
    col = PutText(24, col, who, kBar);

    std::string title = Call.caller.ProductName + Call.caller.VersionText;
    int16_t titleCol = static_cast<int16_t>((79 - static_cast<int>(title.size())) / 2);
    if (titleCol < col) titleCol = static_cast<int16_t>(col + 2);
    PutText(24, titleCol, title, kBar);

    PutText(24, 71, ThreeColumns(Call.caller.MinutesUsed), kBar);
    if (PcbFamily()) {
        std::string mark =
            Call.caller.SysopNextFlag.empty() ? std::string(" ") : Call.caller.SysopNextFlag.substr(0, 1);
        PutText(24, 74, mark, kMark);
    }
    PutText(24, 75, Call.caller.LogonTimeText, kBar);

    // Row 25: terminal, last call, level, calls, transfers, minutes left,
    // the clock.
    PutText(25, 1, Call.caller.AnsiDetected ? "G" : "A", kBar);
    PutText(25, 3, "(" + Call.caller.LastDateOn + ")  ", kBar);
    // The number inside "Sec(...)" has no source; it is always 0.
    PutText(25, 15, "Sec(0)=" + std::to_string(Call.caller.SecurityLevel), kBar);
    col = PutText(25, 27, "Times On=" + TimesOnText(Call.caller.TimesOn), kBar);
    PutText(25, col,
            "  Up:Dn=" + std::to_string(Call.caller.Uploads) + ":" + std::to_string(Call.caller.Downloads),
            kBar);
    PutText(25, 60, "HOME=Help", kBar);
    PutText(25, 71, ThreeColumns(Call.caller.MinutesLeft), kBar);
    PutText(25, 75, ClockTimeText().substr(0, 5), kBar);
}

void DrawLegend() {
    BlankStatusBar();
    int16_t col = PutNode();
    const std::string up(1, '\x18'), down(1, '\x19'), right(1, '\x1a'), left(1, '\x1b');
    std::string keys;
    if (PcbFamily()) {
        keys = "ALT-N = NEXT   ALT-X = DOS    " + up + " = Time+   " + down + " = Time-   " + right +
               " = Level+   " + left + " = Level-";
    } else {
        keys = " " + up + " = Add Time     " + down + " = Subtract Time     " + right + " = Add Level     " +
               left + " = Subtract Level ";
    }
    PutText(24, col, keys, kBar);
    PutText(25, 1, "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat", kBar);
    PutText(25, 12, YesNo(Call.caller.PrinterOn), kBar);
    PutText(25, 24, YesNo(Call.caller.PageBell), kBar);
    PutText(25, 47, YesNo(Call.caller.CallerAlarm), kBar);
}

// Back to the door's window with the local cursor at the tracked position.
void BackToWindow(int16_t row, int16_t col) {
    ScreenSetWindow(1, 23);
    ScreenSetColor(Color::LightGray, Color::Black);
    SetCursor(row, col);
    ScreenGoto(Output.CursorRow, Output.CursorCol);
    ScreenShowCursor(true);
}

}  // namespace

std::string TimesOnText(int16_t timesOn) {
    // 1,234 in five columns, 12,345 in six.
    if (timesOn >= 1000) return WithThousands(timesOn);
    if (timesOn >= 10) return std::to_string(timesOn);
    // A small or negative count keeps its sign column and a trailing blank.
    return (timesOn < 0 ? "" : " ") + std::to_string(timesOn) + " ";
}

std::string ThreeColumns(int32_t value) {
    std::string digits = std::to_string(value);
    if (digits.size() > 3) return "%" + digits;
    return std::string(3 - digits.size(), ' ') + digits;
}

void StatusLine() {
    try {
        TimeUpdate();
        if (Call.caller.LocalDisplayOn) {
            int16_t row = Output.CursorRow, col = Output.CursorCol;
            ScreenSetWindow(1, 25);
            DrawBar();
            SetCursor(row, col);
            ScreenGoto(Output.CursorRow, Output.CursorCol);
        }
        ScreenSetWindow(1, 23);
        ScreenSetColor(Color::LightGray, Color::Black);
    } catch (const DoorError& e) {
        int16_t number = e.number;
        int16_t location = LocStatusLine;
        ErrorMessage(number, location);
    }
}

void StatusHelp() {
    try {
        if (Call.status.LegendShown == 0) {
            Call.status.LegendShown = 1;
            if (!Call.caller.LocalDisplayOn) return;
            int16_t row = Output.CursorRow, col = Output.CursorCol;
            ScreenSetWindow(1, 25);
            DrawLegend();
            BackToWindow(row > 23 ? 23 : row, col);
        } else if (Call.status.LegendShown == 1) {
            Call.status.LegendShown = 0;
            if (!Call.caller.LocalDisplayOn) return;
            int16_t row = Output.CursorRow, col = Output.CursorCol;
            BlankStatusBar();
            BackToWindow(row, col);
            StatusLine();
        }
    } catch (const DoorError& e) {
        int16_t number = e.number;
        int16_t location = LocStatusHelp;
        ErrorMessage(number, location);
    }
}

namespace {

void ToggleWithLegend(int16_t& flag) {
    flag = ToggleFlag(flag);
    Call.status.LegendShown = 0;
    StatusHelp();
}

}  // namespace

void TogglePrinter() { ToggleWithLegend(Call.caller.PrinterOn); }
void TogglePageBell() { ToggleWithLegend(Call.caller.PageBell); }
void ToggleAlarm() { ToggleWithLegend(Call.caller.CallerAlarm); }
