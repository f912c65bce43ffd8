// The restore worker: takes the queue oldest first, finds each requested
// name in the catalogue, streams the members out of their sources into the
// download directory (a file appears only when complete), and files each
// request under done/ with a result line per file, or keeps it queued when
// it could not finish.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RestoreOptions {
    std::string doorDir, downloadDir;
    int64_t maxBytes = int64_t{4} << 30;
    bool watch = false;
    int retrySeconds = 300;               // --watch: how long a kept request waits before it is tried again
    std::vector<std::string> notifyArgv;  // --notify: run after each request ends
    int notifySeconds = 30;               // --notify-timeout
    std::string htmlPath;                 // --html: the status page, rewritten after every change
    bool showCallers = false;             // --show-callers: callers' names on the page
};

// Exit codes of "reelvol restore" (and of the other commands where they fit).
enum : int {
    ExitOk = 0,      // every request taken was finished (moved to done/ or bad/)
    ExitKept = 1,    // some requests could not finish and stay queued
    ExitUsage = 2,   // the command line is wrong
    ExitFailed = 3,  // the door directory, a source or a catalogue file could not be used
    ExitBusy = 4,    // another reelvol restore is working on this queue
};

int RunRestore(const RestoreOptions& o);
