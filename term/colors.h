// The PC text palette by name: the sixteen colours of the local screen and
// of the caller's ANSI colours, numbered as the PC numbers them.  Plain
// enumerators in a namespace, so a name stands wherever the output and
// screen routines take a colour number (Color::LightRed, not 12).
#pragma once

namespace Color {

enum Name {
    Black = 0,
    Blue = 1,
    Green = 2,
    Cyan = 3,
    Red = 4,
    Magenta = 5,
    Brown = 6,
    LightGray = 7,
    DarkGray = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightRed = 12,
    LightMagenta = 13,
    Yellow = 14,
    White = 15,
};

// Added to a foreground (16-31), the local screen blinks it.
constexpr int Blink = 16;

}  // namespace Color
