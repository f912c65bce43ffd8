// The volume browser: shows VOLUME, asks for a volume, shows its listing
// with a pause, and starts again until the caller quits.  It only reads.
#include "door/browser.h"

#include "door/screentext.h"
#include "lintel/call.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/screens.h"
#include "os/files.h"
#include "term/colors.h"

std::string BrowserFileName(const std::string& typed) {
    std::string name = Trim(typed);
    // A typed name only ever names a file in the door's directory; anything
    // else is shown exactly like a file that does not exist.
    if (!PlainFileName(name) || FileIsDirectory(name)) return "";
    return name;
}

void VolumeBrowser() {
    for (;;) {
        DisplayFile("VOLUME", 0);
        do {
            ColorPrint("Enter ^volume^ number to view? or < Q > to Quit? >",
                       {.fg = Color::LightCyan, .row = 22, .col = 15});
            GetInput({.maxLen = 5, .fg = Color::Red});
        } while (Call.input.InputBuffer.empty());
        if (UpperCase(Call.input.InputBuffer) == "Q") return;
        DisplayFile(BrowserFileName(Call.input.InputBuffer), 0);
        PressEnter();
    }
}
