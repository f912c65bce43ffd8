// The main menu: the title line, the name of the door beside a tape
// cassette, the four choices (six with the extensions of configuration
// line 11, and the news line once per call) and the one-key prompt that
// dispatches them.
#include "door/menu.h"

#include "door/browser.h"
#include "door/request.h"
#include "door/screentext.h"
#include "door/search.h"
#include "door/settings.h"
#include "door/yours.h"
#include "lintel/call.h"
#include "lintel/exitcode.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "os/process.h"
#include "term/colors.h"
#include "version.h"

namespace {

// The door's name drawn in single-line box characters, 31 columns wide:
// "Reel" above "house".  The last row loses its first column (it is
// blank) because that title line is one column shorter.
const char* const kNameArt[6] = {
    "    ┬─┐ ┌─┐ ┌─┐ ┬              ", "    ├┬┘ ├┤  ├┤  │              ", "    ┴└─ └─┘ └─┘ ┴─┘            ",
    "          ┬ ┬ ┌─┐ ┬ ┬ ┌─┐ ┌─┐  ", "          ├─┤ │ │ │ │ └─┐ ├┤   ", "          ┴ ┴ └─┘ └─┘ └─┘ └─┘  ",
};

// The cassette, exactly as the title art stores it.
const char* const kCassette[7] = {
    "╔═════════════════════════════╗",   "║@▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒*▒▒▒▒▒▒▒▒@║",
    "║}█████ ██████████████████ ████}║", "║}█████ ▀████████████████▀ ████}║",
    "║}█████▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄████}║", "║@▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒@║",
    "╚═════════════════════════════╝",
};

std::array<std::string, 7> BuildTitleArt() {
    std::array<std::string, 7> lines;
    lines[0] = std::string(30, ' ') + Art(kCassette[0]);
    for (int i = 1; i <= 5; ++i) lines[i] = Art(kNameArt[i - 1]) + Art(kCassette[i]);
    lines[6] = Art(kNameArt[5]).substr(1) + Art(kCassette[6]);
    return lines;
}

struct MenuItem {
    const char* text;
    int16_t fg, row;
};

const MenuItem kMenuItems[] = {
    {"{(1){ Help with Reelhouse " REEL_VERSION " ", Color::LightMagenta, 15},
    {"{(2){ View files stored on tape ", Color::LightRed, 16},
    {"{(3){ Restore files for download ", Color::White, 17},
    {"{(4){ Quit back to the bbs", Color::LightBlue, 18},
};

// With the extensions on (configuration line 11), two more choices below
// the four, the prompt one row lower and a row for the news under it.
const MenuItem kExtraItems[] = {
    {"{(5){ Search the catalogue ", Color::LightCyan, 19},
    {"{(6){ Your requests ", Color::LightGreen, 20},
};
constexpr int16_t kExtraPromptRow = 21, kNewsRow = 22;

}  // namespace

const std::array<std::string, 7>& TitleArt() {
    static const std::array<std::string, 7> lines = BuildTitleArt();
    return lines;
}

void DrawMainMenu(const DoorExtrasRecord& extras) {
    ClearScreen();
    Call.input.InputBuffer.clear();
    NewLines(4);  // rows 1 to 4 stay empty; the title line falls on row 5
    ColorPrint(std::string(23, ' ') + Call.caller.VersionText + std::string(24, ' '),
               {.fg = Color::LightGray, .bg = Color::Blue, .lineEnd = 1, .centre = 1});
    for (const std::string& line : TitleArt())
        ColorPrint(line, {.fg = Color::LightRed, .lineEnd = 1, .centre = 1});
    for (const MenuItem& item : kMenuItems)
        ColorPrint(item.text, {.fg = item.fg, .row = item.row, .col = 24});
    if (!ExtensionsOn(extras)) {
        ColorPrint(std::string(53, ' '), {.fg = Color::Black, .row = 19, .col = 11});
        return;
    }
    for (const MenuItem& item : kExtraItems)
        ColorPrint(item.text, {.fg = item.fg, .row = item.row, .col = 24});
}

void MainMenu(const DoorConfig& config) {
    const bool extended = ExtensionsOn(config.extras);
    bool newsTold = false;  // the news line is shown once per call
    for (;;) {
        DrawMainMenu(config.extras);
        if (extended && !newsTold) {
            newsTold = true;
            std::string news = RequestNews(Call.caller);
            if (!news.empty()) ColorPrint(news, {.fg = Color::White, .row = kNewsRow, .centre = 1});
        }
        for (bool redraw = false; !redraw;) {
            if (extended)
                ColorPrint("Enter your selection `1,2,3,4,5 or 6` ? ",
                           {.fg = Color::Yellow, .row = kExtraPromptRow, .col = 23});
            else
                ColorPrint("Enter your selection `1,2,3 or 4` ? ",
                           {.fg = Color::Yellow, .row = 20, .col = 23});
            GetInput({.maxLen = 1, .seconds = 240, .fg = Color::Red});
            if (Call.input.InputBuffer == "1") {
                DisplayFile("HELP.INF", 0);
                PressEnter();
                redraw = true;
            } else if (Call.input.InputBuffer == "2") {
                VolumeBrowser();
                redraw = true;
            } else if (Call.input.InputBuffer == "3") {
                RequestDialogue(config);
                redraw = true;
            } else if (extended && Call.input.InputBuffer == "5") {
                CatalogueSearch(config);
                redraw = true;
            } else if (extended && Call.input.InputBuffer == "6") {
                YourRequests(config, Call.caller);
                redraw = true;
            } else if (Call.input.InputBuffer == "4") {
                ClearScreen();
                SetExitCode(ExitCode::CallerQuit);
                ExitDoor(Goodbye::Say);
            } else {
                // The tracked column after the prompt is 59 (its two code
                // characters count), so these blanks cover the echoed key;
                // 63 after the longer prompt.
                if (extended)
                    ColorPrint("  ", {.fg = Color::Yellow, .row = kExtraPromptRow, .col = 62});
                else
                    ColorPrint("  ", {.fg = Color::Yellow, .row = 20, .col = 58});
            }
        }
    }
}
