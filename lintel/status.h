// The sysop's status bar on rows 24 and 25 (the caller's data, minutes used
// and left), the key legend in its place, and the F3, F4, F7 toggles.
// Nothing here is ever sent to the caller, and nothing here passes a check
// point.
#pragma once
#include <cstdint>
#include <string>

// The status bar's state: 1 while the key legend is shown in its place.
struct StatusBarState {
    int16_t LegendShown = 0;
};

// The time update, then the bar when the local display is on.
void StatusLine();
// Shows the legend, or puts the bar back.
void StatusHelp();
void TogglePrinter();
void TogglePageBell();
void ToggleAlarm();

// Fills rows 24 and 25 with blanks, black on light grey.
void BlankStatusBar();
// Lays out the local console under a fresh bar: the bar blanked and
// redrawn, colour 7 on 0, the window rows 1-23, the cursor visible at 1,1
// (StatusLine then puts it at CursorRow, CursorCol).
void LayOutConsole();

// Helpers the bar is made of, for tests.
std::string TimesOnText(int16_t timesOn);
std::string ThreeColumns(int32_t value);
