// Screen utilities: the ANSI probe, the two pause prompts, and the paged
// display of the sysop's text files (with raw ANSI lines passed through).
#include "lintel/screens.h"
#include "lintel/call.h"
#include "term/colors.h"

#include "lintel/events.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/status.h"
#include "lintel/trimcase.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/serial.h"
#include "os/wait.h"
#include "term/screen.h"

namespace {

constexpr int kPageLines = 21;

std::string Blanks(size_t n) { return std::string(n, ' '); }

bool HasEsc(const std::string& s) { return s.find('\x1b') != std::string::npos; }

bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool CursorReportComplete(const std::string& bytes) {
    // ESC [ digits ; digits R, anywhere in what has arrived.
    for (size_t i = bytes.find('\x1b'); i != std::string::npos; i = bytes.find('\x1b', i + 1)) {
        size_t p = i + 1;
        if (p >= bytes.size() || bytes[p] != '[') continue;
        size_t d = ++p;
        while (p < bytes.size() && Digit(static_cast<unsigned char>(bytes[p]))) ++p;
        if (p == d || p >= bytes.size() || bytes[p] != ';') continue;
        d = ++p;
        while (p < bytes.size() && Digit(static_cast<unsigned char>(bytes[p]))) ++p;
        if (p > d && p < bytes.size() && bytes[p] == 'R') return true;
    }
    return false;
}

}  // namespace

void DetectAnsi() {
    if (Call.caller.LocalMode) {
        Call.caller.AnsiDetected = true;
        return;
    }
    CheckPoint();  // the probe is output like any other
    ComFlush();
    SendToCaller(EscChar + "[6n");
    // The answer is awaited for two seconds at most; a complete cursor
    // report ends the wait at once.  Nothing is taken from the buffer yet.
    Deadline answer;
    answer.AfterMillis(DelayMillis(2));
    while (!HangupPending() && !ComLineGone() && !answer.Passed()) {
        if (ComBytesWaiting() != 0 && CursorReportComplete(ComReceived())) break;
        WaitForEvents(WaitNewBytes);
    }
    while (ComBytesWaiting() != 0) {
        if (ComReadByte() == '[') {
            Call.caller.AnsiDetected = true;
            ComFlush();
            return;
        }
    }
}

void PressEnter() {
    NewLines(1);
    int16_t row = Output.CursorRow, col = Output.CursorCol;
    bool ansi = Call.caller.AnsiDetected;
    if (ansi)
        ColorPrint(Blanks(27) + "Press <}ENTER}> to Continue",
                   {.fg = Color::LightRed, .blink = 1, .row = 23, .col = 1});
    else
        ColorPrint(Blanks(27) + "Press <ENTER> to Continue", {.fg = Color::White, .lineEnd = 1});
    GetInput({.maxLen = 1, .fg = Color::LightGreen, .skipLineEnd = true});
    if (ansi) {
        ColorPrint(Blanks(55), {.fg = Color::LightRed, .row = 23, .col = 1});
        SetCursor(row, col);
    }
}

void MorePrompt() {
    NewLines(1);
    int16_t row = Output.CursorRow, col = Output.CursorCol;
    bool ansi = Call.caller.AnsiDetected;
    if (ansi) {
        ColorPrint(Blanks(20) + "Press <}ENTER}> to Continue or",
                   {.fg = Color::LightRed, .blink = 1, .row = 23, .col = 1});
        ColorPrint("<}E}> to Exit", {.fg = Color::LightRed, .blink = 1});
    } else {
        ColorPrint(Blanks(20) + "Press <ENTER> to Continue or <E> to Exit",
                   {.fg = Color::White, .lineEnd = 1});
    }
    GetInput({.maxLen = 1, .fg = Color::LightGreen, .skipLineEnd = true});
    if (ansi) {
        ColorPrint(Blanks(65), {.fg = Color::LightRed, .row = 23, .centre = 1});
        SetCursor(row, col);
    }
}

namespace {

// After 21 counted lines: the more-prompt, then a fresh page unless the
// caller stopped with E (false).
bool PageTurn(TextPage& page) {
    if (page.lineCount != kPageLines + 1) return true;
    MorePrompt();
    if (Call.input.InputBuffer == "E" || Call.input.InputBuffer == "e") return false;
    page.lineCount = 1;
    ClearScreen();
    return true;
}

}  // namespace

bool PageLine(TextPage& page, const std::string& line, const std::string& prefix) {
    if (!prefix.empty()) ColorPrint(prefix, {.fg = Color::Yellow});
    bool escAtStart = HasEsc(line.substr(0, 5));
    bool escAtEnd = HasEsc(line.size() > 7 ? line.substr(line.size() - 7) : line);
    if (escAtStart || escAtEnd) {
        // Sent as it stands, so the caller's (and the console's) ANSI
        // driver interprets it.  It bypasses ColorPrint, so it passes
        // its own check point: a file of raw lines still notices a lost
        // carrier or a hot key at every line.
        CheckPoint();
        DrawRaw(line, Output.CursorRow, Output.CursorCol);
        if (!escAtEnd) {
            SetCursor(static_cast<int16_t>(Output.CursorRow + 1), 1);
            SendToCaller(CrLf);
            ++page.lineCount;
        }
    } else {
        ColorPrint(line, {.fg = Color::White, .lineEnd = 1});
        ++page.lineCount;
    }
    return PageTurn(page);
}

bool PageText(TextPage& page, const std::string& text, int16_t fg) {
    ColorPrint(text, {.fg = fg, .lineEnd = 1, .codesAsText = true});
    ++page.lineCount;
    return PageTurn(page);
}

void DisplayFileRef(std::string& name, int16_t& pauseAtEnd) {
    name = Trim(name);
    if (FileMissing(name) != 0) {
        NewLines(1);
        ColorPrint("File not found!", {.fg = Color::LightRed, .beep = 1, .lineEnd = 1, .centre = 1});
        Delay(2);
        return;
    }

    ClearScreen();
    TextPage page;
    TextFile file;  // closes itself if an error or the end of the door leaves early
    TextOpen(file, name);
    std::string line;
    // An end-of-file mark ends the text; a last line without CR LF is shown.
    while (TextReadLine(file, line, true))
        if (!PageLine(page, line)) break;
    TextClose(file);

    if (pauseAtEnd == 1) PressEnter();
}

void DisplayFile(std::string name, int16_t pauseAtEnd) { DisplayFileRef(name, pauseAtEnd); }
