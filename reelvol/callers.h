// The callers' index: REELVOL/callers/KEY, one file per caller, to which
// each event of that caller's requests (queued, kept, done, failed,
// cancelled, retried) is appended, so the door finds one caller's requests
// without reading done/.  The form is reelvol-queue(5).
#pragma once
#include <string>

#include "reelvol/queue.h"

// The file's name for a caller: the lower-case hex of the name's bytes
// (of its first kCallerKeyBytes).
constexpr size_t kCallerKeyBytes = 100;
std::string CallerKey(const std::string& caller);
std::string CallersDir(const std::string& doorDir);

// Appends one event line for the request id (made with its two header lines
// when new), whole, under flock.  fields: the event's further fields, each
// escaped here.  False with why; the request itself is never touched.
bool AppendCallerEvent(const std::string& doorDir, const std::string& caller, const std::string& id,
                       const std::string& event, const std::vector<std::string>& fields, std::string& why);

// The same for a request's end as the worker files it: kept (class,
// reason), done, failed or cancelled (the outcome counts).
bool NoteRequestEnd(const std::string& doorDir, const std::string& id, const Request& r, std::string& why);
