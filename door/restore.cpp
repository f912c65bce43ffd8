// The display forms of a restore request: the leading blank of the volume
// and the blank-padded name slots.
#include "door/restore.h"

std::string VolumeShown(const std::string& volume) { return volume.empty() ? "" : " " + volume; }

std::array<std::string, kMaxNames> NameSlots(const RestoreRequest& r) {
    std::array<std::string, kMaxNames> slots;
    if (r.wholeVolume) {
        slots[0] = " *.*";
        return slots;
    }
    for (size_t i = 0; i < r.names.size() && i < slots.size(); ++i)
        slots[i] = (i == 0 ? " " : "") + r.names[i] + " ";
    return slots;
}
