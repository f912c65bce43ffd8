// Adding a volume: its listing N, its line in VOLUME, REELINDX.DAT and
// REELVOL/N.TAB written as one stream while the source is read, so a source
// of a million members costs the memory of its names' hashes, not of its
// members.  Nothing is replaced until every file is written and synced.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AddPlan {
    std::string doorDir, number, source, title;
    // The door's files, under the spellings they already have.
    std::string listingPath, volumePath, indexPath;
    bool checksum = false;  // each member's SHA-256 recorded too
};

struct AddResult {
    int64_t files = 0, bytes = 0;
    std::vector<std::string> notes;  // for standard error: aliases that had to change
};

// Throws VolError (and changes nothing then).
AddResult AddVolume(const AddPlan& p);
// Takes the volume out of its listing, VOLUME, REELINDX.DAT (streamed the
// same way) and REELVOL; throws VolError.
void RemoveVolume(const AddPlan& p);
