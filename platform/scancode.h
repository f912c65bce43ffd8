// Names for the PC keyboard's scan codes and shift-state bits, as the BIOS
// reports them in a PcKey, for the keys the door binds or compares.
#pragma once

enum ScanCode : unsigned char {
    ScanX = 45,  // Alt-X: the exit mark
    ScanN = 49,  // Alt-N: the next-caller mark
    ScanF3 = 61,
    ScanF4 = 62,
    ScanF5 = 63,
    ScanF7 = 65,
    ScanF8 = 66,
    ScanF9 = 67,
    ScanF10 = 68,
    ScanHome = 71,
    ScanUp = 72,
    ScanLeft = 75,
    ScanRight = 77,
    ScanDown = 80,
};

// Shift-state bits.
enum ShiftBit : unsigned char {
    ShiftAlt = 8,
    ShiftNumLock = 32,
    ShiftCapsLock = 64,
};
