// The record of the files reelvol placed in download directories,
// REELVOL/placed.log: one tab-separated line per event, appended whole under
// flock.  The latest line for a (download directory, name) pair says
// whether reelvol holds that file there; a file counts as unchanged since
// while lstat of its name still gives a regular file with the recorded
// device, inode, size and modification time.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line of placed.log.
struct PlacedEvent {
    bool removed = false;     // "removed", else "placed"
    std::string stamp;        // UTC, 2026-12-21T06:40:00Z
    std::string downloadDir;  // absolute
    std::string name;         // the entry's name in it
    // "placed" only:
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtimeNs = 0;
    std::string request;  // the id of the request it was restored for
    // "removed" only:
    std::string why;
};

std::string PlacedLogPath(const std::string& doorDir);

// placed <UTC> <DIR> <NAME> <st_dev> <st_ino> <size> <mtime ns> <request id>
// removed <UTC> <DIR> <NAME> <why>
// fields escaped with Escape, tab separated, LF ended.
std::string PlacedLine(const PlacedEvent& e);
// False when the line is no event (damaged lines are passed over by readers).
bool ParsePlacedLine(std::string_view line, PlacedEvent& e);

// A placed event for the file just put under name in downloadDir.
PlacedEvent PlacedNow(const std::string& downloadDir, const std::string& name, const struct stat& st,
                      const std::string& request);
PlacedEvent RemovedNow(const std::string& downloadDir, const std::string& name, const std::string& why);

// Appends the lines in one write under an exclusive flock (not synced: a
// line lost in a crash only makes reelvol keep that file).  Throws
// VolError.
void AppendPlaced(const std::string& doorDir, const std::vector<PlacedEvent>& events);

// The latest event of each pair with a name in names (all names when names
// is empty) in downloadDir, streamed through the log.  A missing log is an
// empty one.  False with why when it cannot be read.
bool LatestPlaced(const std::string& doorDir, const std::string& downloadDir,
                  const std::vector<std::string>& names, std::vector<PlacedEvent>& latest, std::string& why);

// True when the event says reelvol holds the file and st (from lstat of
// the name) is that file unchanged.
bool StillAsPlaced(const PlacedEvent& e, const struct stat& st);
