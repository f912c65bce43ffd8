// The restore request dialogue: the volume question and the names the
// caller gives over the title screen, gathered into a RestoreRequest, the
// summary and the confirmation that hands it over.
#pragma once
#include <cstdint>
#include <string>

#include "door/settings.h"

// Seconds the confirmation waits, below the 240-second inactivity limit so
// that a silent caller is refused rather than timed out.
constexpr int kConfirmSeconds = 230;

// Main-menu choice 3, under the door's settings, extension lines and
// texts.  Returns after "Q" at the volume or file prompt (the caller
// redraws the menu); every other way out ends the door.
void RequestDialogue(const DoorConfig& config);
// The same, from a search result: an existing volume given is taken
// without its question, and a name given stands for the first file name
// typed (checked as typed ones are).  Either may be "".
void RequestDialogueFor(const DoorConfig& config, const std::string& volume, const std::string& name);
// The turning reels drawn over the middle of the title cassette.
void DrawReels();
