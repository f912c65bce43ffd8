// The restore request dialogue: the volume question and its check, the
// file-name loop with its refusals, the summary after POST.MSG and the
// confirmation that ends the door with a submitted or refused request.
#include "door/request.h"

#include "door/catalogue.h"
#include "door/dosname.h"
#include "door/handover.h"
#include "door/restore.h"
#include "door/screentext.h"
#include "door/settings.h"
#include "lintel/call.h"
#include "lintel/exitcode.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "os/files.h"
#include "os/process.h"
#include "term/colors.h"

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
void Refuse(const std::string& text, bool lineEnd, int16_t blanks, int16_t row) {
    ColorPrint(text, {.fg = Color::Green, .lineEnd = lineEnd, .centre = 1});
    PressEnter();
    ColorPrint(std::string(blanks, ' '), {.fg = Color::Black, .row = row, .col = 20});
}

// The volume confirmation; the caller's volume is shown with its colour
// codes as plain characters, so it cannot recolour the door's text.
void AskVolumeConfirmation(const std::string& volume) {
    const std::string head = "  Is the volume number of your file<s>, Vol# ";
    const std::string tail = " (Y/N)> ";
    if (!HoldsColorCode(volume)) {
        ColorPrint(head + "~" + volume + "~" + tail, {.fg = Color::Yellow, .row = 17, .col = 12});
        return;
    }
    ColorPrint(head, {.fg = Color::Yellow, .row = 17, .col = 12});
    ColorPrint(volume, {.fg = Color::LightBlue, .codesAsText = true});
    ColorPrint(tail, {.fg = Color::Yellow});
    // The echo stands where it would after one print with its "~" pair.
    AdvanceCursor(2);
}

// True when the typed volume names a listing file in the door's directory.
// The name is tested before the file system is asked about it.
bool VolumeExists(const std::string& volume) {
    return PlainDosName(volume, false) && FileMissing(volume) == 0 && !FileIsDirectory(volume);
}

// The volume question, asked until a volume that exists is confirmed,
// which then stands in volume.  Leave::Menu after "Q".  A volume given by
// a search result that exists is taken without a question.
Leave VolumeQuestion(const std::string& given, std::string& volume) {
    if (!given.empty() && VolumeExists(given)) {
        volume = given;
        return Leave::Summary;
    }
    for (;;) {
        ColorPrint(Art("       Enter `volume number` of files or <Q>uit »"),
                   {.fg = Color::Cyan, .row = 16, .col = 14});
        GetInput({.maxLen = 5, .fg = Color::Red});
        ColorPrint(std::string(8, ' '), {.fg = Color::Cyan, .row = 16, .col = 61});
        if (UpperCase(Call.input.InputBuffer) == "Q") return Leave::Menu;
        const std::string typed = Call.input.InputBuffer.empty() ? "1" : Call.input.InputBuffer;
        AskVolumeConfirmation(typed);
        GetInput({.maxLen = 1, .fg = Color::Red});
        ColorPrint(std::string(61, ' '), {.fg = Color::Black, .row = 17, .col = 13});
        if (Call.input.InputBuffer.empty() || UpperCase(Call.input.InputBuffer) == "N") continue;
        if (!VolumeExists(typed)) {
            ColorPrint("     Bad volume number or volume does not exist",
                       {.fg = Color::LightGray, .row = 16, .col = 14});
            PressEnter();
            continue;
        }
        volume = typed;
        return Leave::Summary;
    }
}

// The file-name loop, which adds the names accepted to r.  Leave::Menu
// after "Q"; Summary with the names entered.  A name given by a search
// result stands for the first one typed and is checked as a typed one is.
Leave FileNames(const DoorSettingsRecord& settings, const DoorSettingTexts& texts, std::string given,
                RestoreRequest& r) {
    const bool wildcards = SettingIs(settings.AllowWildcards, "Y");
    int k = 1;
    for (;;) {
        Call.input.InputBuffer.clear();
        if (k > settings.MaxFiles) return Leave::Summary;
        ColorPrint(std::string(19, ' '), {.fg = Color::Black, .row = 18, .col = 60});
        ColorPrint(
            "       Enter file # }" + std::to_string(k) + " of" + texts.MaxFilesText + "} to restore        ",
            {.fg = Color::Red, .row = 16, .col = 16});
        ColorPrint("       to the BBS for `download.`            ",
                   {.fg = Color::LightGray, .row = 17, .col = 20});
        ColorPrint(" <Q>uit, <R>estore or enter filename }>} ",
                   {.fg = Color::LightBlue, .blink = 1, .row = 18, .col = 20});
        if (given.empty()) {
            GetInput({.maxLen = 16, .fg = Color::Red});
        } else {
            Call.input.InputBuffer.swap(given);
            given.clear();
            // Shown where the echo stands, never interpreted.
            ColorPrint(CallerText(Call.input.InputBuffer), {.fg = Color::Red, .codesAsText = true});
        }
        std::string name = Trim(Call.input.InputBuffer);
        std::string upper = UpperCase(name);
        if (upper == "Q") return Leave::Menu;  // the request is dropped
        if (upper == "R") {
            if (settings.MaxFiles != 1) return Leave::Summary;
            name.clear();
        }
        if (name.empty()) {
            NewLines(1);
            Refuse("Sorry you must }enter} a filename!!", false, 37, 20);
            continue;
        }
        if (!wildcards) {
            if (name.find_first_of("?*") != std::string::npos) {
                Refuse("Sorry no ^wildcard^ characters!!", true, 34, 19);
                continue;
            }
            if (!CatalogueLookup(name, r.volume, settings)) continue;
        }
        // Only plain DOS names are ever handed on, whatever the settings.
        if (!PlainDosName(name, wildcards)) {
            CatalogueNotFound(name, r.volume);
            continue;
        }
        // Names past the seventh are asked for but not held.
        if (r.names.size() < kMaxNames) r.names.push_back(name);
        ++k;
    }
}

// POST.MSG, the summary and the confirmation, which hands r over.  Never
// returns.
[[noreturn]] void SummaryAndConfirmation(const DoorSettingsRecord& settings, const DoorSettingTexts& texts,
                                         RestoreRequest r) {
    NewLines(3);
    Call.input.InputBuffer.clear();
    DisplayFile("POST.MSG", 1);
    ClearScreen();
    if (SettingIs(settings.WholeVolume, "Y")) {
        ColorPrint("        File(s) being restored are          ",
                   {.fg = Color::LightGray, .bg = Color::Red, .row = 5, .centre = 1});
        ColorPrint("Files in volume #" + VolumeShown(r.volume),
                   {.fg = Color::LightGray, .row = 7, .col = 24, .codesAsText = true});
    } else {
        // The first name is recorded upper-cased too; the others keep the
        // caller's case and are shown upper-cased.
        if (!r.names.empty()) r.names[0] = UpperCase(r.names[0]);
        const std::array<std::string, kMaxNames> slots = NameSlots(r);
        ColorPrint("           File(s) being restored are          ",
                   {.fg = Color::LightGray, .bg = Color::Red, .row = 5, .centre = 1});
        for (int i = 0; i < 7; ++i) {
            std::string label = "(" + std::to_string(i + 1) + ")" + (i == 0 ? "" : " ");
            ColorPrint(label + (i == 0 ? slots[0] : UpperCase(slots[i])),
                       {.fg = Color::LightGray, .row = 7 + i, .col = 24, .codesAsText = true});
        }
    }
    for (;;) {
        ColorPrint(" Restore the files listed above? (Y/N) > ",
                   {.fg = Color::LightGray, .bg = Color::Red, .row = 15, .centre = 1});
        GetInput({.maxLen = 2, .seconds = kConfirmSeconds, .fg = Color::LightGray, .bg = Color::Red});
        std::string answer = UpperCase(Call.input.InputBuffer);
        if (answer == "Y") SubmitRequest(r, settings, texts, Call.caller);
        if (answer == "N" || answer == "-1") {
            SetExitCode(ExitCode::RequestRefused);
            ExitDoor(Goodbye::Skip);
        }
    }
}

}  // namespace

void RequestDialogue(const DoorConfig& config) { RequestDialogueFor(config, "", ""); }

void RequestDialogueFor(const DoorConfig& config, const std::string& volume, const std::string& name) {
    const DoorSettingsRecord& settings = config.settings;
    const DoorSettingTexts& texts = config.texts;
    for (int16_t row : {15, 17, 18})
        ColorPrint(std::string(38, ' '), {.fg = Color::Black, .row = row, .col = 24});
    ColorPrint(std::string(38, ' '), {.fg = Color::Black, .row = 20, .col = 23});
    // The extended menu's rows below those: choice 5, the prompt and the news.
    if (ExtensionsOn(config.extras)) {
        ColorPrint(std::string(38, ' '), {.fg = Color::Black, .row = 19, .col = 24});
        ColorPrint(std::string(42, ' '), {.fg = Color::Black, .row = 21, .col = 23});
        ColorPrint(std::string(78, ' '), {.fg = Color::Black, .row = 22, .col = 2});
    }
    DrawReels();
    RestoreRequest r;
    if (!SettingIs(settings.AskVolume, "N")) {
        if (VolumeQuestion(volume, r.volume) == Leave::Menu) return;
        if (SettingIs(settings.WholeVolume, "Y")) {
            r.wholeVolume = true;
            SummaryAndConfirmation(settings, texts, r);
        }
    }
    if (FileNames(settings, texts, name, r) == Leave::Menu) return;
    SummaryAndConfirmation(settings, texts, r);
}
