// The tests' caller line: a backend of the serial driver that keeps what
// the door sends, hands it what a test feeds, and drops its carrier or
// ends as a test says.  Installed with LineUseFake, through the interface
// the door's own backends use.
#pragma once
#include <functional>
#include <string>

#include "os/serial.h"

// The fake line as the backend the driver sees.
LineBackend& FakeLine();
// The fake line is the next open's backend.
void LineUseFake();
std::string& FakeLineSent();  // everything transmitted (written out first)
int FakeLineWriteCount();     // writes so far (each gathered batch is one)
void FakeLineFeed(const std::string& bytes);
void FakeLineDropCarrier();
// The caller's side closes as a pty's does: the line keeps its carrier
// until a read finds the end.  ended is asked at each of the driver's reads
// of the line (each carrier check, transmit, and byte read that finds the
// buffer empty), and the first read it answers true for finds the end.
void FakeLineEndWhen(std::function<bool()> ended);
// Closes the line and forgets everything the fake line holds and counts.
void FakeLineReset();
int FakeLineOpenCount();  // opens so far
int FakeLineCloseCount();
