// The drop-file writer: every format written back byte for byte, the
// writer's own rules (speed codes, fixed line counts, blank-decimal, reals),
// the in-place PCBoard records, and what each real sample comes back as.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "dropfile_util.h"
#include "lintel/call.h"
#include "lintel/record.h"
#include "term/doserror.h"

namespace {

// Each test starts from a reset door and its own temporary directory. A test reads a drop file
// into the global Call.caller, may change fields there, has WriteDropFile write the record back,
// and compares the bytes or lines on disk. Because Call outlives a single read, tests that read
// several files reset the door between them, or values from the file before could hide a fault in
// the next.
class PutSys : public ::testing::Test {
   protected:
    void SetUp() override { ResetDoorForTest(); }
    // ReadAs gets a bare file name and must find the file that dir.Write put here, so the
    // directory has to be entered and not merely created.
    TempDir dir{TempDir::Enter};

    // Reads the file (written under a lower-case name), as start-up leaves
    // the record when no time has passed.
    void Read(const std::string& file, const std::string& bytes) {
        dir.Write(file, bytes);
        ReadOutcome o = ReadAs(file);
        // A fatal assertion returns from this helper alone, so the calling test carries on. The
        // streamed screen and error log tell why the read ended the door.
        ASSERT_TRUE(o.returned) << file << "\n" << o.screen << o.errLog;
        AsIfNoTimePassed();
    }
    std::vector<std::string> WrittenLines(const std::string& file) {
        WriteDropFile(Call.caller);
        return TextLines(dir.Read(file), LineEnds::CrLf);
    }
};

// ---------------------------------------------------------------- numbers

TEST(PutSysNumbers, DecimalBlankDecimalAndReals) {
    EXPECT_EQ(Decimal(0), "0");
    EXPECT_EQ(Decimal(-5), "-5");
    // The blank stands where a minus sign would go, as BASIC's STR$ does it: 36000 gives " 36000",
    // while -1 gives "-1" with no blank.
    EXPECT_EQ(BlankDecimal(36000), " 36000");
    EXPECT_EQ(BlankDecimal(0), " 0");
    EXPECT_EQ(BlankDecimal(-1), "-1");
    // The values are picked for where plain stream output would go wrong: negative zero must lose
    // its sign, 1048576 must not turn into an exponent form, and 1e20, too large for a 64-bit
    // integer, must still come out in full digits.
    struct Case {
        double v;
        const char* plain;
        const char* blank;
    } cases[] = {{0, "0", " 0"},
                 {-0.0, "0", " 0"},
                 {100, "100", " 100"},
                 {2.5, "2.5", " 2.5"},
                 {-0.25, "-0.25", "-0.25"},
                 {2259.58, "2259.58", " 2259.58"},
                 {1048576, "1048576", " 1048576"},
                 {1e20, "100000000000000000000", " 100000000000000000000"}};
    for (const Case& c : cases) {
        EXPECT_EQ(RealText(c.v, false), c.plain) << c.v;
        EXPECT_EQ(RealText(c.v, true), c.blank) << c.v;
    }
}

// ---------------------------------------------------------------- round trips

TEST_F(PutSys, EveryTextFixtureComesBackByteForByte) {
    // The first name picks the fixture and the second is the lower-case name used on disk. The
    // comparison covers line ends and padding too, so a fixture has to hold its numbers and dates
    // in the form the writer gives them.
    const char* fixtures[][2] = {{"CALLINFO.BBS", "callinfo.bbs"},
                                 {"DOOR.SYS", "door.sys"},
                                 {"DORINFO3.DEF", "dorinfo3.def"},
                                 {"CHAIN.TXT", "chain.txt"},
                                 {"SFDOORS.DAT", "sfdoors.dat"}};
    for (auto& f : fixtures) {
        ResetDoorForTest();
        std::string bytes = Fixture(f[0]);
        Read(f[1], bytes);
        WriteDropFile(Call.caller);
        EXPECT_EQ(dir.Read(f[1]), bytes) << f[0];
    }
}

TEST_F(PutSys, PcbSysRecordComesBackAsReadAndTheRestOfTheFileIsLeft) {
    WritePcbFiles(dir);
    // The bytes after the record show that the writer changes the record in place; truncating or
    // rebuilding the file would lose them.
    std::string file = PcbSysBytes() + std::string("tail of the file");
    dir.Write("pcboard.sys", file);
    // The name asked for is upper case and the file on disk is lower case, so the lookup has to
    // ignore case and the write has to go back to the file that was found.
    ASSERT_TRUE(ReadAs("PCBOARD.SYS").returned);
    AsIfNoTimePassed();
    WriteDropFile(Call.caller);
    EXPECT_EQ(dir.Read("pcboard.sys"), file);
    EXPECT_EQ(dir.Read("users"), UserFileBytes());
}

TEST_F(PutSys, UsersSysComesBackAsReadWithTheUpdatedMark) {
    WritePcbFiles(dir);
    dir.Write("users.sys", UsersSysBytes());
    ASSERT_TRUE(ReadAs("USERS.SYS").returned);
    AsIfNoTimePassed();
    Call.caller.MinutesUsed = 10;  // USERS.SYS gives none; the time update derives it
    WriteDropFile(Call.caller);
    std::string expect = UsersSysBytes();
    // Offset 39 is the updated mark. It is the one byte that differs after a write with nothing
    // else changed.
    expect[39] = 1;
    EXPECT_EQ(dir.Read("users.sys"), expect);
    // With USERS.SYS as the drop file, the PCBOARD.SYS beside it must stay untouched.
    EXPECT_EQ(dir.Read("pcboard.sys"), PcbSysBytes());
}

// ---------------------------------------------------------------- writer rules

TEST_F(PutSys, CallInfoSpeedCodes) {
    // Six texts have a code of their own, and the codes do not follow the order of the speeds:
    // 2400 is 0 but 300 is 1. Other speeds go out as text, so 14400 stays 14400, and "6" shows
    // that text just past the last code passes through too.
    struct Case {
        const char* baud;
        const char* line2;
    } cases[] = {{"2400", "0"},  {"300", "1"},   {"1200", "2"},      {"9600", "3"},
                 {"19200", "4"}, {"LOCAL", "5"}, {"14400", "14400"}, {"6", "6"}};
    for (const Case& c : cases) {
        ResetDoorForTest();
        Read("callinfo.bbs", Fixture("CALLINFO.BBS"));
        Call.caller.BaudText = c.baud;
        std::vector<std::string> l = WrittenLines("callinfo.bbs");
        ASSERT_EQ(l.size(), 36u);
        EXPECT_EQ(l[1], c.line2) << c.baud;
    }
}

TEST_F(PutSys, CallInfoAlwaysHasThirtySixLines) {
    std::vector<std::string> in = TextLines(Fixture("CALLINFO.BBS"), LineEnds::CrLf);
    std::vector<std::string> thirty(in.begin(), in.begin() + 30);
    Read("callinfo.bbs", JoinCrLf(thirty));
    std::vector<std::string> l = WrittenLines("callinfo.bbs");
    ASSERT_EQ(l.size(), 36u);
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 30), thirty);
    EXPECT_EQ(std::vector<std::string>(l.begin() + 30, l.end()),
              (std::vector<std::string>{"", "", "", "", "1", ""}));

    // Lines past the 36 go back as they came, after the door's own.
    std::vector<std::string> longer = in;
    longer.push_back("line 37");
    // The blanks at both ends and the tab check that extra lines are neither trimmed nor expanded.
    longer.push_back("  line\t38 ");
    ResetDoorForTest();
    Read("callinfo.bbs", JoinCrLf(longer));
    EXPECT_EQ(WrittenLines("callinfo.bbs"), longer);
}

TEST_F(PutSys, DoorSysFlagsDatesAndLineCount) {
    std::string f = Fixture("DOOR.SYS");
    std::vector<std::string> in = TextLines(f, LineEnds::CrLf);
    in[8] = "Y";                 // caller alarm on
    in[16] = "12/07/93";         // MM/DD/YY
    in.push_back("  line 53 ");  // past the 52: kept as read, untrimmed
    Read("door.sys", JoinCrLf(in));
    std::vector<std::string> l = WrittenLines("door.sys");
    ASSERT_EQ(l.size(), 53u);
    EXPECT_EQ(l[52], "  line 53 ");
    EXPECT_EQ(l[8], "Y");
    EXPECT_EQ(l[16], "12-07-93");
    EXPECT_EQ(l[17], "5400") << "line 18 carries the value read";
    EXPECT_EQ(l[23], "7");

    Call.caller.CallerAlarm = ToggleFlag(Call.caller.CallerAlarm);  // F7
    Call.caller.MinutesLeft = 61;
    l = WrittenLines("door.sys");
    EXPECT_EQ(l[8], "N");
    EXPECT_EQ(l[17], "5400");
    EXPECT_EQ(l[18], "61");
}

// A last-date line that is a date gets the writer's MM-DD-YY; anything
// else comes back exactly as read, however often the door runs.
TEST_F(PutSys, DoorSysLastDateThatIsNoDateComesBackAsRead) {
    // What counts as a date is decided by shape, not by the calendar: 00/00/00 has two digits in
    // each part and is rewritten, while 12/7/93 has a one-digit day and stays as read. A
    // four-digit year is cut to its last two digits, so 01-01-1971 gives 01-01-71.
    struct Case {
        const char* line17;
        const char* written;
    } cases[] = {{"12/07/93", "12-07-93"},
                 {"12-07-93", "12-07-93"},
                 {"01-01-1971", "01-01-71"},
                 {"90", "90"},
                 {"", ""},
                 {"12/7/93", "12/7/93"},
                 {"00/00/00", "00-00-00"},
                 {"never", "never"}};
    for (const Case& c : cases) {
        ResetDoorForTest();
        std::vector<std::string> in = TextLines(Fixture("DOOR.SYS"), LineEnds::CrLf);
        in[16] = c.line17;
        std::string text = JoinCrLf(in);
        // Each run reads what the run before wrote, so a line that drifts a little with each pass
        // is caught as well as one that is wrong at once.
        for (int run = 0; run < 3; ++run) {
            Read("door.sys", text);
            std::vector<std::string> l = WrittenLines("door.sys");
            ASSERT_EQ(l.size(), 52u);
            EXPECT_EQ(l[16], c.written) << c.line17 << " run " << run;
            // Takes the raw bytes rather than the split lines, so the next run starts from exactly
            // what the door left behind.
            text = dir.Read("door.sys");
            ResetDoorForTest();
        }
    }
}

// DORINFOx.DEF keeps its 13th line's place when lines follow it; CHAIN.TXT
// from WWIV keeps its lines 31 to 37.
TEST_F(PutSys, LinesPastTheFormatsOwnComeBackAfterThem) {
    std::vector<std::string> d = TextLines(Fixture("DORINFO3.DEF"), LineEnds::CrLf);
    d[12] = "";
    d.push_back("extra 14");
    Read("dorinfo3.def", JoinCrLf(d));
    EXPECT_EQ(WrittenLines("dorinfo3.def"), d);

    ResetDoorForTest();
    std::string chain = Sample("CHAIN.TXT-wwiv59-host-written");
    Read("chain.txt", chain);
    std::vector<std::string> l = WrittenLines("chain.txt");
    std::vector<std::string> in = TextLines(chain);
    // 37 lines are the 30 the writer has for this format plus the 7 it kept from the host's file.
    ASSERT_EQ(l.size(), 37u);
    EXPECT_EQ(std::vector<std::string>(l.begin() + 30, l.end()),
              std::vector<std::string>(in.begin() + 30, in.end()));
}

// DOOR32.SYS: line 9 gets the minutes left; every other byte, line ends
// and the missing last line end included, stays as read.
TEST_F(PutSys, Door32WritesBackLineNineOnly) {
    // The samples come from several hosts and include files with bare LF line ends, which must not
    // be turned into CR LF here as they are in the other text formats.
    for (const char* sample : {"DOOR32.SYS-wwiv59-host-written", "DOOR32.SYS-mystic107-ghostnet-app-lf",
                               "DOOR32.SYS-talisman037-ec2game-lf", "DOOR32.SYS-talisman051-mg_advent-lf",
                               "DOOR32.SYS-talisman200-test-mg_advent-lf"}) {
        ResetDoorForTest();
        std::string bytes = Sample(sample);
        Read("door32.sys", bytes);
        WriteDropFile(Call.caller);
        // With the time unchanged, the number written equals the one read, so the whole file has
        // to be identical.
        EXPECT_EQ(dir.Read("door32.sys"), bytes) << sample << ": no time passed";
        Call.caller.MinutesLeft = 7;
        WriteDropFile(Call.caller);
        std::vector<std::string> in = TextLines(bytes), out = TextLines(dir.Read("door32.sys"));
        in[8] = "7";
        EXPECT_EQ(out, in) << sample;
        EXPECT_EQ(dir.Read("door32.sys").size(), bytes.size() - TextLines(bytes)[8].size() + 1) << sample;
    }
    ResetDoorForTest();
    std::string crlf = "2\r\n5\r\n38400\r\nBBS\r\n1\r\nAnn\r\nann\r\n10\r\n 60 \r\n1\r\n1\r\nextra\r\n";
    Read("door32.sys", crlf);
    Call.caller.MinutesLeft = 59;
    WriteDropFile(Call.caller);
    EXPECT_EQ(dir.Read("door32.sys"),
              "2\r\n5\r\n38400\r\nBBS\r\n1\r\nAnn\r\nann\r\n10\r\n59\r\n1\r\n1\r\nextra\r\n");
}

TEST_F(PutSys, DorinfoLocalCallAndBlankDecimal) {
    std::string f = Fixture("DORINFO3.DEF");
    std::vector<std::string> in = TextLines(f, LineEnds::CrLf);
    // COM0 is how this format marks a local call. The reader sets LocalMode from it, and the line
    // itself goes back unchanged.
    in[3] = "COM0";
    // Given without a leading blank on purpose: the writer has to form the number anew and return
    // " 50".
    in[10] = "50";
    in.pop_back();  // no 13th line
    Read("dorinfo3.def", JoinCrLf(in));
    EXPECT_TRUE(Call.caller.LocalMode);
    std::vector<std::string> l = WrittenLines("dorinfo3.def");
    ASSERT_EQ(l.size(), 12u);
    EXPECT_EQ(l[3], "COM0");
    EXPECT_EQ(l[10], " 50");
    EXPECT_EQ(l[11], " 45");
    Call.caller.MinutesLeft = -3;  // never happens, but the form holds
    EXPECT_EQ(WrittenLines("dorinfo3.def")[11], "-3");
}

TEST_F(PutSys, DorinfoBbsNameIsTrimmed) {
    Read("dorinfo3.def", JoinCrLf({"  Test BBS  ", "Sam", "Sysop", "COM3", "14400 BAUD,N,8,1", "0", "ANN",
                                   "EXAMPLE", "CITY", "1", " 50", " 45"}));
    EXPECT_EQ(WrittenLines("dorinfo3.def")[0], "Test BBS");
}

TEST_F(PutSys, ChainTxtSecondsAreComputedInThirtyTwoBits) {
    Read("chain.txt", Fixture("CHAIN.TXT"));
    // 600 minutes are 36000 seconds and 1000 minutes are 60000. Both are above 32767, so 16-bit
    // arithmetic would wrap them to -29536 and -5536.
    Call.caller.MinutesLeft = 600;
    Call.caller.MinutesUsed = 1000;
    Call.caller.LocalMode = true;
    Call.caller.GraphicsMode = false;
    std::vector<std::string> l = WrittenLines("chain.txt");
    ASSERT_EQ(l.size(), 30u);
    EXPECT_EQ(l[15], " 36000");
    EXPECT_EQ(l[24], " 60000");
    EXPECT_EQ(l[14], "0");
    EXPECT_EQ(l[13], "0");
}

TEST_F(PutSys, ChainTxtOfTwentyOneLinesComesBackWithThirty) {
    std::vector<std::string> in = TextLines(Fixture("CHAIN.TXT"), LineEnds::CrLf);
    in.resize(21);
    Read("chain.txt", JoinCrLf(in));
    std::vector<std::string> l = WrittenLines("chain.txt");
    ASSERT_EQ(l.size(), 30u);
    EXPECT_EQ(l[22], " 1") << "line 13's text as the sysop name";
    EXPECT_EQ(l[23], " 0");
    EXPECT_EQ(l[25], " 0");
    EXPECT_EQ(l[21], "");
}

TEST_F(PutSys, SecurityLevelRaisedTwiceInEveryFormat) {
    // The line member counts from 1, as the format descriptions do, hence the subtraction where it
    // is used. The expected texts also pin the number form: DORINFOx.DEF and CHAIN.TXT take the
    // leading blank, the others do not, and the 70002 of DOOR.SYS does not fit in 16 bits.
    struct Case {
        const char* fixture;
        const char* file;
        size_t line;
        const char* text;
    } cases[] = {{"CALLINFO.BBS", "callinfo.bbs", 4, "252"},
                 {"DOOR.SYS", "door.sys", 15, "70002"},
                 {"DORINFO3.DEF", "dorinfo3.def", 11, " 52"},
                 {"CHAIN.TXT", "chain.txt", 11, " 92"},
                 {"SFDOORS.DAT", "sfdoors.dat", 11, "72"}};
    for (const Case& c : cases) {
        ResetDoorForTest();
        Read(c.file, Fixture(c.fixture));
        Call.caller.SecurityLevel += 2;
        EXPECT_EQ(WrittenLines(c.file).at(c.line - 1), c.text) << c.fixture;
    }
    ResetDoorForTest();
    WritePcbFiles(dir);
    dir.Write("users.sys", UsersSysBytes());
    ASSERT_TRUE(ReadAs("USERS.SYS").returned);
    Call.caller.SecurityLevel += 2;
    WriteDropFile(Call.caller);
    // In USERS.SYS the level is a binary word at offset 145. 302 would not fit in a byte.
    EXPECT_EQ(WordAt(dir.Read("users.sys"), 145), 302);
}

TEST_F(PutSys, SfDoorsLocalAndErrorCorrection) {
    Read("sfdoors.dat", Fixture("SFDOORS.DAT"));
    Call.caller.BaudText = "LOCAL";
    Call.caller.ErrorCorrected = 0;
    std::vector<std::string> l = WrittenLines("sfdoors.dat");
    ASSERT_EQ(l.size(), 32u);
    EXPECT_EQ(l[4], "0");
    EXPECT_EQ(l[20], "FALSE");
}

// Every field the record supplies set unlike the value read, so a line
// formed from the wrong field, or left as read, shows.
void ChangeEveryWrittenField() {
    Call.caller.UserName = "Bob Zed";
    Call.caller.FirstName = "Bob";
    Call.caller.LastName = "Zed";
    Call.caller.UserAlias = "bz";
    Call.caller.City = "Town";
    Call.caller.HomePhone = "H-1";
    Call.caller.DataPhone = "D-2";
    Call.caller.Password = "pw2";
    Call.caller.UserRecordNumber = 99;
    Call.caller.SecurityLevel = 123;
    Call.caller.TimesOn = 77;
    Call.caller.LastDateOn = "01-02-03";
    Call.caller.Uploads = 55;
    Call.caller.Downloads = 66;
    Call.caller.PageLength = 33;
    Call.caller.ExpertMode = "EX";
    Call.caller.DefaultProtocol = "P";
    Call.caller.UserComment = "Cmt";
    Call.caller.ExpirationDate = "09-09-09";
    Call.caller.NodeNumber = 8;
    Call.caller.ComPort = 4;
    Call.caller.BaudText = "28800";
    Call.caller.PortSpeedText = "57600";
    Call.caller.LocalMode = false;
    Call.caller.ErrorCorrected = 0;
    Call.caller.GraphicsMode = false;
    Call.caller.GraphicsText = "GT";
    Call.caller.MinutesLeft = 44;
    Call.caller.MinutesUsed = 22;
    Call.caller.LogonTimeText = "07:07";
    // Matches the 07:07 above: 7 * 3600 + 7 * 60 = 25620.
    Call.caller.LogonSeconds = 25620;
    Call.caller.TimeAllowed = 150;
    Call.caller.LocalDisplayOn = false;
    Call.caller.PrinterOn = -1;
    Call.caller.PageBell = 0;
    Call.caller.CallerAlarm = -1;
}

// The lines each writer forms from the record; every other line must come
// back as read (the retained ones even though the record's port, speed and
// flags changed).
TEST_F(PutSys, TheLinesFormedFromTheRecordAndNoOthers) {
    struct Case {
        const char* fixture;
        const char* file;
        std::vector<std::pair<size_t, std::string>> changed;
    } cases[] = {
        {"CALLINFO.BBS",
         "callinfo.bbs",
         {{1, "Bob Zed"},
          {2, "28800"},
          {3, "Town"},
          {4, "123"},
          {5, "44"},
          {6, "GT"},
          {7, "pw2"},
          {8, "99"},
          {9, "22"},
          {17, "H-1"},
          {19, "EX"},
          {20, "P"},
          {22, "77"},
          {23, "33"},
          {25, "55"},
          {26, "66"},
          {31, "57600"},
          {35, "8"}}},
        {"DOOR.SYS", "door.sys", {{4, "8"},      {5, "57600"},    {6, "N"},     {7, "Y"},         {8, "N"},
                                  {9, "Y"},      {10, "Bob Zed"}, {11, "Town"}, {12, "H-1"},      {13, "D-2"},
                                  {14, "pw2"},   {15, "123"},     {16, "77"},   {17, "01-02-03"}, {19, "44"},
                                  {20, "GT"},    {21, "33"},      {22, "EX"},   {25, "09-09-09"}, {26, "99"},
                                  {27, "P"},     {28, "55"},      {29, "66"},   {36, "bz"},       {38, "N"},
                                  {44, "07:07"}, {50, "Cmt"}}},
        {"DORINFO3.DEF",
         "dorinfo3.def",
         {{7, "Bob"}, {8, "Zed"}, {9, "Town"}, {10, "GT"}, {11, " 123"}, {12, " 44"}}},
        {"CHAIN.TXT",
         "chain.txt",
         {{1, " 99"},
          {2, "bz"},
          {3, "Bob Zed"},
          {8, "01-02-03"},
          {10, " 33"},
          {11, " 123"},
          {14, "0"},
          {16, " 2640"},
          {20, "28800"},
          {21, " 4"},
          {24, " 25620"},
          {25, " 1320"},
          {27, " 55"},
          {29, " 66"}}},
        {"SFDOORS.DAT",
         "sfdoors.dat",
         {{1, "99"},
          {2, "Bob Zed"},
          {3, "pw2"},
          {4, "Bob"},
          {5, "28800"},
          {7, "44"},
          {11, "123"},
          {12, "55"},
          {13, "66"},
          {14, "150"},
          {15, "25620"},
          {21, "FALSE"},
          {24, "8"},
          {31, "H-1"},
          {32, "Town"}}},
    };
    for (const Case& c : cases) {
        ResetDoorForTest();
        std::string bytes = Fixture(c.fixture);
        Read(c.file, bytes);
        ChangeEveryWrittenField();
        std::vector<std::string> expect = TextLines(bytes, LineEnds::CrLf);
        // The expectation begins as the fixture's own lines and has just the listed ones replaced,
        // so a line changed without being listed fails the test.
        for (auto& [n, t] : c.changed) expect.at(n - 1) = t;
        WriteDropFile(Call.caller);
        EXPECT_EQ(TextLines(dir.Read(c.file), LineEnds::CrLf), expect) << c.fixture;
    }
}

TEST_F(PutSys, PcbSysFieldsTheDoorOwns) {
    WritePcbFiles(dir);
    ASSERT_TRUE(ReadAs("PCBOARD.SYS").returned);
    ChangeEveryWrittenField();        // F9, F3, F4, F7 among them; names, speed and the rest are not written
    Call.caller.SysopNextFlag = "X";  // Alt-X
    // Replaces the text set by the helper, to check what a one-character field gets when its value
    // is empty.
    Call.caller.GraphicsText = "";
    Call.caller.NodeChatStatus = "AB";
    Call.caller.MinutesUsed = 25;
    Call.caller.MinutesLeft = 75;
    Call.caller.PcbDownloadBytes = 1000 * 1024.0 + 1023;  // whole kilobytes only
    WriteDropFile(Call.caller);
    std::string r = dir.Read("pcboard.sys");
    // Starts from the record as read. Comparing the whole string afterwards also shows that no
    // unlisted byte and not the length has changed.
    std::string expect = PcbSysBytes();
    // The four flags are two-character text, " 0" for off and "-1" for on, in the order local
    // display, printer, page bell, caller alarm.
    PutAt(expect, 0, " 0", 2);
    PutAt(expect, 2, "-1", 2);
    PutAt(expect, 4, " 0", 2);
    PutAt(expect, 6, "-1", 2);
    PutAt(expect, 8, "X", 1);
    // A fixed record cannot hold an empty field, so the empty graphics text is written as a blank.
    // The chat status "AB" is cut to its first character for the same reason.
    PutAt(expect, 11, " ", 1);
    PutAt(expect, 12, "A", 1);
    // The remaining three are binary words: minutes used at 54, downloaded kilobytes at 63 and
    // minutes left at 109. The 1023 bytes above 1000 kilobytes are dropped, not rounded up.
    PutWordAt(expect, 54, 25);
    PutWordAt(expect, 63, 1000);
    PutWordAt(expect, 109, 75);
    EXPECT_EQ(r, expect);
}

TEST_F(PutSys, UsersSysFieldsTheDoorOwns) {
    WritePcbFiles(dir);
    dir.Write("users.sys", UsersSysBytes());
    ASSERT_TRUE(ReadAs("USERS.SYS").returned);
    ChangeEveryWrittenField();
    // The writer cuts an oversized number down to the field's width instead of stopping at the
    // largest value: 70000 - 65536 = 4464, and for the page length below 300 - 256 = 44.
    Call.caller.SecurityLevel = 70000;  // its low 16 bits: 4464
    Call.caller.PageLength = 300;       // as a byte: 44
    Call.caller.DefaultProtocol = "";
    Call.caller.ElapsedTimeOn = 30;
    Call.caller.MinutesInDoor = 12;
    Call.caller.TimeAdjust = -5;
    WriteDropFile(Call.caller);
    std::string expect = UsersSysBytes();
    expect[39] = 1;
    // An empty protocol goes into the record as a blank, so the old character does not remain.
    expect[141] = ' ';
    PutWordAt(expect, 145, 4464);
    expect[149] = 44;
    PutWordAt(expect, 150, 55);
    PutWordAt(expect, 152, 66);
    // The minutes are the time on before the door, plus the time in the door, plus the adjustment:
    // 30 + 12 - 5 = 37.
    PutWordAt(expect, 220, 37);
    EXPECT_EQ(dir.Read("users.sys"), expect) << "the name, city, password, phones and comment as read";
}

TEST_F(PutSys, UsersSysMinutesAtOffset220AndWidenedWords) {
    WritePcbFiles(dir);
    std::string u = UsersSysBytes();
    // Offsets 250 and 252 form the low and high halves of a widened number. The junk in the high
    // half shows whether the writer forms it anew or leaves it as read.
    PutWordAt(u, 252, 0x1234);  // not the sign extension of offset 250
    dir.Write("users.sys", u);
    ASSERT_TRUE(ReadAs("USERS.SYS").returned);
    Call.caller.MinutesInDoor = 12;
    Call.caller.TimeAdjust = 0;
    WriteDropFile(Call.caller);
    std::string w = dir.Read("users.sys");
    // No adjustment this time: 12 minutes in the door on top of the 30 the record was read with.
    EXPECT_EQ(WordAt(w, 220), 42);
    EXPECT_EQ(WordAt(w, 250), 5);
    // The high half follows from the sign of the low one: 5 gives 0, replacing the 0x1234, and the
    // -2 at offset 254 gives -1 at 256.
    EXPECT_EQ(WordAt(w, 252), 0);
    EXPECT_EQ(WordAt(w, 254), -2);
    EXPECT_EQ(WordAt(w, 256), -1);
    EXPECT_EQ(w[39], 1);
    EXPECT_EQ(w.substr(40, 26), u.substr(40, 26)) << "the name is left as read";
}

TEST_F(PutSys, NothingIsWrittenWithoutASuccessfulRead) {
    WriteDropFile(Call.caller);  // DropFileKind None
    // With no drop file read there is no file to go back to, and the writer must not create one.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));

    std::string bad = Fixture("DOOR.SYS").substr(0, 200);  // fewer than 52 lines
    dir.Write("door.sys", bad);
    ReadOutcome o = ReadAs("DOOR.SYS");
    ASSERT_TRUE(o.ended);
    // The refused read must leave the writer with nothing to write; otherwise a half-filled record
    // would replace the host's file.
    WriteDropFile(Call.caller);
    EXPECT_EQ(dir.Read("door.sys"), bad);
}

TEST_F(PutSys, TextFilesAreReplacedKeepingThePermissionsAndNoTemporaryFile) {
    Read("door.sys", Fixture("DOOR.SYS"));
    // A mode with no access for others, so a replacement file created with ordinary default
    // permissions would be noticed.
    chmod(dir.File("door.sys").c_str(), 0640);
    WriteDropFile(Call.caller);
    struct stat st;
    ASSERT_EQ(stat(dir.File("door.sys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int files = 0;
    // The error log may be present and is not counted. What is left must be the drop file alone,
    // without a temporary one beside it.
    for (auto& e : std::filesystem::directory_iterator(dir.path))
        files += e.path().filename() != "LINTEL.ERR";
    EXPECT_EQ(files, 1);
}

TEST_F(PutSys, AFileThatCannotBeWrittenIsAPlatformError) {
    WritePcbFiles(dir);
    ASSERT_TRUE(ReadAs("PCBOARD.SYS").returned);
    std::filesystem::remove(dir.File("pcboard.sys"));
    // Opening a directory for writing fails with EISDIR, which the door maps to error 75,
    // Path/File access error. This happens whatever rights the user running the test has, unlike a
    // read-only file.
    std::filesystem::create_directory(dir.File("pcboard.sys"));  // no file to write into
    try {
        WriteDropFile(Call.caller);
        FAIL() << "no error";
    } catch (const DoorError& e) {
        EXPECT_EQ(e.number, 75);
    }
}

// ---------------------------------------------------------------- real samples

struct SampleCase {
    const char* sample;
    const char* file;
    std::vector<std::pair<size_t, std::string>> changed;  // line, text written
    size_t lines;                                         // lines written
};

// Each conforming sample read and written back: every line as it came,
// except the lines the writer forms itself, listed with what the BBS sees.
TEST_F(PutSys, RealSamplesComeBackAsTheWriterRulesSay) {
    // In CHAIN.TXT and DORINFOx.DEF the listed lines are mostly numbers that gain the writer's
    // leading blank. In DOOR.SYS many are dates brought to MM-DD-YY. An empty list means the
    // sample already has the form the writer gives.
    const SampleCase cases[] = {
        {"CALLINFO.BBS-docexample-wildcat-36line", "callinfo.bbs", {}, 36},
        {"CHAIN.TXT-wwiv-dominion-30line",
         "chain.txt",
         {{1, " 31"},
          {10, " 23"},
          {11, " 90"},
          {12, " 0"},
          {13, " 0"},
          {16, " 2220"},
          {21, " 1"},
          {24, " 81497"},
          {25, " 420"},
          {26, " 0"},
          {27, " 0"},
          {28, " 0"},
          {29, " 0"}},
         30},
        {"DOOR.SYS-cycon-odyssey-52line", "door.sys", {{17, "11-23-94"}}, 52},
        {"DOOR.SYS-remoteaccess-openolms-52line-lf", "door.sys", {{24, "0"}}, 52},
        {"DOOR.SYS-mg_advent-52line-4digityear", "door.sys", {{17, "01-01-71"}, {24, "0"}}, 52},
        {"DOOR.SYS-mystic-demoscene-52line-lf", "door.sys", {{17, "04-12-26"}, {24, "0"}}, 52},
        {"DORINFO1.DEF-jezebel-12line", "dorinfo1.def", {{11, " 10"}, {12, " 60"}}, 12},
        {"DORINFO1.DEF-opendoors-pkg-mg_advent-12line-lf", "dorinfo1.def", {{11, " 10"}, {12, " 60"}}, 12},
        {"DORINFO1.DEF-remoteaccess-openolms-12line-lf", "dorinfo1.def", {{11, " 65535"}, {12, " 599"}}, 12},
        {"DORINFO1.DEF-sonic_bbs-12line", "dorinfo1.def", {{11, " 0"}, {12, " 19"}}, 12},
        // Synthetic: read by the format's rules (line 5 has no blank, so no
        // speed); its lines 14 to 16 come back after the 13.
        {"DORINFO1.DEF-esterian-synthetic-nonconforming-lf",
         "dorinfo1.def",
         {{11, " 100"}, {12, " 9000"}},
         16},
        // Written by hosts for a telnet caller.
        // DOOR.SYS lines are read trimmed (line 11 ", ", line 23 of blanks).
        {"DOOR.SYS-wwiv59-host-written", "door.sys", {{11, ","}, {17, "12-20-26"}}, 52},
        {"DOOR.SYS-synchronet3.22a-host-written", "door.sys", {{17, "12-21-26"}, {23, ""}}, 52},
        // The GAP form's 21 empty lines: the writer forms 38 and the numbers.
        {"DOOR.SYS-synchronet3.22a-gap31-host-written",
         "door.sys",
         {{17, "12-21-26"},
          {23, ""},
          {38, "N"},
          {41, "0"},
          {42, "0"},
          {46, "0"},
          {47, "0"},
          {48, "0"},
          {49, "0"},
          {51, "0"},
          {52, "0"}},
         52},
        {"CHAIN.TXT-wwiv59-host-written",
         "chain.txt",
         {{1, " 1"},
          {10, " 25"},
          {11, " 255"},
          {12, " 1"},
          {13, " 1"},
          {16, " 15240"},
          {21, " 1"},
          {24, " 82329"},
          {25, " 0"},
          {26, " 0"},
          {27, " 0"},
          {28, " 0"},
          {29, " 0"}},
         37},
        {"CHAIN.TXT-synchronet3.22a-host-written",
         "chain.txt",
         {{1, " 1"},
          {10, " 24"},
          {11, " 50"},
          {12, " 0"},
          {13, " 0"},
          {16, " 14340"},
          {21, " 1"},
          {24, " 748"},
          {25, " 0"},
          {26, " 0"},
          {27, " 0"},
          {28, " 0"},
          {29, " 0"}},
         30},
        {"DORINFO1.DEF-wwiv59-host-written", "dorinfo1.def", {{11, " 255"}, {12, " 253"}}, 12},
        {"DORINFO1.DEF-synchronet3.22a-host-written", "dorinfo1.def", {{11, " 50"}, {12, " 239"}}, 12},
        {"CALLINFO.BBS-wwiv59-host-written", "callinfo.bbs", {{35, "1"}}, 36},  // 31 lines read
        {"CALLINFO.BBS-synchronet3.22a-host-written", "callinfo.bbs", {{14, "4294967295"}}, 36},
        // Line 25 is a retained number: the unsigned -1, beyond 32 bits,
        // comes back as the host wrote it.
        {"SFDOORS.DAT-synchronet3.22a-host-written", "sfdoors.dat", {}, 32},
    };
    for (const SampleCase& c : cases) {
        ResetDoorForTest();
        // The directory is shared by all the samples and several use the same file name, so the
        // previous one is removed before the next is read.
        std::filesystem::remove(dir.File(c.file));
        std::string bytes = Sample(c.sample);
        Read(c.file, bytes);
        std::vector<std::string> expect = TextLines(bytes);
        expect.resize(c.lines);
        for (auto& [n, t] : c.changed) expect.at(n - 1) = t;
        WriteDropFile(Call.caller);
        std::string written = dir.Read(c.file);
        // The samples are split at whichever line end they have, but the result is expected with
        // CR LF throughout, so those with bare LF come back converted.
        EXPECT_EQ(written, JoinCrLf(expect)) << c.sample;
    }
}

TEST_F(PutSys, RealSampleReadings) {
    Read("door.sys", Sample("DOOR.SYS-remoteaccess-openolms-52line-lf"));
    // Must stay 65535; kept in a signed 16-bit number it would read as -1.
    EXPECT_EQ(Call.caller.SecurityLevel, 65535);
    EXPECT_EQ(Call.caller.UserRecordNumber, 0);
    // Trimming applies to the ends of a line, so the run of blanks inside the city has to survive.
    EXPECT_EQ(Call.caller.City, "London             ON CAN");
    EXPECT_EQ(Call.caller.BaudText, "LOCAL");
    EXPECT_EQ(Call.caller.ComPort, 0);
    ResetDoorForTest();
    Read("door.sys", Sample("DOOR.SYS-cycon-odyssey-52line"));
    EXPECT_EQ(Call.caller.Password, ";LKJJ");
    EXPECT_EQ(Call.caller.TimeLeftAtStart, 32756);
    EXPECT_EQ(Call.caller.NodeNumber, 2);
    ResetDoorForTest();
    Read("chain.txt", Sample("CHAIN.TXT-wwiv-dominion-30line"));
    // The file gives seconds and the record holds minutes: 2220 / 60 = 37, and likewise 420 / 60 =
    // 7 minutes used.
    EXPECT_EQ(Call.caller.TimeLeftAtStart, 37);
    // The logon minute counts from midnight and drops the remainder: 81497 seconds are 1358
    // minutes and 17 seconds.
    EXPECT_EQ(Call.caller.LogonMinute, 1358);
    EXPECT_EQ(Call.caller.MinutesUsed, 7);
    ResetDoorForTest();
    Read("dorinfo1.def", Sample("DORINFO1.DEF-sonic_bbs-12line"));
    EXPECT_EQ(Call.caller.ComPort, 2);
    EXPECT_EQ(Call.caller.BaudText, "2400");
    EXPECT_EQ(Call.caller.UserName, "anubis");  // an empty last name adds no blank
    ResetDoorForTest();
    Read("dorinfo1.def", Sample("DORINFO1.DEF-esterian-synthetic-nonconforming-lf"));
    EXPECT_EQ(Call.caller.BaudText, "");
    EXPECT_EQ(Call.caller.ComPort, 1);
}

// The nonconforming samples: what the door reads from them, what --check
// warns about, and what goes back.
TEST_F(PutSys, NonconformingSamplesAreReadByTheRules) {
    Read("door.sys", Sample("DOOR.SYS-space-ace-55line-nonconforming"));
    EXPECT_EQ(Call.caller.UserName, "BEAN ZILLA");
    EXPECT_EQ(Call.caller.TimeLeftAtStart, 452);
    EXPECT_TRUE(Call.caller.LocalMode);  // COM0:
    EXPECT_EQ(Call.caller.UserAlias, "Sysop");
    EXPECT_EQ(Call.caller.ErrorCorrected, 0);  // line 38 "SYSOP"
    // The file has 55 lines and the format 52, so the last three are kept as extra lines.
    EXPECT_EQ(Call.caller.ExtraLines, (std::vector<std::string>{"N", "0", "0"}));
    EXPECT_EQ(DropFileWarnings(),
              (std::vector<std::string>{
                  "Warning: DOOR.SYS line 41 should hold a number but holds \"N\" (read as 0)",
                  "Warning: DOOR.SYS line 42 should hold a number but holds \"N\" (read as 0)",
                  "Warning: DOOR.SYS line 47 should hold a number but holds \"N\" (read as 0)"}));
    std::vector<std::string> l = WrittenLines("door.sys");
    ASSERT_EQ(l.size(), 55u);
    EXPECT_EQ(l[40], "0");
    EXPECT_EQ(l[54], "0");

    ResetDoorForTest();
    Read("door.sys", Sample("DOOR.SYS-esterian-synthetic-nonconforming-lf"));
    EXPECT_EQ(Call.caller.NodeNumber, 0);  // line 4 "N"
    EXPECT_EQ(Call.caller.UserName, "Y");  // the fields sit one line off
    EXPECT_EQ(Call.caller.City, "Sysop First Last");
    EXPECT_EQ(Call.caller.LastDateOn, "100");
    EXPECT_EQ(Call.caller.TimeLeftAtStart, 1);
    EXPECT_EQ(DropFileWarnings(),
              (std::vector<std::string>{
                  "Warning: DOOR.SYS line 4 should hold a number but holds \"N\" (read as 0)",
                  "Warning: DOOR.SYS line 17 is not a date: \"100\" (written back as read)"}));
    l = WrittenLines("door.sys");
    ASSERT_EQ(l.size(), 52u);
    // Text that is no date is kept, in contrast to text where a number belongs, which is replaced
    // by 0.
    EXPECT_EQ(l[16], "100");

    ResetDoorForTest();
    Read("dorinfo1.def", Sample("DORINFO1.DEF-esterian-synthetic-nonconforming-lf"));
    EXPECT_EQ(Call.caller.ExtraLines.size(), 3u);
    EXPECT_TRUE(DropFileWarnings().empty());
}

TEST_F(PutSys, RealSamplesTheReaderRefuses) {
    struct Case {
        const char* sample;
        // Error 62 is Input Past End: the reader needs 52 lines and runs out of file.
        int number;
    } cases[] = {
        {"DOOR.SYS-edandd-31line-commented", 62},  // 36 lines, not 52
        {"DOOR.SYS-roo-31line-lf", 62},            // 31 lines
    };
    for (const Case& c : cases) {
        ResetDoorForTest();
        // The log is checked for this sample's error, so an entry left by the previous one must
        // not be there to satisfy the search.
        std::filesystem::remove(dir.File("LINTEL.ERR"));
        std::string bytes = Sample(c.sample);
        dir.Write("door.sys", bytes);
        ReadOutcome o = ReadAs("DOOR.SYS");
        EXPECT_TRUE(o.ended) << c.sample;
        EXPECT_NE(o.errLog.find(Logged(c.number, 30)), std::string::npos) << c.sample << ": " << o.errLog;
        WriteDropFile(Call.caller);
        EXPECT_EQ(dir.Read("door.sys"), bytes) << "nothing written back";
    }
}

}  // namespace
