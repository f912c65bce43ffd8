// The door with its fakes, without the test framework (the fuzz targets
// use it too): empty caller record, headless screen, fake clock, fake
// line, fake keyboard, and process endings caught.
#pragma once
#include "door/settings.h"
#include "os/clock.h"
#include "tests/support/doubles/fake_line.h"

// Sets everything back; the fake clock starts at the given moment.  The
// fake line is open on COM1 (FakeLineOpenCount() is 1), the caller record
// empty (so LocalMode 0, LocalDisplayOn 0 until a test sets them).
// The door's configuration the tests hand to the door's routines, as
// RunDoor hands its own; reset to empty with everything else.
extern DoorConfig Door;

void ResetDoorForTest(const ClockTime& start = ClockTime{1994, 12, 20, 14, 3, 7, 0});
