// What the door's fuzz targets add to harness.h: the door reset with its
// fakes before each input, and a run that stops where the door would end
// the process.
#pragma once
#include <functional>

#include "fuzz/harness.h"

// The door as a fresh test finds it, and no LINTEL.ERR left behind.
void FuzzReset();

// Runs fn; true when it ended the process (the ending a test catches) or
// raised a run-time error, false when it came back.
bool EndsProcess(const std::function<void()>& fn);
