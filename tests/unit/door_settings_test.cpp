// The door's settings: fields read from configuration lines 5 to 10 (blanks,
// commas, case), the faults that end the door with a LINTEL.ERR line, and
// the port and file-count texts derived at start.
#include <gtest/gtest.h>

#include "door/door.h"
#include "door/settings.h"
#include "lintel/call.h"
#include "lintel/commandline.h"
#include "lintel/record.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/process.h"
#include "os/serial.h"
#include "term/screen.h"
#include "testenv.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_line.h"

namespace {

// Runs the reading and deriving of the door's settings through tables of cases, then whole door
// runs through RunDoor in a temporary directory. The first two groups call ReadDoorSettings and
// DeriveSettingTexts directly and look at what they leave in Door. The RunDoor tests write a drop
// file and a configuration, schedule what the caller types on the fake clock, and afterwards judge
// the run by its exit code, the text sent down the fake line and the files left behind. Door and
// Call are globals, so each run begins with ResetDoorForTest.
struct ReadCase {
    const char* name;
    std::string lines;  // configuration lines 5 on
    DoorSettingsRecord want;
    SettingsFault fault;
};
// googletest finds PrintTo through the argument's namespace and calls it when a case fails;
// without it the report would dump the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SettingsRead : public ::testing::TestWithParam<ReadCase> {
   protected:
    void SetUp() override { ResetDoorForTest(); }
};

TEST_P(SettingsRead, FieldsOrFault) {
    const ReadCase& c = GetParam();
    TempDir dir{TempDir::Enter};
    dir.Write("CFG", c.lines);
    // No case expects "old" or 99, so a field that the read leaves alone shows up as a mismatch in
    // a clean case, and as the surviving 99 in a faulty one.
    Door.settings = DoorSettingsRecord{"old", "old", "old", 99, "old", "old"};
    TextFile f;
    TextOpen(f, "CFG");
    SettingsFault fault = ReadDoorSettings(f, Door);
    TextClose(f);
    EXPECT_EQ(fault.number, c.fault.number);
    EXPECT_EQ(fault.line, c.fault.line);
    // Fault cases leave want empty, so the field comparisons below must not run for them. MaxFiles
    // still being 99 is also the proof that values read before the fault, such as the three
    // letters ahead of "seven", were not stored piecemeal.
    if (c.fault.number != 0) {
        EXPECT_EQ(Door.settings.MaxFiles, 99) << "a failed read keeps nothing";
        return;
    }
    EXPECT_EQ(Door.settings.LogRequests, c.want.LogRequests);
    EXPECT_EQ(Door.settings.AskVolume, c.want.AskVolume);
    EXPECT_EQ(Door.settings.WholeVolume, c.want.WholeVolume);
    EXPECT_EQ(Door.settings.MaxFiles, c.want.MaxFiles);
    EXPECT_EQ(Door.settings.AllowWildcards, c.want.AllowWildcards);
    EXPECT_EQ(Door.settings.CheckCatalogue, c.want.CheckCatalogue);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsRead,
    ::testing::Values(
        ReadCase{"OnePerLine", "Y\r\nY\r\nN\r\n7\r\nN\r\nY\r\n", {"Y", "Y", "N", 7, "N", "Y"}, {}},
        ReadCase{"LowerCaseKept", "y\r\nn\r\ny\r\n3\r\ny\r\nn\r\n", {"y", "n", "y", 3, "y", "n"}, {}},
        ReadCase{"BlanksAroundSkipped",
                 "   Y  \r\n\tN\r\n N\r\n  2 \r\nN\r\nY",
                 {"Y", "\tN", "N", 2, "N", "Y"},
                 {}},
        ReadCase{"CommaStartsNextValue", "Y, N,N\r\n5,N\r\nY\r\n", {"Y", "N", "N", 5, "N", "Y"}, {}},
        ReadCase{
            "TrailingCommaGivesEmptyValue", "Y,\r\nN\r\n1\r\nN\r\nY\r\n", {"Y", "", "N", 1, "N", "Y"}, {}},
        ReadCase{"EmptyLineIsEmptyValue", "\r\nY\r\nN\r\n7\r\nN\r\nY\r\n", {"", "Y", "N", 7, "N", "Y"}, {}},
        ReadCase{
            "LeadingNumberRule", "Y\r\nY\r\nN\r\n3 files\r\nN\r\nY\r\n", {"Y", "Y", "N", 3, "N", "Y"}, {}},
        ReadCase{"NegativeMaxFiles", "Y\r\nY\r\nN\r\n-2\r\nN\r\nY\r\n", {"Y", "Y", "N", -2, "N", "Y"}, {}},
        ReadCase{"HugeMaxFilesClamped",
                 "Y\r\nY\r\nN\r\n99999\r\nN\r\nY\r\n",
                 {"Y", "Y", "N", 32767, "N", "Y"},
                 {}},
        ReadCase{"LinesAfterTheTenthIgnored", "Y\nY\nN\n7\nN\nY\nextra\n", {"Y", "Y", "N", 7, "N", "Y"}, {}},
        ReadCase{"EndsBeforeSixth", "Y\r\nY\r\nN\r\n7\r\nN\r\n", {}, {62, 10}},
        ReadCase{"EndsAfterFourth", "Y\r\nY\r\nN\r\n7", {}, {62, 9}}, ReadCase{"EmptyFile", "", {}, {62, 5}},
        ReadCase{"MaxFilesWord", "Y\r\nY\r\nN\r\nseven\r\nN\r\nY\r\n", {}, {13, 8}},
        ReadCase{"MaxFilesEmpty", "Y\r\nY\r\nN\r\n\r\nN\r\nY\r\n", {}, {13, 8}},
        ReadCase{"MaxFilesSignOnly", "Y\r\nY\r\nN\r\n-\r\nN\r\nY\r\n", {}, {13, 8}},
        ReadCase{"MaxFilesAfterCommaLine", "Y,Y,N,x\r\nN\r\nY\r\n", {}, {13, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeriveCase {
    // The name, baud, port and maxFiles go in; the rest is expected back. The last member is the
    // return value of DeriveSettingTexts, true just when it had to cut MaxFiles: 12 goes in,
    // maxAfter is 7 and lowered is true.
    const char* name;
    std::string baud;
    int16_t port, maxFiles;
    std::string portText, maxFilesText;
    int16_t maxAfter;
    bool lowered;
};
void PrintTo(const DeriveCase& c, std::ostream* os) { *os << c.name; }

class SettingsDerive : public ::testing::TestWithParam<DeriveCase> {
   protected:
    void SetUp() override { ResetDoorForTest(); }
};

TEST_P(SettingsDerive, PortAndCount) {
    const DeriveCase& c = GetParam();
    Call.caller.BaudText = c.baud;
    // The comparison is exact, so "local" in small letters counts as a remote call: with ComPort 1
    // it yields port text "1", where "LOCAL" with the same port yields "0".
    Call.caller.LocalMode = Call.caller.BaudText == "LOCAL";  // as start-up decides without a line option
    Call.caller.ComPort = c.port;
    Door.settings.MaxFiles = c.maxFiles;
    EXPECT_EQ(DeriveSettingTexts(Door, Call.caller), c.lowered);
    EXPECT_EQ(Door.texts.PortText, c.portText);
    EXPECT_EQ(Door.texts.MaxFilesText, c.maxFilesText);
    EXPECT_EQ(Door.settings.MaxFiles, c.maxAfter);
}

// The count text keeps a leading place for the sign, a blank for zero and above and a minus below,
// so 7 gives " 7" and -1 gives "-1"; the port text has no such blank. Only values above seven are
// changed, and zero and negative ones pass through as they are.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsDerive,
    ::testing::Values(DeriveCase{"Local", "LOCAL", 1, 7, "0", " 7", 7, false},
                      DeriveCase{"Port2", "9600", 2, 3, "2", " 3", 3, false},
                      DeriveCase{"LocalLowerIsNotLocal", "local", 1, 1, "1", " 1", 1, false},
                      DeriveCase{"Zero", "2400", 1, 0, "1", " 0", 0, false},
                      DeriveCase{"Negative", "2400", 1, -1, "1", "-1", -1, false},
                      DeriveCase{"AboveSevenIsSeven", "2400", 4, 12, "4", " 7", 7, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole value has to match apart from case: "Yes" is not "Y", and an empty setting does not
// count as "N" either.
TEST(SettingsLetters, AnyCase) {
    EXPECT_TRUE(SettingIs("y", "Y"));
    EXPECT_TRUE(SettingIs("N", "N"));
    EXPECT_FALSE(SettingIs("Yes", "Y"));
    EXPECT_FALSE(SettingIs("", "N"));
}

// The whole start: a configuration without its sixth setting (or with a
// MaxFiles word) ends the door with a LINTEL.ERR line naming the line,
// before the ANSI probe or any text of the door reaches the caller.
struct StartCase {
    const char* name;
    std::string doorLines;
    std::string logged;  // the start of the LINTEL.ERR line
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class SettingsStart : public ::testing::TestWithParam<StartCase> {
   protected:
    void SetUp() override { ResetDoorForTest(); }
};

std::string DoorSys(const std::string& minutesLeft = "60") {
    std::string s = "COM1:\r\n9600\r\n8\r\n1\r\n9600\r\nY\r\nN\r\nN\r\nN\r\nJOHN DOE\r\n";
    for (int i = 11; i <= 52; ++i) s += (i == 19 ? minutesLeft : i == 20 ? "GR" : "0") + std::string("\r\n");
    return s;
}

TEST_P(SettingsStart, ErrorBeforeTheCallerSeesAnything) {
    const StartCase& c = GetParam();
    TempDir dir{TempDir::Enter};
    dir.Write("DOOR.SYS", DoorSys());
    dir.Write("REEL.CFG", dir.File("DOOR.SYS") + "\r\nThe Reel Board\r\nJane\r\nSysop\r\n" + c.doorLines);
    Call.options.commandTail = "REEL.CFG";
    int code = RunDoor();
    // A configuration error still ends with code 0, so LINTEL.ERR is what tells this run from a
    // good one.
    EXPECT_EQ(code, 0);
    // rfind with position 0 matches at the very start only, which makes this a prefix test;
    // whatever follows "ON " is left unchecked.
    EXPECT_EQ(dir.Read("LINTEL.ERR").rfind(c.logged, 0), 0u) << dir.Read("LINTEL.ERR");
    const std::string& sent = FakeLineSent();
    // This sequence asks an ANSI terminal for its cursor position, so its absence shows that the
    // run ended before the probe.
    EXPECT_EQ(sent.find("\x1b[6n"), std::string::npos);
    EXPECT_EQ(sent.find("Reelhouse"), std::string::npos);
    EXPECT_EQ(sent.find("Ver 4.2"), std::string::npos);
    EXPECT_EQ(dir.Read("DOOR.SYS"), DoorSys()) << "no drop-file write-back after an error";
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsStart,
                         ::testing::Values(StartCase{"NoSixth", "Y\r\nY\r\nN\r\n7\r\nN\r\n",
                                                     "Lintel: ERROR #  62  in Line 10  ON "},
                                           StartCase{"NoSettingsAtAll", "",
                                                     "Lintel: ERROR #  62  in Line 5  ON "},
                                           StartCase{"MaxFilesWord", "Y\r\nY\r\nN\r\nall\r\nN\r\nY\r\n",
                                                     "Lintel: ERROR #  13  in Line 8  ON "}),
                         [](const auto& info) { return std::string(info.param.name); });

// MaxFiles 9: the sysop is told on the local screen (during the ANSI
// probe's wait), and the caller is asked for seven names, then the summary.
TEST(SettingsStartLowered, MaxFilesAboveSevenAsksSeven) {
    ResetDoorForTest();
    TempDir dir{TempDir::Enter};
    dir.Write("DOOR.SYS", DoorSys());
    dir.Write("REEL.CFG", "DOOR.SYS\r\nThe Reel Board\r\nJane\r\nSysop\r\nY\r\nY\r\nN\r\n9\r\nN\r\nN\r\n");
    dir.Write("3", "A\r\n");
    Call.options.commandTail = "REEL.CFG";
    std::string duringProbe;
    // RunDoor does not return until the door has ended, so everything that happens during the run
    // is scheduled beforehand. The row is copied at 1000, in mid-run, and not from whatever the
    // screen holds at the end.
    FakeClockAt(1000, [&] { duringProbe = ScreenRowText(1); });
    // After the "33" entry come exactly seven names, a to g, each closed by a carriage return.
    // Were an eighth asked for, "8 of 7" would be sent, which is checked below.
    FakeClockAt(3000, [] { FakeLineFeed("33\rya\rb\rc\rd\re\rf\rg\r"); });
    FakeClockAt(9000, [] { FakeLineFeed("y\r"); });
    int code = RunDoor();
    // Here 254 is the code of a run that took a request; the error and no-time runs in these tests
    // end with 0.
    EXPECT_EQ(code, 254);
    EXPECT_NE(duringProbe.find("MaxFiles (configuration line 8) is above 7"), std::string::npos)
        << duringProbe;
    EXPECT_EQ(FakeLineSent().find("MaxFiles"), std::string::npos) << "the note is the sysop's only";
    EXPECT_NE(FakeLineSent().find("7 of 7"), std::string::npos);
    EXPECT_EQ(FakeLineSent().find("8 of 7"), std::string::npos);
    std::string log = dir.Read("log.inf");
    EXPECT_EQ(log.rfind("JOHN DOE Restored A b c d e f g  vol# 3 on ", 0), 0u) << log;
}

// A caller with a minute or less left hears so right after the ANSI probe
// and is sent back with the goodbye: no menu, nothing to request.  Two
// minutes are enough for the menu.
TEST(SettingsStartTime, NoTimeLeftEndsBeforeTheMenu) {
    // Each pass resets the door and makes its own directory, so no file or sent text carries over.
    // The -5 shows that a negative count is treated like no time at all.
    for (const char* left : {"1", "0", "-5"}) {
        ResetDoorForTest();
        TempDir dir{TempDir::Enter};
        dir.Write("DOOR.SYS", DoorSys(left));
        dir.Write("REEL.CFG",
                  "DOOR.SYS\r\nThe Reel Board\r\nJane\r\nSysop\r\nY\r\nY\r\nN\r\n7\r\nN\r\nY\r\n");
        Call.options.commandTail = "REEL.CFG";
        int64_t start = MonoMillis();
        int code = RunDoor();
        const std::string& sent = FakeLineSent();
        EXPECT_EQ(code, 0) << left;
        size_t sorry = sent.find("Sorry, but your time has expired!");
        EXPECT_NE(sorry, std::string::npos) << left;
        // Searching from the position of the apology checks the order too: a goodbye sent before
        // it would not be found.
        EXPECT_NE(sent.find("Thank you for using", sorry), std::string::npos) << left;
        EXPECT_EQ(sent.find("Enter your selection"), std::string::npos) << left;
        EXPECT_LT(MonoMillis() - start, 30000) << "ended at the first tick, not at start-up: " << left;
        EXPECT_EQ(TextLines(dir.Read("DOOR.SYS")).size(), 52u) << "written back";
    }
    ResetDoorForTest();
    TempDir dir{TempDir::Enter};
    dir.Write("DOOR.SYS", DoorSys("2"));
    dir.Write("REEL.CFG", "DOOR.SYS\r\nThe Reel Board\r\nJane\r\nSysop\r\nY\r\nY\r\nN\r\n7\r\nN\r\nY\r\n");
    Call.options.commandTail = "REEL.CFG";
    // Key 4 is the only input of this run, which checks just what was sent: the menu, and no
    // apology.
    FakeClockAt(5000, [] { FakeLineFeed("4"); });
    RunDoor();
    EXPECT_NE(FakeLineSent().find("Enter your selection"), std::string::npos);
    EXPECT_EQ(FakeLineSent().find("Sorry, but your time has expired!"), std::string::npos);
}

}  // namespace
