// The restore request dialogue from the volume question to its end: the
// request log line, the arguments REELREQ.BAT receives and the exit code,
// for the settings and answers that matter; the refusals of names; the
// 230-second confirmation; and endings that must record nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "door/dosname.h"
#include "door/handover.h"
#include "door/menu.h"
#include "door/request.h"
#include "door_env.h"
#include "lintel/call.h"
#include "os/files.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_line.h"

namespace {

// A std::string rather than a literal, so that E + "[8;45f" joins into one expected byte sequence
// with the text behind it.
const std::string E = "\x1b";

// The only names the search of volume 3 can find. GAME.ZIP, DOCS.TXT and LAST.ARJ are accepted in
// either case, while a name such as nope.zip is refused and costs the caller an extra Enter at the
// pause.
const std::string kVolume3 =
    "GAME.ZIP           A game of skill       120k\r\n"
    "DOCS.TXT           Documents\r\n"
    "LAST.ARJ           The last one\r\n";

class RequestFlow : public DoorCall {
   protected:
    // Volumes 1 and 3 get listings, so a case can type 9 for a volume that does not exist. The
    // hang-up test calls this again before each of its rounds, so whatever a round depends on has
    // to be set up here or in DoorCall::SetUp.
    void SetUp() override {
        DoorCall::SetUp();
        dir.Write("1", "ONE.ZIP\r\n");
        dir.Write("3", kVolume3);
        // Consulted when the volume is not asked for: game.zip is then found here and nope.zip is
        // not.
        dir.Write("REELINDX.DAT", "INDEXED.ZIP  volume 2\r\nGAME.ZIP     volume 3\r\n");
        dir.Write("POST.MSG", "Your request goes to the sysop.\r\n");
        dir.Write("REELREQ.BAT", kRecordingBatch);
    }

    // The arguments REELREQ.BAT recorded; empty with ran false when it never ran.
    std::vector<std::string> Arguments(bool& ran) const {
        std::string text = dir.Read("args.txt");
        struct stat st;
        // The text alone cannot tell a batch that got no arguments from one that never ran, so the
        // existence of the file decides.
        ran = stat(dir.File("args.txt").c_str(), &st) == 0;
        std::vector<std::string> out;
        size_t start = 0;
        // Each argument is a line of its own, so "1\n3\nGAME.ZIP\n" gives three entries and a name
        // split at a blank would show up as one entry too many. Text after the last line end is
        // dropped.
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(text.substr(start, nl - start));
        return out;
    }

    // EndCode gives the code the door ended with, or -1 when RequestDialogue returned to its
    // caller. Line input, settings and files must be in place before the call, as the dialogue
    // runs to its end inside it.
    int Run() {
        DrawMainMenu(Door.extras);
        return EndCode([] { RequestDialogue(Door); });
    }
};

// The typed bytes must fit the prompts exactly, since some take a single key and others a line. In
// "3\ryGAME.ZIP\rr\r\ry\r" the volume is 3 with Enter, y alone confirms it, the name ends with
// Enter, r with Enter closes the list, a bare Enter passes the POST.MSG pause, and y with Enter
// answers the confirmation. One byte too many or too few shifts every later answer.
struct FlowCase {
    const char* name;
    DoorSettingsRecord settings;
    std::string typed;   // the caller's bytes from the volume question on
    int code;            // exit code, -1 back at the menu
    std::string logged;  // log.inf up to " on ", "" for nothing logged
    std::vector<std::string> args;
    bool ran;  // REELREQ.BAT ran
};
// Google Test finds this through the argument's namespace and prints the case name on a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to an existing fixture. TestWithParam would bring in a
// second testing::Test base beside the one RequestFlow already has.
class RequestTable : public RequestFlow, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(RequestTable, EndsAsExpected) {
    const FlowCase& c = GetParam();
    Door.settings = c.settings;
    // Has to follow the assignment above, because the texts are derived from the settings the case
    // has just put in.
    DeriveSettingTexts(Door, Call.caller);
    FakeLineFeed(c.typed);
    EXPECT_EQ(Run(), c.code);
    std::string log = dir.Read("log.inf");
    if (c.logged.empty()) {
        EXPECT_EQ(log, "");
    } else {
        // The time is compared only up to the tens digit of the minute, since the clock may move
        // on while the dialogue runs. The size check below covers the digits left out.
        std::string want = c.logged + " on 12-20-1994 14:0";
        EXPECT_EQ(log.substr(0, want.size()), want);
        // Four bytes for " on ", 19 for a stamp such as 12-20-1994 14:03:07 and 2 for the line
        // end. "JOHN DOE Restored vol# 3" has 24 characters, so its file must hold 49 bytes; a
        // second log line or a stray blank would break the sum.
        EXPECT_EQ(log.size(), c.logged.size() + 4 + 19 + 2) << log;
        EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    }
    bool ran = false;
    std::vector<std::string> args = Arguments(ran);
    EXPECT_EQ(ran, c.ran);
    // Compared even when the batch did not run; both lists are then empty.
    EXPECT_EQ(args, c.args);
}

// In order: log the request, ask for the volume, restore whole volumes, the most files in a
// request, allow wildcards, and search the catalogue for each name. The cases below change one or
// two of these at a time.
const DoorSettingsRecord kAsk{"Y", "Y", "N", 7, "N", "Y"};
// Takes its record by value, so the shared kAsk stays as it is for the other cases.
DoorSettingsRecord With(DoorSettingsRecord s, int16_t maxFiles) {
    s.MaxFiles = maxFiles;
    return s;
}

// Slot 1 is upper-cased and later slots keep the typed case. The log puts a blank after each name
// and another before "vol#", hence two blanks after names but one after "*.*" or an empty list.
// Without a volume question the log ends at "vol#" and the batch gets no volume argument. With a
// limit of 3 the third name closes the list, so no r is typed; with a limit of 1, r does not close
// it but is refused, and the extra Enter passes that pause. Logging and running are independent:
// NoLogWithLowerN still runs the batch.
INSTANTIATE_TEST_SUITE_P(
    Request, RequestTable,
    ::testing::Values(FlowCase{"TwoNamesFromVolume3",
                               kAsk,
                               "3\ryGAME.ZIP\rDOCS.TXT\rr\r\ry\r",
                               254,
                               "JOHN DOE Restored GAME.ZIP DOCS.TXT  vol# 3",
                               {"1", "3", "GAME.ZIP", "DOCS.TXT"},
                               true},
                      FlowCase{"LowerCaseNamesKeepCaseAfterSlot1",
                               kAsk,
                               "3\rygame.zip\rdocs.txt\rr\r\ry\r",
                               254,
                               "JOHN DOE Restored GAME.ZIP docs.txt  vol# 3",
                               {"1", "3", "GAME.ZIP", "docs.txt"},
                               true},
                      FlowCase{"Refused", kAsk, "3\rygame.zip\rr\r\rn\r", 253, "", {}, false},
                      FlowCase{"RefusedLowerCase", kAsk, "3\rygame.zip\rr\r\rN\r", 253, "", {}, false},
                      FlowCase{"YeIsAskedAgain",
                               kAsk,
                               "3\rygame.zip\rr\r\ryey\r",
                               254,
                               "JOHN DOE Restored GAME.ZIP  vol# 3",
                               {"1", "3", "GAME.ZIP"},
                               true},
                      FlowCase{"MinusOneTypedIsRefusal", kAsk, "3\rygame.zip\rr\r\r-1", 253, "", {}, false},
                      FlowCase{"WholeVolume",
                               {"Y", "Y", "Y", 7, "N", "Y"},
                               "3\ry\ry\r",
                               254,
                               "JOHN DOE Restored *.* vol# 3",
                               {"1", "3", "*.*"},
                               true},
                      FlowCase{"AskVolumeNUsesIndex",
                               {"Y", "n", "N", 7, "N", "Y"},
                               "game.zip\rnope.zip\r\rr\r\ry\r",
                               254,
                               "JOHN DOE Restored GAME.ZIP  vol#",
                               {"1", "GAME.ZIP"},
                               true},
                      FlowCase{"AskVolumeNWholeVolumeY",
                               {"Y", "N", "Y", 7, "N", "Y"},
                               "anything.zip\rr\r\ry\r",
                               254,
                               "JOHN DOE Restored anything.zip  vol#",
                               {"1", "anything.zip"},
                               true},
                      FlowCase{"MaxFiles1RIsEmpty",
                               With(kAsk, 1),
                               "3\ryr\r\rgame.zip\r\ry\r",
                               254,
                               "JOHN DOE Restored GAME.ZIP  vol# 3",
                               {"1", "3", "GAME.ZIP"},
                               true},
                      FlowCase{"MaxFiles3NoR",
                               With(kAsk, 3),
                               "3\rygame.zip\rdocs.txt\rlast.arj\r\ry\r",
                               254,
                               "JOHN DOE Restored GAME.ZIP docs.txt last.arj  vol# 3",
                               {"1", "3", "GAME.ZIP", "docs.txt", "last.arj"},
                               true},
                      FlowCase{"MaxFiles0StraightToSummary",
                               With(kAsk, 0),
                               "3\ry\ry\r",
                               254,
                               "JOHN DOE Restored vol# 3",
                               {"1", "3"},
                               true},
                      FlowCase{"RAtFirstPromptSubmitsNoNames",
                               kAsk,
                               "3\ryR\r\ry\r",
                               254,
                               "JOHN DOE Restored vol# 3",
                               {"1", "3"},
                               true},
                      FlowCase{"EnterAloneIsVolume1",
                               kAsk,
                               "\ryone.zip\rr\r\ry\r",
                               254,
                               "JOHN DOE Restored ONE.ZIP  vol# 1",
                               {"1", "1", "ONE.ZIP"},
                               true},
                      FlowCase{"VolumeNoThenAgain",
                               kAsk,
                               "1\rn3\r\r3\rxgame.zip\rr\r\ry\r",
                               254,
                               "JOHN DOE Restored GAME.ZIP  vol# 3",
                               {"1", "3", "GAME.ZIP"},
                               true},
                      FlowCase{"BadVolumeThenGood",
                               kAsk,
                               "9\ry\r3\rygame.zip\rr\r\ry\r",
                               254,
                               "JOHN DOE Restored GAME.ZIP  vol# 3",
                               {"1", "3", "GAME.ZIP"},
                               true},
                      FlowCase{"NoLogWithLowerN",
                               {"n", "Y", "N", 7, "N", "Y"},
                               "3\rygame.zip\rr\r\ry\r",
                               254,
                               "",
                               {"1", "3", "GAME.ZIP"},
                               true},
                      FlowCase{"LogWithLowerY",
                               {"y", "Y", "N", 7, "N", "Y"},
                               "3\rygame.zip\rr\r\ry\r",
                               254,
                               "JOHN DOE Restored GAME.ZIP  vol# 3",
                               {"1", "3", "GAME.ZIP"},
                               true},
                      FlowCase{"WildcardRefused",
                               kAsk,
                               "3\rygame*.zip\r\rgam?.zip\r\rgame.zip\rr\r\ry\r",
                               254,
                               "JOHN DOE Restored GAME.ZIP  vol# 3",
                               {"1", "3", "GAME.ZIP"},
                               true},
                      FlowCase{"WildcardAllowedStoredAsTyped",
                               {"Y", "Y", "N", 7, "y", "Y"},
                               "3\ryfile*.zip\rFILE?.ZIP\rr\r\ry\r",
                               254,
                               "JOHN DOE Restored FILE*.ZIP FILE?.ZIP  vol# 3",
                               {"1", "3", "FILE*.ZIP", "FILE?.ZIP"},
                               true},
                      FlowCase{"EmptyNameRefused",
                               kAsk,
                               "3\ry   \r\rgame.zip\rr\r\ry\r",
                               254,
                               "JOHN DOE Restored GAME.ZIP  vol# 3",
                               {"1", "3", "GAME.ZIP"},
                               true},
                      FlowCase{"QuitAtVolume", kAsk, "q\r", -1, "", {}, false},
                      FlowCase{"QuitAtFileName", kAsk, "3\rygame.zip\rq\r", -1, "", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Names that are no plain DOS names are refused like names the catalogue
// does not hold, even with the search and the wildcard check switched off;
// the ones that pass reach REELREQ.BAT as one argument each, unexpanded.
struct HostileCase {
    const char* name;
    // Without its Enter, which the test adds.
    std::string typed;
    bool accepted;
    // Left empty for refused names, where the test expects the replacement OK.ZIP instead.
    std::string arg;  // the argument REELREQ.BAT got for it (upper-cased: slot 1)
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class RequestHostile : public RequestFlow, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(RequestHostile, RefusedOrPassedAsOneWord) {
    const HostileCase& c = GetParam();
    // With wildcards allowed and the search off, only the rule for plain DOS names is left to
    // refuse anything. The limit of 1 closes the list after the first accepted name, so the typed
    // bytes need no r.
    Door.settings = DoorSettingsRecord{"Y", "Y", "N", 1, "Y", "N"};
    DeriveSettingTexts(Door, Call.caller);
    // A name refused once more comes back to the same prompt; then a plain one.
    FakeLineFeed("3\ry" + c.typed + "\r" + (c.accepted ? "" : "\rok.zip\r") + "\ry\r");
    // Both kinds of case end in a confirmed request: a refused name is followed by Enter for the
    // pause and then by ok.zip.
    EXPECT_EQ(Run(), 254);
    bool ran = false;
    std::vector<std::string> args = Arguments(ran);
    ASSERT_TRUE(ran);
    // Port, volume and name. A name split at a blank or expanded into several file names would
    // change this count, so it is checked before the third argument is read.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[2], c.accepted ? c.arg : "OK.ZIP");
    // True exactly for the refused names. They get the same message as a name the volume does not
    // list, although the search is switched off here.
    EXPECT_EQ(FakeLineSent().find(" Was not found on Volume # 3") != std::string::npos, !c.accepted);
    struct stat st;
    EXPECT_NE(stat(dir.File("pwned").c_str(), &st), 0) << "nothing the caller typed ran";
}

// Refused are separators, blanks, quotes, paths, a second dot, and parts over 8 or 3 characters:
// ABCDEFGHI has 9 and ZIPX has 4. Characters a shell treats specially can still be legal in a DOS
// name, so $(touch), which is exactly 8 characters long, is accepted and must arrive as literal
// text, changed only by the upper-casing of slot 1.
INSTANTIATE_TEST_SUITE_P(
    Request, RequestHostile,
    ::testing::Values(
        HostileCase{"Plain", "a.zip", true, "A.ZIP"}, HostileCase{"Semicolon", "a;touch pwned", false, ""},
        HostileCase{"Pipe", "a|touch pwned", false, ""}, HostileCase{"Blank", "a b", false, ""},
        HostileCase{"Quotes", "\"a\"", false, ""}, HostileCase{"UpDirectory", "../x", false, ""},
        HostileCase{"Backslash", "..\\x", false, ""}, HostileCase{"Drive", "c:x", false, ""},
        HostileCase{"Redirect", ">pwned", false, ""}, HostileCase{"TwoDots", "a.b.c", false, ""},
        HostileCase{"LongName", "ABCDEFGHI.ZIP", false, ""},
        HostileCase{"LongExtension", "A.ZIPX", false, ""},
        HostileCase{"CommandSubstitution", "$(touch)", true, "$(TOUCH)"},
        HostileCase{"Backquotes", "`touch`", true, "`TOUCH`"}, HostileCase{"ColourCodes", "@x@", true, "@X@"},
        HostileCase{"Dash", "-rf", true, "-RF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever becomes of REELREQ.BAT, the request is logged before it runs and
// the door ends with 254, as after a run that went well.
struct BatchCase {
    const char* name;
    // The spelling matters: one case writes the name in lower case.
    const char* file;  // the batch file's name in the door directory, nullptr for none
    std::string script;
    // False also for a script that leaves before it writes args.txt, even though it was started.
    bool ran;  // it recorded its arguments
};
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class RequestBatch : public RequestFlow, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(RequestBatch, LoggedAndEndedWith254) {
    const BatchCase& c = GetParam();
    // Removes the working batch file written by SetUp. Otherwise it would still be found in the
    // cases that have none or only a lower-case one.
    unlink(dir.File("REELREQ.BAT").c_str());
    if (c.file) dir.Write(c.file, c.script);
    FakeLineFeed("3\rygame.zip\rr\r\ry\r");
    EXPECT_EQ(Run(), 254);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test that
    // leaves the time open.
    EXPECT_EQ(dir.Read("log.inf").rfind("JOHN DOE Restored GAME.ZIP  vol# 3 on ", 0), 0u)
        << dir.Read("log.inf");
    bool ran = false;
    std::vector<std::string> args = Arguments(ran);
    EXPECT_EQ(ran, c.ran);
    const std::vector<std::string> want =
        c.ran ? std::vector<std::string>{"1", "3", "GAME.ZIP"} : std::vector<std::string>{};
    EXPECT_EQ(args, want);
    // A batch file that is absent or returns an error code leaves no entry in the door's error
    // file.
    EXPECT_EQ(dir.Read("LINTEL.ERR"), "");
}

// Fails exits before recording anything, while FailsAfterItsWork records its arguments first and
// then returns 1; the door must end alike for both. NameInLowerCase shows that the batch file is
// found whatever the case of its name, also where the file system tells the cases apart.
INSTANTIATE_TEST_SUITE_P(Request, RequestBatch,
                         ::testing::Values(BatchCase{"Missing", nullptr, "", false},
                                           BatchCase{"Fails", "REELREQ.BAT", "exit 3\n", false},
                                           BatchCase{"FailsAfterItsWork", "REELREQ.BAT",
                                                     std::string(kRecordingBatch) + "exit 1\n", true},
                                           BatchCase{"NameInLowerCase", "reelreq.bat", kRecordingBatch,
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RequestDosName, Rule) {
    // 12345678.ABC is the longest name allowed, 8 characters before the dot and 3 after it. A name
    // needs no extension.
    for (const char* ok : {"A", "GAME.ZIP", "12345678.ABC", "A.B", "$(X)", "~1", "-X"})
        EXPECT_TRUE(PlainDosName(ok, false)) << ok;
    // Covers an empty part on either side of the dot, parts one character too long, blanks and
    // control characters, the reserved punctuation, a second dot, and bytes above 0x7f. The
    // wildcards fail here only because the second argument is false.
    for (const char* bad : {"",      ".",    "..",  ".ZIP", "A.",  "123456789", "A.ABCD", "A B", "A\tB",
                            "A\x7f", "A\"B", "A/B", "A\\B", "A[B", "A]B",       "A:B",    "A|B", "A<B",
                            "A>B",   "A+B",  "A=B", "A;B",  "A,B", "A.B.C",     "A?",     "*.*", "\xe9T\xe9"})
        EXPECT_FALSE(PlainDosName(bad, false)) << bad;
    // The same "*.*" is refused in the list above, so the flag alone makes the difference.
    EXPECT_TRUE(PlainDosName("*.*", true));
    EXPECT_TRUE(PlainDosName("FILE?.Z*", true));
}

// The screens of the dialogue.
class RequestScreens : public RequestFlow {};

// Each expected string holds cursor position, colours and text in one piece, so text that is right
// but in the wrong place or colour fails as well.
TEST_F(RequestScreens, ReelsVolumePromptAndSummary) {
    FakeLineFeed("3\rygame.zip\rr\r\ry\r");
    EXPECT_EQ(Run(), 254);
    const std::string& s = FakeLineSent();
    EXPECT_NE(s.find(E + "[8;45f" + E + "[1;30;40m\xc4\xdd"), std::string::npos);
    EXPECT_NE(s.find(E + "[7;60f" + E + "[0;30;40m" + E + "[5;33;40m*" + E + "[0m"), std::string::npos);
    EXPECT_NE(s.find(E + "[16;14f" + E + "[0;36;40m       Enter " + E + "[1;32;40mvolume number" + E + "[0m"),
              std::string::npos);
    // The volume just typed is shown in a colour of its own inside the question, which is why the
    // sequence changes twice within the line.
    EXPECT_NE(s.find(E + "[17;12f" + E + "[1;33;40m  Is the volume number of your file<s>, Vol# " + E +
                     "[1;34;40m3" + E + "[0m" + E + "[1;33;40m (Y/N)> "),
              std::string::npos);
    EXPECT_NE(s.find(E + "[16;16f" + E + "[0;31;40m       Enter file # " + E + "[1;37;40m1 of 7" + E + "[0m"),
              std::string::npos);
    EXPECT_NE(s.find("Your request goes to the sysop."), std::string::npos);
    // Slot n stands on row 6 + n: slot 1 on row 7 and slot 7 on row 13. Unused slots are drawn
    // too, with the number and no name, up to the limit of 7.
    EXPECT_NE(s.find(E + "[7;24f" + E + "[1;37;40m(1) GAME.ZIP "), std::string::npos);
    EXPECT_NE(s.find(E + "[8;24f" + E + "[1;37;40m(2) "), std::string::npos);
    EXPECT_NE(s.find(E + "[13;24f" + E + "[1;37;40m(7) "), std::string::npos);
    EXPECT_NE(s.find(E + "[15;19f" + E + "[1;37;41m Restore the files listed above? (Y/N) > "),
              std::string::npos);
}

TEST_F(RequestScreens, WholeVolumeSummary) {
    Door.settings.WholeVolume = "Y";
    // After the volume is confirmed the next Enter already belongs to the POST.MSG pause, as no
    // names are asked for.
    FakeLineFeed("3\ry\ry\r");
    EXPECT_EQ(Run(), 254);
    const std::string& s = FakeLineSent();
    EXPECT_NE(s.find(E + "[7;24f" + E + "[1;37;40mFiles in volume # 3"), std::string::npos);
    // The search begins at the summary's heading, so a "(1)" drawn earlier does not count.
    EXPECT_EQ(s.find("(1)", s.find("File(s) being restored")), std::string::npos);
    EXPECT_EQ(s.find("Enter file #"), std::string::npos);
}

TEST_F(RequestScreens, TypedVolumeCannotRecolour) {
    // "@1@" would otherwise win over the door's own "~" pair.
    FakeLineFeed(
        "@1@\rn"
        "q\r");
    EXPECT_EQ(Run(), -1);
    const std::string& s = FakeLineSent();
    // The typed text appears with its at signs. Had it been read as a colour code, they would be
    // gone and a 1 would follow the cyan sequence looked for below.
    EXPECT_NE(s.find(E + "[1;34;40m@1@"), std::string::npos) << s;
    EXPECT_EQ(s.find(E + "[1;36;40m1"), std::string::npos);
}

TEST_F(RequestScreens, BadVolumes) {
    // A directory has a name that exists but is no listing, so the volume must be refused without
    // an entry in LINTEL.ERR.
    mkdir(dir.File("4").c_str(), 0755);
    // Four volumes, each confirmed with y and followed by Enter for the pause, then q to leave.
    // "../3" and "/3" are refused though they contain a valid number, and "3 " is not trimmed to
    // 3.
    FakeLineFeed("4\ry\r../3\ry\r/3\ry\r3 \ry\rq\r");
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(Count(FakeLineSent(), "Bad volume number or volume does not exist"), 4u);
    EXPECT_EQ(dir.Read("LINTEL.ERR"), "");
}

// The confirmation's own limit: 230 seconds, whatever was typed meanwhile,
// refuses before the 240-second inactivity end.
TEST_F(RequestScreens, ConfirmationRefusedAfter230Seconds) {
    FakeLineFeed("3\rygame.zip\rr\r\r");
    // A key arrives while the confirmation is waiting. If it restarted the limit, the elapsed time
    // would be far beyond 232 seconds.
    FakeClockAt(100000, [] { FakeLineFeed("x"); });
    ClockTime start = ClockNow();
    EXPECT_EQ(Run(), 253);
    ClockTime end = ClockNow();
    // Hours are left out, so start and end must lie in the same hour. From 14:03:07 to 14:06:57
    // this gives 3 * 60 + 50 = 230.
    int elapsed = (end.minute - start.minute) * 60 + end.second - start.second;
    EXPECT_GE(elapsed, 230);
    EXPECT_LE(elapsed, 232);
    // That text belongs to the inactivity end, which must not be reached first.
    EXPECT_EQ(FakeLineSent().find("Keyboard timeout"), std::string::npos);
    EXPECT_EQ(dir.Read("log.inf"), "");
}

// Lost carrier or inactivity at any prompt: nothing logged, nothing run.
struct SilentCase {
    const char* name;
    // The bytes that lead to the prompt under test; after them the caller is silent.
    std::string typed;
    bool dropCarrier;
};
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class RequestInterrupted : public RequestFlow, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(RequestInterrupted, RecordsNothing) {
    const SilentCase& c = GetParam();
    FakeLineFeed(c.typed);
    // Set before Run, because the dialogue does not return until the carrier is lost. Without the
    // drop, the same silence lasts until the inactivity limit.
    if (c.dropCarrier) FakeClockAt(5000, [] { FakeLineDropCarrier(); });
    // Both endings give 0, which keeps them apart from the 253 of a refused confirmation.
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(dir.Read("log.inf"), "");
    // Starts as true so that the check below passes only if Arguments really cleared it.
    bool ran = true;
    Arguments(ran);
    EXPECT_FALSE(ran);
    EXPECT_EQ(FakeLineSent().find("Keyboard timeout") != std::string::npos, !c.dropCarrier);
}

// There is no idle case for the confirmation, since its own limit ends that prompt earlier and
// with 253. For IdleAtNotFoundPause, nope.zip is missing from volume 3, so the silence falls into
// the pause after the message.
INSTANTIATE_TEST_SUITE_P(Request, RequestInterrupted,
                         ::testing::Values(SilentCase{"CarrierAtVolume", "", true},
                                           SilentCase{"CarrierAtVolumeConfirmation", "3\r", true},
                                           SilentCase{"CarrierAtFileName", "3\ry", true},
                                           SilentCase{"CarrierAtPostMsgPause", "3\rygame.zip\rr\r", true},
                                           SilentCase{"CarrierAtConfirmation", "3\rygame.zip\rr\r\r", true},
                                           SilentCase{"IdleAtVolume", "", false},
                                           SilentCase{"IdleAtFileName", "3\ry", false},
                                           SilentCase{"IdleAtNotFoundPause", "3\rynope.zip\r", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller hangs up anywhere in the dialogue, between any two of the
// door's reads of the line (as a caller on a pty does: the carrier stays
// until a read finds the end).  The read that finds it ends the door at
// that moment, with nothing logged or run.
TEST_F(RequestFlow, AHangUpFoundByAnyReadEndsTheDoorThere) {
    const std::string typed = "3\rygame.zip\rr\r\r";  // up to the confirmation
    int reads = 0;
    FakeLineFeed(typed);
    // The first round only counts: the function is asked at each read and never reports an end.
    FakeLineEndWhen([&] {
        ++reads;
        return false;
    });
    // Nobody answers the confirmation, so it runs into its time limit, and the reads made during
    // that wait are part of the total.
    ASSERT_EQ(Run(), 253);  // the confirmation left unanswered
    const int total = reads;
    // Guards the loop below, which would prove little if hardly any reads had been counted.
    ASSERT_GT(total, 10);
    for (int n = 1; n <= total; ++n) {
        SCOPED_TRACE(testing::Message() << "end found by read " << n << " of " << total);
        // Each round needs a fresh door, line and directory, or leftovers of the round before
        // would move the reads. It comes before the feed and the end condition, which belong to
        // the new round.
        RequestFlow::SetUp();
        reads = 0;
        int64_t foundAt = -1;
        FakeLineFeed(typed);
        FakeLineEndWhen([&] {
            // With n = 3 the first two reads go on as usual and the third finds the end.
            if (++reads < n) return false;
            foundAt = MonoMillis();
            return true;
        });
        EXPECT_EQ(Run(), 0);
        // Still -1 if the door ended before read n, in which case the round would have tested
        // nothing.
        ASSERT_GE(foundAt, 0);
        // The fake clock must not have moved since the end was found, so the door neither waited
        // nor paused on its way out.
        EXPECT_EQ(MonoMillis(), foundAt);
        EXPECT_EQ(dir.Read("log.inf"), "");
        bool ran = true;
        Arguments(ran);
        EXPECT_FALSE(ran);
    }
}

TEST(RequestRecords, LogLineAndArguments) {
    ResetDoorForTest();
    Call.caller.UserName = "JOHN DOE";
    RestoreRequest r{"3", {"GAME.ZIP", "docs.txt"}, false};
    Door.texts.PortText = "1";
    // Each name is followed by a blank and "vol#" is preceded by one, which gives the two blanks.
    EXPECT_EQ(RequestLogLine(r, Call.caller),
              "JOHN DOE Restored GAME.ZIP docs.txt  vol# 3 on 12-20-1994 14:03:07");
    EXPECT_EQ(RequestArguments(r, Door.texts), (std::vector<std::string>{"1", "3", "GAME.ZIP", "docs.txt"}));
    const RestoreRequest whole{"3", {}, true};
    // The first 28 characters are everything before " on ".
    EXPECT_EQ(RequestLogLine(whole, Call.caller).substr(0, 28), "JOHN DOE Restored *.* vol# 3");
    EXPECT_EQ(RequestArguments(whole, Door.texts), (std::vector<std::string>{"1", "3", "*.*"}));
    // An empty volume is left out of the arguments altogether; passed as an empty word, it would
    // push the names one place on.
    r.volume = "";
    Door.texts.PortText = "0";
    EXPECT_EQ(RequestArguments(r, Door.texts), (std::vector<std::string>{"0", "GAME.ZIP", "docs.txt"}));
    Call.caller.NodeNumber = 2;
    Call.caller.DropFilePath = "DOOR.SYS";
    std::vector<std::string> env = RequestEnvironment(Call.caller);
    ASSERT_EQ(env.size(), 4u);
    EXPECT_EQ(env[0], "REEL_CALLER=JOHN DOE");
    EXPECT_EQ(env[1], "REEL_NODE=2");
    // A relative drop file path is completed with the current directory, so the batch can find the
    // file from anywhere. The slash is added here because AbsolutePath("") ends without one.
    EXPECT_EQ(env[2], "REEL_DROPFILE=" + AbsolutePath("") + "/DOOR.SYS");
    EXPECT_EQ(env[3], "REEL_DOORDIR=" + AbsolutePath(""));
    // "REEL_DOORDIR=" is 13 characters long, so this is the first character of the value, and a
    // slash there shows the path is absolute.
    EXPECT_EQ(env[3].substr(13, 1), "/");
    // A path that is already absolute is passed on unchanged.
    Call.caller.DropFilePath = "/bbs/node2/DOOR.SYS";
    EXPECT_EQ(RequestEnvironment(Call.caller)[2], "REEL_DROPFILE=/bbs/node2/DOOR.SYS");
    // A request without any answers yet must be displayable: no volume and blank slots.
    const RestoreRequest empty;
    EXPECT_EQ(VolumeShown(empty.volume), "");
    for (const std::string& slot : NameSlots(empty)) EXPECT_EQ(slot, "");
}

}  // namespace
