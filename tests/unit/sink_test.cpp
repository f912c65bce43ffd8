// The caller's terminal encoders: the bytes each kind of terminal gets for
// one drawing, and which encoder a caller record chooses.
#include <gtest/gtest.h>

#include "lintel/call.h"
#include "lintel/record.h"
#include "lintel/sink.h"
#include "testenv.h"

namespace {

const std::string E = "\x1b";

// "<E>" with the E highlighted and blinking, at 3,7, with a bell.
TextDrawing Prompt() {
    // With colour on, the blinking E goes out as 5;37;40 and is followed by a reset, so the blink
    // does not run on into the >, which sets its own colours again.
    return TextDrawing{
        3, 7, {{"<", 12, 0, false, false}, {"E", 15, 0, true, true}, {">", 12, 0, false, false}}, true};
}

// Without colour the position and the bell stay but colours and blink go; plain text loses the
// position too, and clears with a form feed.
TEST(CallerEncoders, EachKindOfTerminal) {
    struct Case {
        const char* name;
        const CallerEncoder& encoder;
        std::string text, clear, blinkOff;
    };
    const Case cases[] = {
        {"ansi colour", AnsiEncoder(true),
         E + "[3;7f" + E + "[1;31;40m<" + E + "[5;37;40mE" + E + "[0m" + E + "[1;31;40m>\x07",
         E + "[1;37;40m" + E + "[2J", E + "[0m"},
        {"ansi without colour", AnsiEncoder(false), E + "[3;7f<E>\x07", E + "[1;37;40m" + E + "[2J",
         E + "[0m"},
        {"plain", PlainEncoder(), "<E>\x07", "\f", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.encoder.Text(Prompt()), c.text) << c.name;
        EXPECT_EQ(c.encoder.Clear(), c.clear) << c.name;
        EXPECT_EQ(c.encoder.BlinkOff(), c.blinkOff) << c.name;
        EXPECT_EQ(c.encoder.LineEnd(), "\r\n") << c.name;
        // Back, a blank over the character, back again.
        EXPECT_EQ(c.encoder.BackOne(), "\b \b") << c.name;
    }
}

// Drawing colours and ANSI codes order red and blue differently: 1 is 34 and 4 is 31. Foregrounds
// 8 to 15 add the bold prefix, so 12 on 1 goes out as 1;31;44.
TEST(CallerEncoders, EveryColourPairOnTheWire) {
    // Foreground 7 is not listed: the writer corrects it before it gets here.
    const char* fgs[16] = {"0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", nullptr,
                           "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37"};
    const char* bgs[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};
    for (int16_t fg = 0; fg < 16; ++fg) {
        if (fgs[fg] == nullptr) continue;
        for (int16_t bg = 0; bg < 8; ++bg) {
            TextDrawing d{1, 1, {{"x", fg, bg, false, false}}, false};
            EXPECT_EQ(AnsiEncoder(true).Text(d), E + "[1;1f" + E + "[" + fgs[fg] + ";" + bgs[bg] + "mx")
                << fg << "/" << bg;
        }
    }
}

// The cases sit at the limits: foregrounds 7, -1 and 16 become 15, backgrounds 8 and -2 become 0.
// Each half is corrected on its own, so -1 on 3 gives 15 on 3.
TEST(CallerEncoders, CorrectedColours) {
    struct Case {
        int16_t fg, bg, fgAfter, bgAfter;
    };
    for (Case c : {Case{7, 0, 15, 0}, Case{-1, 3, 15, 3}, Case{16, 8, 15, 0}, Case{14, -2, 14, 0}}) {
        CorrectColours(c.fg, c.bg);
        EXPECT_EQ(c.fg, c.fgAfter);
        EXPECT_EQ(c.bg, c.bgAfter);
    }
}

TEST_F(DoorTest, TheCallerRecordChoosesTheEncoder) {
    Call.caller.AnsiDetected = false;
    Call.caller.GraphicsMode = true;
    // Without ANSI the graphics flag has no say. Addresses are compared, so each call must hand
    // back the same encoder object.
    EXPECT_EQ(&CallerTerminal(), &PlainEncoder());
    Call.caller.AnsiDetected = true;
    EXPECT_EQ(&CallerTerminal(), &AnsiEncoder(true));
    Call.caller.GraphicsMode = false;
    EXPECT_EQ(&CallerTerminal(), &AnsiEncoder(false));
}

}  // namespace
