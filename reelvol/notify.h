// restore --notify COMMAND: after each request ends (done, failed, kept
// back, cancelled) the command is run without a shell, the request's facts
// in its environment, under a time limit; its output goes to the worker's
// log.  The request is filed before the command runs, so a command that
// fails or hangs never loses or repeats one.
#pragma once
#include <string>
#include <vector>

#include "reelvol/queue.h"

// Words split at blanks; '...' keeps everything inside as it is, "..." all
// but \" and \\, and a backslash outside quotes takes the next character as
// it is.  Nothing else is special ($, *, ~ and ; included).  False with why.
bool SplitCommand(const std::string& command, std::vector<std::string>& argv, std::string& why);

// REEL_CALLER, REEL_NODE, REEL_REQUEST, REEL_RESULT (done, failed, kept or
// cancelled), REEL_FILES (one line a file: "NAME: outcome (detail)"),
// REEL_REASON (kept), REEL_QUEUED, REEL_DROPFILE, REEL_DOORDIR.
std::vector<std::string> NotifyEnvironment(const std::string& id, const Request& r);

// The default time limit of a command.
constexpr int kNotifySecondsDefault = 30;

// Runs argv with the environment added to the worker's, standard input
// from /dev/null, its output logged line by line; killed (its process
// group) when it runs past seconds.  Every way it can end is logged.
void RunNotify(const std::vector<std::string>& argv, const std::vector<std::string>& env, int seconds);
