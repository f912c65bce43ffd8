// ClearScreen: clears the caller's screen and the local console, puts the
// door's cursor home and lays the console out again with its status bar.
// It sits under line input (the carrier-loss report clears the screen) and
// the screen utilities alike.
#pragma once

void ClearScreen();
