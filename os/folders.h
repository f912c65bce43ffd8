// Directories, file kinds and processes for the door's readers of what other
// programs keep (reelvol's queue, callers' index and worker): the names in
// a directory, whether a name is a regular file (so nothing the door reads
// is waited on), and whether a process still runs.
#pragma once
#include <string>
#include <vector>

// The names in the directory (matched as DosResolve does) that do not start
// with ".", sorted bytewise.  False when it cannot be read.
bool ListDirectory(const std::string& dir, std::vector<std::string>& names);

// True when name (matched as DosResolve does) is a regular file, symbolic
// links followed; a FIFO, device or directory is not.
bool FileIsRegular(const std::string& name);

// True when a process with this id exists (it may belong to another user).
bool ProcessRunning(long pid);
