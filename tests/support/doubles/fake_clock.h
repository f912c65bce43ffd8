// The tests' clock: time stands still until a test moves it, and actions
// scheduled for a moment run inside the wait that passes it.  Installed
// through the door's clock source, as the system's clocks are.
#pragma once
#include <cstdint>
#include <functional>

#include "os/clock.h"

// Installs the fake clock at start; installing it again resets it.
void UseFakeClock(const ClockTime& start);
// The system's clocks again.
void UseRealClock();
bool FakeClockActive();
void FakeClockAdvance(int64_t ms);
void FakeClockSet(const ClockTime& t);

// A test action to run when the fake clock reaches a moment (ms from now):
// feed a key, drop the carrier ...  Runs inside the wait that passes it.
void FakeClockAt(int64_t msFromNow, std::function<void()> action);
// Time of the next scheduled action, or -1.
int64_t FakeClockNextAction();
// Runs every action that is due at the fake clock's present moment.
void FakeClockRunDue();
