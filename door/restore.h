// The restore request as a value: the volume and names the dialogue
// gathers and the hand-over takes, and the blank-padded forms in which the
// summary, the messages and the request log show them.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "door/settings.h"

struct RestoreRequest {
    // The confirmed volume as typed; empty whenever no volume is asked.
    std::string volume;
    // The names as accepted, at most seven; the dialogue upper-cases the
    // first before the summary.  Empty for a whole-volume request.
    std::vector<std::string> names;
    // The whole volume: the hand-over passes "*.*" in place of names.
    bool wholeVolume = false;
};

// The volume as the messages and the log line show it: one leading blank
// (" 3"), or empty when there is none.
std::string VolumeShown(const std::string& volume);

// The seven name slots as the summary and the log line show them: slot 1
// " " + name + " " (" *.*" for the whole volume), slots 2 to 7 name + " ",
// an unused slot empty.  Index 0 is slot 1.
std::array<std::string, kMaxNames> NameSlots(const RestoreRequest& r);
