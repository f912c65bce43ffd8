// Directories and file kinds for the door's readers of files other programs
// keep (reelvol's queue and callers' index): the names in a directory, and
// whether a name is a regular file, so nothing the door reads is waited on.
#pragma once
#include <string>
#include <vector>

// The names in the directory (matched as DosResolve does) that do not start
// with ".", sorted bytewise.  False when it cannot be read.
bool ListDirectory(const std::string& dir, std::vector<std::string>& names);

// True when name (matched as DosResolve does) is a regular file, symbolic
// links followed; a FIFO, device or directory is not.
bool FileIsRegular(const std::string& name);
