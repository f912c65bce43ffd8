// The ANSI console interpreter the door writes its local screen through,
// in a text window and colour the first byte picks: any bytes, in one
// write or in pieces (a sequence cut between writes), leave the cursor on
// the screen and the door's colour as it was, and pieces paint what one
// write paints.
#include <cstring>
#include <string>

#include "fuzz/harness.h"
#include "term/dos.h"
#include "term/screen.h"

namespace {

void Begin(unsigned char seed) {
    ScreenReset();
    DosWriteReset();
    ScreenSetWindow(static_cast<int16_t>(1 + seed % 5), static_cast<int16_t>(25 - seed / 64));
    ScreenSetColor(static_cast<int16_t>(seed % 32), static_cast<int16_t>(seed % 8));
}

void CheckScreen(unsigned char doorAttr) {
    if (Screen.row < 1 || Screen.row > 25 || Screen.col < 1 || Screen.col > 80)
        Fault("the cursor is off the screen: " + std::to_string(Screen.row) + "," +
              std::to_string(Screen.col));
    if (Screen.top < 1 || Screen.top > Screen.bottom || Screen.bottom > 25)
        Fault("the text window is broken");
    if (Screen.attr != doorAttr) Fault("the door's colour is changed by the interpreter");
}

bool SameScreen(const ScreenModel& a, const ScreenModel& b) {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            if (a.cell[r][c].ch != b.cell[r][c].ch || a.cell[r][c].attr != b.cell[r][c].attr) return false;
    return a.row == b.row && a.col == b.col && a.top == b.top && a.bottom == b.bottom &&
           a.pendingWrap == b.pendingWrap && a.cursorVisible == b.cursorVisible && a.beeps == b.beeps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    unsigned char seed = data[0];
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    Begin(seed);
    unsigned char doorAttr = Screen.attr;
    DosWrite(text);
    CheckScreen(doorAttr);
    ScreenModel whole = Screen;

    Begin(seed);
    for (const std::string& piece : Pieces(text, seed)) {
        DosWrite(piece);
        CheckScreen(doorAttr);
    }
    if (!SameScreen(whole, Screen)) Fault("pieces paint otherwise than one write");
    return 0;
}
