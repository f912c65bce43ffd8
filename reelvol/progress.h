// What a restore shows while it runs: on a terminal one progress bar line
// (name, bytes, rate, time left) redrawn at most ten times a second; plain
// log lines otherwise.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct Progress {
    bool tty = false;
    bool asked = false;  // whether standard error is a terminal is asked once
    std::string label;
    int64_t total = 0, done = 0;
    double start = 0, lastDraw = 0;
    bool drawn = false;
    // Told of each start, advance and end (ended true), e.g. to keep
    // worker.state current.
    std::function<void(const Progress&, bool ended)> watcher;
};

// True when standard error is a terminal.
bool ProgressOnTerminal();
void ProgressStart(Progress& p, const std::string& label, int64_t total);
void ProgressAdvance(Progress& p, int64_t done);
// Takes the bar off the line so a log line can follow.
void ProgressEnd(Progress& p);
// The text with every control byte written as \xHH.  Names from queue
// entries and archives are escaped where messages are formed; this is the
// last guard, so no control byte reaches a terminal or the journal.
std::string Printable(const std::string& text);
// One line of the restore's log on standard error, made printable.
void LogLine(const std::string& text);
