// The sysop's other hot keys and the time limit: F8 ends the call, F9
// switches the local display, Alt-X and Alt-N set the PCBoard marks, and
// TimeCheck (every 30 seconds) ends the call when the time is used up.
#pragma once

void SysopDump();
void ToggleDisplay();
void ToggleExitFlag();
void ToggleNextFlag();
void TimeCheck();
