// What "reelvol status" shows: the worker and its file in hand, the queue
// oldest first with what was kept back and why, the volumes the waiting
// requests need and whether each can be read now, the latest finished
// requests and bad/.  Gathered without any lock, so it never waits on the
// worker; shown as a screen, as JSON, or (page.h) as HTML.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reelvol/queue.h"
#include "reelvol/workerstate.h"

// Exit status bits of "reelvol status", ORed (0: all well).
enum : int {
    StatusKept = 8,          // some requests are kept back
    StatusBad = 16,          // bad/ holds something, or the queue a file that is no request
    StatusNoWorker = 32,     // no restore worker runs for the door directory
    StatusUnreachable = 64,  // a volume a waiting request needs cannot be read now
};

struct QueuedEntry {
    std::string id;
    Request r;
    std::string volume;              // the volume named, or "" when the names go through the index
    std::vector<std::string> names;  // as asked
    bool inHand = false, kept = false;
    int64_t ageSeconds = 0;
};

struct VolumeNeed {
    std::string number, source;  // source empty: no record (not added)
    bool reachable = false;
    std::string why;  // why not, or what was looked at
    int requests = 0;
};

struct BadEntry {
    std::string id, why;
    bool inQueue = false;  // a file of queue/ the worker has not moved yet
};

struct StatusReport {
    std::string doorDir, now;
    bool workerRunning = false;
    WorkerState worker;
    std::vector<QueuedEntry> queue;
    std::vector<VolumeNeed> volumes;
    std::vector<QueuedEntry> done;  // the latest, newest first (r holds the result)
    size_t doneTotal = 0;
    std::vector<BadEntry> bad;
    int bits = 0;
};

// The latest finished requests shown by default.
constexpr size_t kDoneShown = 10;

// e.names (and e.volume, when the first argument after the port names one)
// from e.r's arguments.
void SplitVolume(const std::string& doorDir, QueuedEntry& e);

// What a long-running reader (the worker's page) keeps between reports:
// the finished requests shown last time, whose files never change.
struct StatusCache {
    std::map<std::string, QueuedEntry> done;
};

// Reads the door directory's queue.  Throws VolError when there is no queue
// to read.
StatusReport GatherStatus(const std::string& doorDir, size_t doneShown = kDoneShown,
                          StatusCache* cache = nullptr);

std::string StatusScreen(const StatusReport& s);
std::string StatusJson(const StatusReport& s);

// Text from a caller or an archive made safe to show: control bytes and
// DEL as reelvol escapes them (\x1b), bytes that are not UTF-8 as \xHH.
std::string ShownText(const std::string& s);
// The length of id's prefix that no other of ids shares (at least minimum).
size_t UniquePrefixLength(const std::vector<std::string>& ids, size_t minimum);
