// The request queue: REELREQ.BAT hands each confirmed request to
// "reelvol queue", which writes one file into REELVOL/queue/ atomically, under
// a name that sorts in arrival order.  The restore worker reads them back.
#pragma once
#include <string>
#include <vector>

// A request as the door handed it over.
struct Request {
    std::string queued;  // when it was queued (UTC)
    std::string caller, node, dropFile, doorDir;
    std::vector<std::string> args;     // REELREQ.BAT's arguments, as received
    std::vector<std::string> history;  // reasons it was kept in the queue earlier
};

std::string QueueDir(const std::string& doorDir);
std::string DoneDir(const std::string& doorDir);
std::string BadDir(const std::string& doorDir);

std::string RequestText(const Request& r);
// False with why when the text is not a request.
bool ParseRequest(const std::string& text, Request& r, std::string& why);

// Writes the request into the queue: a temporary file, synced, renamed to a
// name of its own that never replaces another.  The name, or throws VolError.
std::string QueueRequest(const std::string& doorDir, const Request& r);

// The queue's request names (files not starting with "."), in arrival order.
std::vector<std::string> QueuedNames(const std::string& doorDir);
