// The restore request: the volume and seven name slots the caller fills,
// and the dialogue that fills them over the title screen, shows the
// summary and asks for the confirmation.
#pragma once
#include <array>
#include <string>

// The request the caller fills.
struct RequestState {
    // The volume as typed, with one leading blank once confirmed; empty
    // while none is chosen and whenever no volume is asked.
    std::string VolumeText;
    // Slot 1: " " + name + " " (or " *.*"); slots 2 to 7: name + " "; empty
    // when unused.  Index 0 is slot 1.
    std::array<std::string, 7> NameSlots;
};
extern RequestState Request;
// Puts the request back to its start-up value: VolumeText and the seven
// slots empty.
void ResetRequest();

// Seconds the confirmation waits, below the 240-second inactivity limit so
// that a silent caller is refused rather than timed out.
constexpr int16_t kConfirmSeconds = 230;

// Main-menu choice 3.  Returns after "Q" at the volume or file prompt (the
// caller redraws the menu); every other way out ends the door.
void RequestDialogue();
// The same, from a search result: an existing volume given is taken
// without its question, and a name given stands for the first file name
// typed (checked as typed ones are).  Either may be "".
void RequestDialogueFor(const std::string& volume, const std::string& name);
// The turning reels drawn over the middle of the title cassette.
void DrawReels();

// A plain DOS file name: one to eight name characters, optionally one dot
// and one to three more; no blank, control character, double quote or any
// of . / \ [ ] : | < > + = ; , apart from that dot.  "?" and "*" count as
// name characters only when wildcards is true.
bool PlainDosName(const std::string& name, bool wildcards);
