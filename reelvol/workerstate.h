// REELVOL/worker.state: what the restore worker is doing (its pid, since
// when, the request and the file in hand with bytes and rate), written
// atomically so "reelvol status" and the door read it without a lock.
#pragma once
#include <cstdint>
#include <string>

struct WorkerState {
    long pid = 0;
    std::string started, updated;
    std::string request, file;  // empty while the worker waits / between files
    int64_t bytes = 0, total = 0, rate = 0;
};

std::string WorkerStatePath(const std::string& doorDir);
std::string WorkerStateText(const WorkerState& s);
bool ParseWorkerState(const std::string& text, WorkerState& s);
// Writes the file whole (temporary name, rename); false with why.
bool WriteWorkerState(const std::string& doorDir, const WorkerState& s, std::string& why);
void RemoveWorkerState(const std::string& doorDir);
// The state file read, and whether the process it names lives and is a
// reelvol; false when there is no worker.
bool ReadRunningWorker(const std::string& doorDir, WorkerState& s);
