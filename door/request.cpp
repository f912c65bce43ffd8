// The restore request dialogue: the volume question and its check, the
// file-name loop with its refusals, the summary after POST.MSG and the
// confirmation that ends the door with a submitted or refused request.
#include "door/request.h"

#include "door/records.h"
#include "door/screentext.h"
#include "door/settings.h"
#include "lintel/exitcode.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "platform/colors.h"
#include "platform/files.h"
#include "platform/process.h"

RequestState Request;

void ResetRequest() { Request = RequestState{}; }

bool PlainDosName(const std::string& name, bool wildcards) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string::npos && (ext.empty() || ext.size() > 3)) return false;
    for (const std::string* part : {&base, &ext}) {
        for (unsigned char c : *part) {
            if (c <= ' ' || c >= 127) return false;
            if (std::string("\"./\\[]:|<>+=;,").find(static_cast<char>(c)) != std::string::npos) return false;
            if ((c == '?' || c == '*') && !wildcards) return false;
        }
    }
    return true;
}

void DrawReels() {
    // Over the middle of the title cassette, whose frame stands on columns
    // 39 and 69: the tape between two reels, and the "*" made to blink.
    ColorPrint(Art("─▌▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▐─"), {.fg = Color::DarkGray, .row = 8, .col = 45, .lineEnd = 1});
    ColorPrint(Art("▌▄███▄▄▄▄▄▄▄▄███▄▐"), {.fg = Color::DarkGray, .row = 9, .col = 46, .lineEnd = 1});
    ColorPrint(Art("▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄"), {.fg = Color::Brown, .row = 10, .col = 45, .lineEnd = 1});
    ColorPrint("{*{", {.fg = Color::Black, .blink = 1, .row = 7, .col = 60});
}

namespace {

enum class Leave { Menu, Summary };

// The file-name loop's refusals share this shape: message, pause, blank
// one row.
void Refuse(const std::string& text, int16_t lineEnd, int16_t blanks, int16_t row) {
    ColorPrint(text, {.fg = Color::Green, .lineEnd = lineEnd, .centre = 1});
    PressEnter();
    ColorPrint(std::string(blanks, ' '), {.fg = Color::Black, .row = row, .col = 20});
}

// The volume confirmation; the caller's volume is shown with its colour
// codes as plain characters, so it cannot recolour the door's text.
void AskVolumeConfirmation() {
    const std::string head = "  Is the volume number of your file<s>, Vol# ";
    const std::string tail = " (Y/N)> ";
    if (!HoldsColorCode(Request.VolumeText)) {
        ColorPrint(head + "~" + Request.VolumeText + "~" + tail, {.fg = Color::Yellow, .row = 17, .col = 12});
        return;
    }
    ColorPrint(head, {.fg = Color::Yellow, .row = 17, .col = 12});
    Output.NoColorCodes = 1;
    ColorPrint(Request.VolumeText, {.fg = Color::LightBlue});
    ColorPrint(tail, {.fg = Color::Yellow});
    // The echo stands where it would after one print with its "~" pair.
    Output.CursorCol = static_cast<int16_t>(std::min<int>(80, Output.CursorCol + 2));
}

// True when the typed volume names a listing file in the door's directory.
// The name is tested before the file system is asked about it.
bool VolumeExists(const std::string& volume) {
    return PlainDosName(volume, false) && FileMissing(volume) == 0 && !FileIsDirectory(volume);
}

// The volume question, asked until a volume that exists is confirmed.
// Leave::Menu after "Q".  A volume given by a search result that exists
// is taken without a question.
Leave VolumeQuestion(const std::string& given) {
    if (!given.empty() && VolumeExists(given)) {
        Request.VolumeText = " " + given;
        return Leave::Summary;
    }
    for (;;) {
        ColorPrint(Art("       Enter `volume number` of files or <Q>uit »"),
                   {.fg = Color::Cyan, .row = 16, .col = 14});
        GetInput(5, 0, Color::Red, Color::Black);
        ColorPrint(std::string(8, ' '), {.fg = Color::Cyan, .row = 16, .col = 61});
        if (UpperCase(Input.InputBuffer) == "Q") return Leave::Menu;
        Request.VolumeText = Input.InputBuffer.empty() ? "1" : Input.InputBuffer;
        AskVolumeConfirmation();
        GetInput(1, 0, Color::Red, Color::Black);
        ColorPrint(std::string(61, ' '), {.fg = Color::Black, .row = 17, .col = 13});
        if (Input.InputBuffer.empty() || UpperCase(Input.InputBuffer) == "N") continue;
        if (!VolumeExists(Request.VolumeText)) {
            ColorPrint("     Bad volume number or volume does not exist",
                       {.fg = Color::LightGray, .row = 16, .col = 14});
            PressEnter();
            continue;
        }
        Request.VolumeText = " " + Request.VolumeText;
        return Leave::Summary;
    }
}

// The file-name loop.  Leave::Menu after "Q"; Summary with the names
// entered.  A name given by a search result stands for the first one
// typed and is checked as a typed one is.
Leave FileNames(std::string given) {
    const bool wildcards = SettingIs(DoorSettings.AllowWildcards, "Y");
    int16_t k = 1;
    for (;;) {
        Input.InputBuffer.clear();
        if (k > DoorSettings.MaxFiles) return Leave::Summary;
        ColorPrint(std::string(19, ' '), {.fg = Color::Black, .row = 18, .col = 60});
        ColorPrint("       Enter file # }" + std::to_string(k) + " of" + DoorTexts.MaxFilesText +
                       "} to restore        ",
                   {.fg = Color::Red, .row = 16, .col = 16});
        ColorPrint("       to the BBS for `download.`            ",
                   {.fg = Color::LightGray, .row = 17, .col = 20});
        ColorPrint(" <Q>uit, <R>estore or enter filename }>} ",
                   {.fg = Color::LightBlue, .blink = 1, .row = 18, .col = 20});
        if (given.empty()) {
            GetInput(16, 0, Color::Red, Color::Black);
        } else {
            Input.InputBuffer.swap(given);
            given.clear();
            Output.NoColorCodes = 1;  // shown where the echo stands, never interpreted
            ColorPrint(CallerText(Input.InputBuffer), {.fg = Color::Red});
        }
        std::string name = Trim(Input.InputBuffer);
        std::string upper = UpperCase(name);
        if (upper == "Q") {
            ResetRequest();
            return Leave::Menu;
        }
        if (upper == "R") {
            if (DoorSettings.MaxFiles != 1) return Leave::Summary;
            name.clear();
        }
        if (name.empty()) {
            NewLines(1);
            Refuse("Sorry you must }enter} a filename!!", 0, 37, 20);
            continue;
        }
        if (!wildcards) {
            if (name.find_first_of("?*") != std::string::npos) {
                Refuse("Sorry no ^wildcard^ characters!!", 1, 34, 19);
                continue;
            }
            if (!CatalogueLookup(name)) continue;
        }
        // Only plain DOS names are ever handed on, whatever the settings.
        if (!PlainDosName(name, wildcards)) {
            CatalogueNotFound(name);
            continue;
        }
        if (k == 1)
            Request.NameSlots[0] = " " + name + " ";
        else if (k <= kMaxNames)
            Request.NameSlots[k - 1] = name + " ";
        ++k;
    }
}

// POST.MSG, the summary and the confirmation.  Never returns.
[[noreturn]] void SummaryAndConfirmation() {
    DoorTexts.PortText = " " + DoorTexts.PortText;
    NewLines(3);
    Input.InputBuffer.clear();
    DisplayFile("POST.MSG", 1);
    ClearScreen();
    if (SettingIs(DoorSettings.WholeVolume, "Y")) {
        ColorPrint("        File(s) being restored are          ",
                   {.fg = Color::LightGray, .bg = Color::Red, .row = 5, .centre = 1});
        Output.NoColorCodes = 1;
        ColorPrint("Files in volume #" + Request.VolumeText, {.fg = Color::LightGray, .row = 7, .col = 24});
    } else {
        Request.NameSlots[0] = UpperCase(Request.NameSlots[0]);
        ColorPrint("           File(s) being restored are          ",
                   {.fg = Color::LightGray, .bg = Color::Red, .row = 5, .centre = 1});
        for (int i = 0; i < 7; ++i) {
            std::string label = "(" + std::to_string(i + 1) + ")" + (i == 0 ? "" : " ");
            Output.NoColorCodes = 1;
            ColorPrint(label + (i == 0 ? Request.NameSlots[0] : UpperCase(Request.NameSlots[i])),
                       {.fg = Color::LightGray, .row = static_cast<int16_t>(7 + i), .col = 24});
        }
    }
    for (;;) {
        ColorPrint(" Restore the files listed above? (Y/N) > ",
                   {.fg = Color::LightGray, .bg = Color::Red, .row = 15, .centre = 1});
        GetInput(2, kConfirmSeconds, Color::LightGray, Color::Red);
        std::string answer = UpperCase(Input.InputBuffer);
        if (answer == "Y") SubmitRequest();
        if (answer == "N" || answer == "-1") {
            SetExitCode(ExitCode::RequestRefused);
            ExitDoor(Goodbye::Skip);
        }
    }
}

}  // namespace

void RequestDialogue() { RequestDialogueFor("", ""); }

void RequestDialogueFor(const std::string& volume, const std::string& name) {
    for (int16_t row : {15, 17, 18})
        ColorPrint(std::string(38, ' '), {.fg = Color::Black, .row = row, .col = 24});
    ColorPrint(std::string(38, ' '), {.fg = Color::Black, .row = 20, .col = 23});
    // The extended menu's rows below those: choice 5, the prompt and the news.
    if (ExtensionsOn()) {
        ColorPrint(std::string(38, ' '), {.fg = Color::Black, .row = 19, .col = 24});
        ColorPrint(std::string(42, ' '), {.fg = Color::Black, .row = 21, .col = 23});
        ColorPrint(std::string(78, ' '), {.fg = Color::Black, .row = 22, .col = 2});
    }
    DrawReels();
    if (!SettingIs(DoorSettings.AskVolume, "N")) {
        if (VolumeQuestion(volume) == Leave::Menu) return;
        if (SettingIs(DoorSettings.WholeVolume, "Y")) {
            Request.NameSlots[0] = " *.*";
            SummaryAndConfirmation();
        }
    }
    if (FileNames(name) == Leave::Menu) return;
    SummaryAndConfirmation();
}
