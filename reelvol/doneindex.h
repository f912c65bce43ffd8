// REELVOL/done.log: the ids of done/ in the order they were filed, one a
// line, appended under flock, so "reelvol status" finds the latest and the
// count without listing a directory of a hundred thousand files.  Made on
// first use from what done/ holds then; a missing one is made again.
#pragma once
#include <string>
#include <vector>

std::string DoneLogPath(const std::string& doorDir);
// Records that id was filed in done/.  False with why (the request is filed
// all the same; only the index misses it).
bool NoteFinished(const std::string& doorDir, const std::string& id, std::string& why);
// The latest keep ids (oldest first) and how many there are in all; false
// when there is no index to read.
bool LatestFinished(const std::string& doorDir, size_t keep, std::vector<std::string>& latest, size_t& total);
