// The volume browser: the list of tape volumes (VOLUME) and, for a volume
// the caller names, that volume's listing file, until the caller quits.
#pragma once
#include <string>

// Main-menu choice 2.  Returns when the caller quits with "Q" (the menu is
// redrawn by the caller); otherwise the door ends inside it.
void VolumeBrowser();

// The file a typed volume name shows: the name without its surrounding
// blanks, or "" (shown as a missing file, never opened) when it holds a
// drive or directory part or names a directory.
std::string BrowserFileName(const std::string& typed);
