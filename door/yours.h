// "Your requests", main-menu choice 6: the caller's own restore requests as
// reelvol's callers' index and result files tell them, newest first, each
// with its state in words a caller understands; and the news line the menu
// shows once per call.  Only the caller's own index file is ever read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "door/settings.h"
#include "lintel/record.h"

// One request of the caller's, as the index's events leave it.
struct OwnRequest {
    std::string id;         // its file name in REELVOL/queue/ and done/
    std::string queued;     // UTC of its "queued" event (of its first, without one)
    std::string what;       // the volume and names as the door sent them
    std::string state;      // the latest event: queued, retried, kept, done, cancelled, failed
    std::string stateAt;    // UTC of the latest event
    std::string keptClass;  // source, space, error or other: the latest "kept"
    std::string detail;     // the latest event's detail
};

enum class OwnRead {
    NoReelvol,   // the door's directory has no REELVOL/
    Unreadable,  // REELVOL/ is there, the caller's index cannot be read
    Read,        // read (perhaps no request at all)
};

// The name of a caller's index file: the lower-case hex of the name's
// bytes, of its first 100 bytes for a longer name.
std::string CallerIndexKey(const std::string& name);
// The caller's requests, newest first.  An index whose "caller" line is
// not exactly this name gives none: nobody else's request is shown.
OwnRead ReadOwnRequests(const std::string& caller, std::vector<OwnRequest>& newestFirst);
// reelvol's escaping undone: \\ \t \r \n and \xHH.
std::string UnescapeField(const std::string& s);

// What stands around the requests when they are shown: the queue's names
// in order and the request the worker has in hand.
struct QueueView {
    std::vector<std::string> queued;
    std::string working;
};
QueueView ReadQueueView();

// A shown line: text (never to be interpreted) and its colour.
struct ShownLine {
    std::string text;
    int16_t fg;
};
// The lines one request is shown with: when and what, then its state (for
// a finished one, each file from REELVOL/done/<id>).
std::vector<ShownLine> RequestLines(const OwnRequest& r, const QueueView& queue, const DoorConfig& config);

// The menu's news line ("2 of your requests have been restored ..."), or ""
// when nothing changed since the caller's latest request was made.
std::string RequestNews(const CallerRecord& caller);

// Main-menu choice 6.  Returns to the menu (which is redrawn).
void YourRequests(const DoorConfig& config, const CallerRecord& caller);
