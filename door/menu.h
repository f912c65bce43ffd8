// The title screen with its cassette and the four-item main menu that
// dispatches to the help text, the volume browser and the request dialogue
// (and, with configuration line 11, to the search and the caller's own
// requests).
#pragma once
#include <array>
#include <string>

#include "door/settings.h"

// The seven title-art lines as stored (code page 437, colour codes in the
// cassette), each centred by its stored length: lines 1 and 7 start on
// column 9, lines 2 to 6 on column 8, so the frame stands on columns 39
// and 69 of rows 6 to 12.
const std::array<std::string, 7>& TitleArt();

// Clears the screen and draws the title line, the title art, the menu
// items and the blanked row 19 (choices 5 and 6 on rows 19 and 20 with the
// extensions on).
void DrawMainMenu(const DoorExtrasRecord& extras);

// Draws the menu and serves it, under the door's settings, extension lines
// and texts, until the door ends.
[[noreturn]] void MainMenu(const DoorConfig& config);
