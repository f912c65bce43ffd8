// The drop-file reader: the choice of format, every field and retained
// value of each format over a small fixture, the edge cases, the failure
// table and what bad input gets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "dropfile_util.h"
#include "lintel/call.h"
#include "lintel/dropwrite.h"
#include "lintel/errors.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/report.h"

namespace {

// Base for the tests that read real files. It gives them a fresh door state and an entered
// temporary directory, so a test can write a file through dir and then pass ReadAs the bare name.
// Because LINTEL.ERR is also looked for in the current directory, the log a test sees is the one
// its own read wrote.
class GetSys : public ::testing::Test {
   protected:
    // The dir member is constructed with the fixture object, before SetUp runs, so the reset
    // happens with the temporary directory already entered.
    void SetUp() override { ResetDoorForTest(); }
    TempDir dir{TempDir::Enter};
};

// at() throws for a line the reader did not keep, so a lost line fails the test instead of
// comparing equal to a default 0 or empty text.
double Kept(int16_t n) { return Call.caller.RetainedLines.at(n).number; }
std::string KeptText(int16_t n) { return Call.caller.RetainedLines.at(n).text; }

// Replaces line n, counted from 1 as in the file formats: n = 10 changes l[9]. at() throws when
// the fixture has fewer lines, so a wrong number cannot quietly lengthen the file. The result has
// CR LF ends whatever the new text is.
std::string WithLine(const std::string& file, int n, const std::string& text) {
    std::vector<std::string> l = TextLines(file, LineEnds::CrLf);
    l.at(n - 1) = text;
    return JoinCrLf(l);
}
// Keeps the first n lines to build a file that stops too soon. resize would also pad with empty
// lines if n went past the fixture's end, so n has to stay within its length for the file to be a
// true cut.
std::string FirstLines(const std::string& file, size_t n) {
    std::vector<std::string> l = TextLines(file, LineEnds::CrLf);
    l.resize(n);
    return JoinCrLf(l);
}

// ---------------------------------------------------------------- choice

TEST(GetSysChoice, TheEndOfThePathDecidesInOrder) {
    // The match is on the end of the path, so XDOOR.SYS counts as DOOR.SYS. For DORINFO the name
    // may start anywhere in the last 12 characters: "D:\DORINFO.DEF" leaves "\DORINFO.DEF", which
    // holds it, while "DORINFO1.DEFX" leaves "ORINFO1.DEFX", which has lost the D. That tolerance
    // lets the node character be a digit, a letter or absent.
    struct Case {
        const char* path;
        DropKind kind;
    } cases[] = {
        {"PCBOARD.SYS", DropKind::PcbSys},
        {"C:\\PCB\\PCBOARD.SYS", DropKind::PcbSys},
        {"/BBS/USERS.SYS", DropKind::UsersSys},
        {"C:\\BBS\\NODE1\\DOOR.SYS", DropKind::DoorSys},
        {"XDOOR.SYS", DropKind::DoorSys},
        {"CALLINFO.BBS", DropKind::CallInfo},
        {"/NODE1/CHAIN.TXT", DropKind::ChainTxt},
        {"DORINFO1.DEF", DropKind::Dorinfo},
        {"D:\\DORINFO.DEF", DropKind::Dorinfo},
        {"DORINFOA.DEF", DropKind::Dorinfo},
        {"SFDOORS.DAT", DropKind::SfDoors},
        {"DOOR32.SYS", DropKind::Door32},
        {"/SRV/WWIV/E/1/TEMP/DOOR32.SYS", DropKind::Door32},
        {"EXITINFO.BBS", DropKind::None},
        {"DORINFO1.DEFX", DropKind::None},  // DORINFO is not within the last 12
        {"REELHOUS.CFG", DropKind::None},
        {"", DropKind::None},
        {"door.sys", DropKind::None},  // the path arrives upper-cased
    };
    // The test creates none of these files, so the kind has to come from the text of the path
    // alone.
    for (const Case& c : cases) EXPECT_EQ(DropKindForPath(c.path), c.kind) << c.path;
}

// NotRecognised is also the starting value of ReadOutcome::result, so the check on returned is
// what shows that the value came back from ReadDropFile and was not left over from a read that
// ended the process.
TEST_F(GetSys, AnUnknownNameIsNotRecognisedAndTouchesNothing) {
    ReadOutcome o = ReadAs("EXITINFO.BBS");
    EXPECT_TRUE(o.returned);
    EXPECT_EQ(o.result, DropReadResult::NotRecognised);
    EXPECT_EQ(Call.caller.DropFileKind, DropKind::None);
    EXPECT_EQ(o.errLog, "");
}

// The companions are derived from the path text: one call replaces the file name, the other just
// the extension. Directory and separators have to come through unchanged for both slash styles,
// since the PCBoard files are looked for beside the drop file.
TEST(GetSysChoice, CompanionPaths) {
    EXPECT_EQ(PcbSysBeside("/BBS/USERS.SYS"), "/BBS/PCBOARD.SYS");
    EXPECT_EQ(PcbDatFor("/BBS/PCBOARD.SYS"), "/BBS/PCBOARD.DAT");
    EXPECT_EQ(PcbDatFor("C:\\PCB\\PCBOARD.SYS"), "C:\\PCB\\PCBOARD.DAT");
}

// ---------------------------------------------------------------- one table per format

struct TextField {
    // A pointer to member lets a table row name a field without naming a record, so the same row
    // can be checked against the call's record and against a second one read separately.
    std::string CallerRecord::*field;
    const char* value;
};
// A 16-bit field, or a flag read in its -1 / 0 form.
struct NumField {
    // The two constructors let a table row be written the same way for both kinds of field: the
    // member's type picks the overload and the other pointer stays null. A 32-bit field fits
    // neither, which is why the security level and the logon second have columns of their own in
    // FillsCase.
    NumField(int16_t CallerRecord::*f, int v) : field(f), value(v) {}
    NumField(bool CallerRecord::*f, int v) : flag(f), value(v) {}
    int16_t CallerRecord::*field = nullptr;
    bool CallerRecord::*flag = nullptr;
    int value;
    // Relies on exactly one pointer being set, as the constructors ensure. A true flag reads as
    // -1, so a row expecting 1 for a bool field would fail. The value comes from Call.caller, not
    // from a record passed in.
    int Read() const { return flag ? DosFlag(Call.caller.*flag) : Call.caller.*field; }
};

// The index in the failure message counts from 0 within the row's list, because a pointer to
// member has no name to print. The record defaults to the call's own; the second read in
// EachFormatFillsEveryField passes its own record instead.
void ExpectTexts(const std::vector<TextField>& fields, const CallerRecord& r = Call.caller) {
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(r.*fields[i].field, fields[i].value) << "text field #" << i;
}
// Takes no record, since NumField::Read looks at Call.caller. The numbers of a separately read
// record are therefore compared through DropFileText instead.
void ExpectNumbers(const std::vector<NumField>& fields) {
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].Read(), fields[i].value) << "number field #" << i;
}
// The keys are line numbers of the drop file, counted from 1. Texts and numbers are separate lists
// because a kept line is checked in the form its format stores it in; numbers are doubles, so
// fractions such as 1234.75 survive.
void ExpectRetained(const std::vector<std::pair<int16_t, const char*>>& texts,
                    const std::vector<std::pair<int16_t, double>>& numbers) {
    for (auto& [n, t] : texts) EXPECT_EQ(KeptText(n), t) << "retained line " << n;
    for (auto& [n, v] : numbers) EXPECT_DOUBLE_EQ(Kept(n), v) << "retained number " << n;
}

// Every field each format fills, one row per format: the record's texts
// and numbers, the lines kept for writing back, and what only some formats
// set (the logon second, the PCBoard records).
struct FillsCase {
    // One row of the big table. A row sets either fixture or prepare; the test takes prepare when
    // fixture is null, so a row with neither would call a null pointer. Designated initializers
    // let a row leave out what its format does not have, but they must follow the order of the
    // members here.
    const char* format;
    const char* fixture = nullptr;              // the fixture written as readAs,
    void (*prepare)(const TempDir&) = nullptr;  // or what writes the files
    // Serves twice: as the lower-case name on disk and, upper-cased by ReadAs, as the path to
    // read. Each row thus also shows that the file is found without regard to case.
    const char* readAs;
    DropKind kind;
    std::vector<TextField> texts;
    // Held in 32 bits: the DOOR.SYS row expects 70000, which a 16-bit field could not hold.
    int32_t security;
    std::vector<NumField> numbers;
    std::vector<std::pair<int16_t, const char*>> retainedTexts = {};
    std::vector<std::pair<int16_t, double>> retainedNumbers = {};
    // Unset means the check is skipped, which is different from expecting 0. The value 33300 is
    // 9:15 in seconds since midnight (9 * 3600 + 15 * 60) and is too large for 16 bits.
    std::optional<int32_t> logonSeconds = std::nullopt;
    // An exact count catches lines that were kept without being listed. The CALLINFO row lists 14
    // texts and 4 numbers, hence 18.
    std::optional<size_t> retainedCount = std::nullopt;
    std::optional<double> pcbDownloadBytes = std::nullopt;
    // A function rather than the bytes, called when the comparison is made. It is used for the two
    // PCBoard kinds alone, so other rows can leave it null.
    std::string (*record)() = nullptr;  // PCBOARD.SYS or USERS.SYS as read, kept whole
};

// Takes each row through the same steps: reset, write the files, read through ReadAs, compare
// every listed value, then read again into a separate record. The second half guards the rule that
// ReadDropFile fills the record it is given and leaves the global one alone.
TEST_F(GetSys, EachFormatFillsEveryField) {
    // Some expectations differ between formats on purpose. ErrorCorrected is -1 for CALLINFO.BBS
    // but 1 for DOOR.SYS, SFDOORS.DAT and PCBOARD.SYS, even though the PCBOARD.SYS record holds
    // "-1". The CALLINFO name is expected with a blank at its end, the DOOR.SYS one without. In
    // the SFDOORS row the logon text is 9:15 while LogonMinute is 14:03, so the two do not come
    // from the same source. Evening these out would break rows.
    const FillsCase cases[] = {
        {.format = "CallInfo",
         .fixture = "CALLINFO.BBS",
         .readAs = "callinfo.bbs",
         .kind = DropKind::CallInfo,
         .texts = {{&CallerRecord::UserName, "Ann Example "},
                   {&CallerRecord::BaudText, "9600"},
                   {&CallerRecord::City, "Springfield, IL"},
                   {&CallerRecord::GraphicsText, "COLOR"},
                   {&CallerRecord::Password, "pass;word"},
                   {&CallerRecord::LogonTimeText, "09:15"},
                   {&CallerRecord::HomePhone, "555-0100"},
                   {&CallerRecord::LastDateOn, "12-07-93"},
                   {&CallerRecord::ExpertMode, "EXPERT"},
                   {&CallerRecord::DefaultProtocol, "Zmodem"},
                   {&CallerRecord::PortSpeedText, "38400"}},
         .security = 250,
         .numbers = {{&CallerRecord::TimeLeftAtStart, 95},
                     {&CallerRecord::GraphicsMode, -1},
                     {&CallerRecord::UserRecordNumber, 17},
                     {&CallerRecord::MinutesUsed, 12},
                     {&CallerRecord::LogonMinute, 555},
                     {&CallerRecord::TimesOn, 42},
                     {&CallerRecord::PageLength, 24},
                     {&CallerRecord::Uploads, 3},
                     {&CallerRecord::Downloads, 7},
                     {&CallerRecord::ComPort, 2},
                     {&CallerRecord::ErrorCorrected, -1},
                     {&CallerRecord::NodeNumber, 3},
                     {&CallerRecord::LocalDisplayOn, -1}},
         .retainedTexts = {{10, "09:15"},
                           {11, "09:15 12/20/94"},
                           {12, "ABC"},
                           {18, "12/07/93 18:30"},
                           {21, "12/01/94"},
                           {24, "808"},
                           {27, "8"},
                           {28, "REMOTE"},
                           {29, "COM2:"},
                           {30, "06/26/58"},
                           {32, "FALSE"},
                           {33, "MNP/ARQ"},
                           {34, "12/20/94 09:15"},
                           {36, "2"}},
         .retainedNumbers = {{13, 4}, {14, 100}, {15, 2.5}, {16, 1024}},
         .retainedCount = 18u},
        {.format = "DoorSys",
         .fixture = "DOOR.SYS",
         .readAs = "door.sys",
         .kind = DropKind::DoorSys,
         .texts = {{&CallerRecord::BaudText, "19200"},
                   {&CallerRecord::PortSpeedText, "38400"},
                   {&CallerRecord::UserName, "Ann Example"},
                   {&CallerRecord::City, "Springfield, IL"},
                   {&CallerRecord::HomePhone, "555-0100"},
                   {&CallerRecord::DataPhone, "555-0199"},
                   {&CallerRecord::Password, "secret"},
                   {&CallerRecord::LastDateOn, "12-07-93"},
                   {&CallerRecord::GraphicsText, "GR"},
                   {&CallerRecord::ExpertMode, "N"},
                   {&CallerRecord::ExpirationDate, "12-31-99"},
                   {&CallerRecord::DefaultProtocol, "Z"},
                   {&CallerRecord::UserAlias, "annie"},
                   {&CallerRecord::LogonTimeText, "09:15"},
                   {&CallerRecord::UserComment, "A comment here"}},
         .security = 70000,
         .numbers = {{&CallerRecord::ComPort, 2},
                     {&CallerRecord::NodeNumber, 3},
                     {&CallerRecord::LocalDisplayOn, -1},
                     {&CallerRecord::PrinterOn, 0},
                     {&CallerRecord::PageBell, -1},
                     {&CallerRecord::CallerAlarm, 0},
                     {&CallerRecord::TimesOn, 42},
                     {&CallerRecord::TimeLeftAtStart, 90},
                     {&CallerRecord::GraphicsMode, -1},
                     {&CallerRecord::PageLength, 24},
                     {&CallerRecord::UserRecordNumber, 17},
                     {&CallerRecord::Uploads, 3},
                     {&CallerRecord::Downloads, 11},
                     {&CallerRecord::ErrorCorrected, 1},
                     {&CallerRecord::LogonMinute, 555}},
         .retainedTexts = {{1, "COM2:"},
                           {2, "19200"},
                           {18, "5400"},
                           {23, "1,2,3"},
                           {32, "06/26/58"},
                           {33, "C:\\PCB\\MAIN\\"},
                           {34, "C:\\PCB\\GEN\\"},
                           {35, "Sysop Name"},
                           {37, "02:00"},
                           {39, "N"},
                           {40, "Y"},
                           {43, "12-01-94"},
                           {45, "18:30"}},
         .retainedNumbers = {{3, 8},
                             {24, 7},
                             {30, 0},
                             {31, 2.5},
                             {41, 14},
                             {42, -5},
                             {46, 32768},
                             {47, 2},
                             {48, 1234.75},
                             {49, 99999},
                             {51, 6},
                             {52, 40}}},
        {.format = "Dorinfo",
         .fixture = "DORINFO3.DEF",
         .readAs = "dorinfo3.def",
         .kind = DropKind::Dorinfo,
         .texts = {{&CallerRecord::BaudText, "14400"},
                   {&CallerRecord::FirstName, "ANN"},
                   {&CallerRecord::LastName, "EXAMPLE"},
                   {&CallerRecord::UserName, "ANN EXAMPLE"},
                   {&CallerRecord::City, "SPRINGFIELD, IL"},
                   {&CallerRecord::GraphicsText, "1"},
                   {&CallerRecord::PortSpeedText, "14400"},
                   {&CallerRecord::LogonTimeText, "14:03"},
                   {&CallerRecord::LastDateOn, "01-01-80"}},
         .security = 50,
         .numbers = {{&CallerRecord::ComPort, 3},
                     {&CallerRecord::GraphicsMode, -1},
                     {&CallerRecord::TimeLeftAtStart, 45},
                     {&CallerRecord::NodeNumber, 3},
                     {&CallerRecord::LocalDisplayOn, -1},
                     {&CallerRecord::LogonMinute, 14 * 60 + 3},
                     {&CallerRecord::TimesOn, 1}},
         .retainedTexts = {{1, "Test BBS"},
                           {2, "Sam"},
                           {3, "Sysop"},
                           {4, "COM3"},
                           {5, "14400 BAUD,N,8,1"},
                           {6, "0"},
                           {13, "-1"}}},
        {.format = "ChainTxt",
         .fixture = "CHAIN.TXT",
         .readAs = "chain.txt",
         .kind = DropKind::ChainTxt,
         .texts = {{&CallerRecord::UserAlias, "annie"},
                   {&CallerRecord::UserName, "ANN EXAMPLE"},
                   {&CallerRecord::FirstName, "ANN"},
                   {&CallerRecord::LastDateOn, "12/07/93"},
                   {&CallerRecord::BaudText, "2400"},
                   {&CallerRecord::ChainSysopName, "Sam Sysop"},
                   {&CallerRecord::LogonTimeText, ""}},
         .security = 90,
         .numbers = {{&CallerRecord::UserRecordNumber, 31},
                     {&CallerRecord::PageLength, 24},
                     {&CallerRecord::ChainSysopFlag, 1},
                     {&CallerRecord::GraphicsMode, -1},
                     {&CallerRecord::TimeLeftAtStart, 90},
                     {&CallerRecord::ComPort, 2},
                     {&CallerRecord::LogonMinute, 555},  // derived from line 24
                     {&CallerRecord::MinutesUsed, 10},
                     {&CallerRecord::Uploads, 3},
                     {&CallerRecord::Downloads, 11},
                     {&CallerRecord::LocalDisplayOn, -1},
                     {&CallerRecord::NodeNumber, 1}},
         .retainedTexts = {{4, ""},
                           {5, "30"},
                           {6, "F"},
                           {7, "    100.00"},
                           {9, "80"},
                           {17, "C:\\WWIV\\GFILES\\"},
                           {18, "C:\\WWIV\\DATA\\"},
                           {19, "941220.LOG"},
                           {21, " 2"},
                           {22, "Test BBS"},
                           {30, "8N1"}},
         .retainedNumbers = {{12, 0}, {26, 12.5}, {28, 40}},
         .logonSeconds = 33300},
        {.format = "SfDoors",
         .fixture = "SFDOORS.DAT",
         .readAs = "sfdoors.dat",
         .kind = DropKind::SfDoors,
         .texts = {{&CallerRecord::UserName, "Ann Example"},
                   {&CallerRecord::Password, "secret"},
                   {&CallerRecord::FirstName, "Ann"},
                   {&CallerRecord::BaudText, "9600"},
                   {&CallerRecord::LogonTimeText, "9:15"},
                   {&CallerRecord::LastDateOn, "12-20-94"},
                   {&CallerRecord::HomePhone, "555-0100"},
                   {&CallerRecord::City, "Springfield, IL"}},
         .security = 70,
         .numbers = {{&CallerRecord::UserRecordNumber, 17},
                     {&CallerRecord::ComPort, 2},
                     {&CallerRecord::TimeLeftAtStart, 90},
                     {&CallerRecord::AnsiDetected, -1},
                     {&CallerRecord::GraphicsMode, -1},
                     {&CallerRecord::Uploads, 3},
                     {&CallerRecord::Downloads, 11},
                     {&CallerRecord::TimeAllowed, 120},
                     {&CallerRecord::ErrorCorrected, 1},
                     {&CallerRecord::NodeNumber, 4},
                     {&CallerRecord::LocalDisplayOn, -1},
                     {&CallerRecord::LogonMinute, 14 * 60 + 3},
                     {&CallerRecord::TimesOn, 1}},
         .retainedTexts = {{6, "2"},
                           {9, "C:\\SF\\"},
                           {10, "TRUE"},
                           {17, "FALSE"},
                           {18, "FALSE"},
                           {19, "FALSE"},
                           {20, "38400"},
                           {22, "1"},
                           {23, "2"}},
         .retainedNumbers =
             {{8, 33400}, {16, 60}, {25, 50}, {26, 2}, {27, 1048576}, {28, 2048.5}, {29, 100}, {30, 200}},
         .logonSeconds = 33300},
        {.format = "PcbSys",
         .prepare = [](const TempDir& d) { WritePcbFiles(d); },
         .readAs = "pcboard.sys",
         .kind = DropKind::PcbSys,
         .texts = {{&CallerRecord::SysopNextFlag, ""},
                   {&CallerRecord::GraphicsText, "Y"},
                   {&CallerRecord::NodeChatStatus, "C"},
                   {&CallerRecord::PortSpeedText, "38400"},
                   {&CallerRecord::BaudText, "9600"},
                   {&CallerRecord::FirstName, "ANN"},
                   {&CallerRecord::Password, "SECRET"},
                   {&CallerRecord::LogonTimeText, "09:15"},
                   {&CallerRecord::UserName, "ANN EXAMPLE"},
                   {&CallerRecord::UsersFilePath, "USERS"},
                   {&CallerRecord::City, "SPRINGFIELD, IL"},
                   {&CallerRecord::DataPhone, "555-0199"},
                   {&CallerRecord::HomePhone, "555-0100"},
                   {&CallerRecord::LastDateOn, "12-07-93"},
                   {&CallerRecord::ExpertMode, "Y"},
                   {&CallerRecord::DefaultProtocol, "Z"},
                   {&CallerRecord::UserComment, "A comment of thirty characters"},
                   {&CallerRecord::ExpirationDate, "991231"}},
         .security = 70,
         .numbers = {{&CallerRecord::LocalDisplayOn, -1},
                     {&CallerRecord::PrinterOn, 0},
                     {&CallerRecord::PageBell, -1},
                     {&CallerRecord::CallerAlarm, 0},
                     {&CallerRecord::ErrorCorrected, 1},
                     {&CallerRecord::GraphicsMode, -1},
                     {&CallerRecord::UserRecordNumber, 2},
                     {&CallerRecord::LogonMinute, 555},
                     {&CallerRecord::MinutesUsed, 10},
                     {&CallerRecord::TimeAllowed, 120},
                     {&CallerRecord::TimeLeftAtStart, 90},
                     {&CallerRecord::NodeNumber, 3},
                     {&CallerRecord::ComPort, 2},
                     {&CallerRecord::TimesOn, 42},
                     {&CallerRecord::PageLength, 24},
                     {&CallerRecord::Uploads, 3},
                     {&CallerRecord::Downloads, 11},
                     {&CallerRecord::ElapsedTimeOn, 25}},
         .pcbDownloadBytes = 2048.0 * 1024,
         .record = PcbSysBytes},
        {.format = "UsersSys",
         .prepare =
             [](const TempDir& d) {
                 // USERS.SYS does not stand alone: its read also needs PCBOARD.SYS, PCBOARD.DAT
                 // and the user file, so the complete PCBoard set is written first. The expected
                 // values show which source wins for a field, for example security 300 from
                 // USERS.SYS and not 70 from the user file.
                 WritePcbFiles(d);
                 d.Write("users.sys", UsersSysBytes());
             },
         .readAs = "users.sys",
         .kind = DropKind::UsersSys,
         .texts = {{&CallerRecord::SysopNextFlag, ""},
                   {&CallerRecord::GraphicsText, "Y"},
                   {&CallerRecord::NodeChatStatus, "C"},
                   {&CallerRecord::PortSpeedText, "38400"},
                   {&CallerRecord::BaudText, "9600"},
                   {&CallerRecord::FirstName, "ANN"},
                   {&CallerRecord::LogonTimeText, "09:15"},
                   {&CallerRecord::UsersFilePath, "USERS"},
                   {&CallerRecord::LastDateOn, "12-07-93"},    // the user file
                   {&CallerRecord::ExpirationDate, "991231"},  // the user file
                   {&CallerRecord::UserName, "Ann Example"},   // USERS.SYS, not offset 84
                   {&CallerRecord::City, "Springfield, IL"},   // USERS.SYS, not the user file
                   {&CallerRecord::Password, "secret"},        // USERS.SYS, not offset 40
                   {&CallerRecord::DataPhone, "555-0299"},
                   {&CallerRecord::HomePhone, "555-0200"},
                   {&CallerRecord::ExpertMode, "Y"},
                   {&CallerRecord::DefaultProtocol, "X"},
                   {&CallerRecord::UserComment, "Likes tapes"}},
         .security = 300,
         .numbers = {{&CallerRecord::LocalDisplayOn, -1},
                     {&CallerRecord::PrinterOn, 0},
                     {&CallerRecord::PageBell, -1},
                     {&CallerRecord::CallerAlarm, 0},
                     {&CallerRecord::ErrorCorrected, 1},
                     {&CallerRecord::GraphicsMode, -1},
                     {&CallerRecord::MinutesUsed, 0},  // offset 54 is not read for USERS.SYS
                     {&CallerRecord::UserRecordNumber, 2},
                     {&CallerRecord::LogonMinute, 555},
                     {&CallerRecord::TimeAllowed, 120},
                     {&CallerRecord::TimeLeftAtStart, 90},
                     {&CallerRecord::NodeNumber, 3},
                     {&CallerRecord::ComPort, 2},
                     {&CallerRecord::TimesOn, 43},
                     {&CallerRecord::PageLength, 25},
                     {&CallerRecord::Uploads, 4},
                     {&CallerRecord::Downloads, 12},
                     {&CallerRecord::ElapsedTimeOn, 30}},
         .pcbDownloadBytes = 2048.0 * 1024,
         .record = UsersSysBytes},
    };
    for (const FillsCase& c : cases) {
        // The helpers report just an index within the row, so the trace is what tells which format
        // a failed check belongs to.
        SCOPED_TRACE(c.format);
        // All rows share one fixture object. Without a reset here, a field that a format fails to
        // fill could pass with the value the row before left in it.
        ResetDoorForTest();
        if (c.fixture != nullptr) {
            dir.Write(c.readAs, Fixture(c.fixture));
        } else {
            // The PCBoard formats are spread over several files built in code, so one fixture file
            // is not enough for them.
            c.prepare(dir);
        }
        ReadOutcome o = ReadAs(c.readAs);
        // Stops the test at the first read that ended the process, because the later checks would
        // look at a half-filled record. The screen and the log are printed since they hold the
        // reason the reader gave.
        ASSERT_TRUE(o.returned) << o.screen << o.errLog;
        EXPECT_EQ(Call.caller.DropFileKind, c.kind);
        ExpectTexts(c.texts);
        EXPECT_EQ(Call.caller.SecurityLevel, c.security);
        ExpectNumbers(c.numbers);
        ExpectRetained(c.retainedTexts, c.retainedNumbers);
        // An optional is tested for being set, not for its value, so a row could also expect 0.
        if (c.logonSeconds) {
            EXPECT_EQ(Call.caller.LogonSeconds, *c.logonSeconds);
        }
        if (c.retainedCount) {
            EXPECT_EQ(Call.caller.RetainedLines.size(), *c.retainedCount);
        }
        // The record gives kilobytes and the field holds bytes: 2048 * 1024 = 2097152.
        if (c.pcbDownloadBytes) {
            EXPECT_DOUBLE_EQ(Call.caller.PcbDownloadBytes, *c.pcbDownloadBytes);
        }
        // The raw record has to survive byte for byte, including the patterned bytes the door does
        // not interpret, because a write-back starts from it. A reader that kept just the parsed
        // fields would fail here.
        if (c.kind == DropKind::PcbSys) {
            EXPECT_EQ(std::string(Call.caller.PcbSysRecord.begin(), Call.caller.PcbSysRecord.end()),
                      c.record());
        }
        if (c.kind == DropKind::UsersSys) {
            EXPECT_EQ(std::string(Call.caller.UsersSysRecord.begin(), Call.caller.UsersSysRecord.end()),
                      c.record());
        }
        // Read again into a record of the test's own: that one is filled
        // alike, and the call's is left as it was.
        const CallerRecord& call = Call.caller;
        // Taken before the second read, so that a reader which touched the global record while
        // filling another shows up as a changed text further down.
        const std::string text = DropFileText(call);
        CallerRecord own;
        // ReadAs works on Call.caller and cannot be used for this record, so the path is
        // upper-cased here to give the reader the same input.
        own.DropFilePath = UpperCase(c.readAs);
        ASSERT_EQ(ReadDropFile(own), DropReadResult::Recognised) << c.format;
        // The call's record is checked again as well, since the point is that the second read left
        // it untouched.
        const CallerRecord* const both[] = {&own, &call};
        for (const CallerRecord* r : both) {
            EXPECT_EQ(r->DropFileKind, c.kind) << c.format;
            EXPECT_EQ(r->SecurityLevel, c.security) << c.format;
            ExpectTexts(c.texts, *r);
        }
        EXPECT_EQ(own.UserName, call.UserName) << c.format;
        // For the formats that are not PCBoard's the test just requires the two records to agree;
        // for USERS.SYS it also covers the PCBOARD.SYS record read along with it, which the checks
        // above do not compare with its source.
        EXPECT_EQ(own.PcbSysRecord, call.PcbSysRecord) << c.format;
        EXPECT_EQ(own.UsersSysRecord, call.UsersSysRecord) << c.format;
        // Compares what would be written back from each record. This reaches the numbers and kept
        // lines that ExpectTexts does not look at in the second record.
        EXPECT_EQ(DropFileText(own), text) << c.format;
        EXPECT_EQ(DropFileText(call), text) << c.format;
        // The directory is shared by all rows, so a leftover pcboard.sys or users file could serve
        // a later row that failed to write its own. The list may name files this row never wrote:
        // remove just returns false for those.
        for (const auto& file : {"callinfo.bbs", "door.sys", "dorinfo3.def", "chain.txt", "sfdoors.dat",
                                 "users.sys", "pcboard.sys", "pcboard.dat", "users"})
            std::filesystem::remove(dir.File(file));
    }
}

// ---------------------------------------------------------------- edge cases

TEST_F(GetSys, CallInfoSpeedCodesAndOtherTexts) {
    // Codes 0 to 5 are looked up, and they are not in order of speed: 0 is 2400 and 1 is 300.
    // Other text is kept as the speed itself, which is how both "6" and "38400" come through
    // unchanged.
    struct Case {
        const char* line2;
        const char* baud;
    } cases[] = {{"0", "2400"},  {"1", "300"},   {"2", "1200"}, {"3", "9600"},
                 {"4", "19200"}, {"5", "LOCAL"}, {"6", "6"},    {"38400", "38400"}};
    for (const Case& c : cases) {
        // A fresh record also drops the kept lines, so nothing from the previous code can stand in
        // for a field this read left alone.
        Call.caller = CallerRecord{};
        dir.Write("callinfo.bbs", WithLine(Fixture("CALLINFO.BBS"), 2, c.line2));
        ASSERT_TRUE(ReadAs("CALLINFO.BBS").returned);
        EXPECT_EQ(Call.caller.BaudText, c.baud) << c.line2;
    }
}

// Thirty lines is the shortest form accepted; 29 is refused in the failure table. What the missing
// lines would have given falls back to defaults: no port speed, node 1, and no error correction.
TEST_F(GetSys, CallInfoOfThirtyLines) {
    dir.Write("callinfo.bbs", FirstLines(Fixture("CALLINFO.BBS"), 30));
    ASSERT_TRUE(ReadAs("CALLINFO.BBS").returned);
    EXPECT_EQ(Call.caller.PortSpeedText, "");
    EXPECT_EQ(Call.caller.NodeNumber, 1);
    EXPECT_EQ(Call.caller.ErrorCorrected, 0);
    EXPECT_EQ(Call.caller.RetainedLines.count(31), 0u);
}

TEST_F(GetSys, CallInfoMnpCountsOnlyWhenTheFileGoesOn) {
    std::string f = Fixture("CALLINFO.BBS");
    dir.Write("callinfo.bbs", FirstLines(f, 33));
    ASSERT_TRUE(ReadAs("CALLINFO.BBS").returned);
    EXPECT_EQ(Call.caller.ErrorCorrected, 0);
    Call.caller = CallerRecord{};
    dir.Write("callinfo.bbs", FirstLines(f, 34));
    ASSERT_TRUE(ReadAs("CALLINFO.BBS").returned);
    EXPECT_EQ(Call.caller.ErrorCorrected, -1);
    EXPECT_EQ(Call.caller.NodeNumber, 1);  // line 35 absent
}

TEST_F(GetSys, PortTexts) {
    struct Case {
        const char* fixture;
        const char* path;
        // Counted from 1, as WithLine expects; all the other lines stay as in the fixture, so a
        // changed result is due to this line.
        int line;
        const char* text;
        int port;
        const char* baud;
    } cases[] = {
        {"CALLINFO.BBS", "CALLINFO.BBS", 29, "COM4", 4, "9600"},
        {"CALLINFO.BBS", "CALLINFO.BBS", 29, "COM1:", 1, "9600"},
        {"CALLINFO.BBS", "CALLINFO.BBS", 29, "COM0", 0, "LOCAL"},
        {"CALLINFO.BBS", "CALLINFO.BBS", 28, " local ", 2, "LOCAL"},
        {"DOOR.SYS", "DOOR.SYS", 1, "COM0:", 0, "LOCAL"},
        {"DOOR.SYS", "DOOR.SYS", 1, "COM4", 4, "19200"},  // no colon, as WWIV writes it
        {"DOOR.SYS", "DOOR.SYS", 1, "COM3:", 3, "19200"},
        {"DOOR.SYS", "DOOR.SYS", 1, "COM9:", 9, "19200"},
        {"DOOR.SYS", "DOOR.SYS", 1, "COM5", 5, "19200"},
        {"DOOR.SYS", "DOOR.SYS", 1, "COM10:", 0, "LOCAL"},
        {"DOOR.SYS", "DOOR.SYS", 1, "1", 0, "LOCAL"},
        {"CALLINFO.BBS", "CALLINFO.BBS", 29, "1", 1, "9600"},  // a bare digit, as WWIV writes it
        {"CALLINFO.BBS", "CALLINFO.BBS", 29, "7", 7, "9600"},
        {"CALLINFO.BBS", "CALLINFO.BBS", 29, "0", 0, "LOCAL"},
        {"CALLINFO.BBS", "CALLINFO.BBS", 29, "COM6:", 6, "9600"},
        {"DORINFO3.DEF", "DORINFO3.DEF", 4, "COM5", 5, "14400"},
        {"DORINFO3.DEF", "DORINFO3.DEF", 4, "COM12", 1, "14400"},
        {"DORINFO3.DEF", "DORINFO3.DEF", 4, "COM0", 1, "LOCAL"},
        {"DORINFO3.DEF", "DORINFO3.DEF", 4, "COM2:", 2, "14400"},
        {"CHAIN.TXT", "CHAIN.TXT", 20, "KB", 2, "LOCAL"},
        {"SFDOORS.DAT", "SFDOORS.DAT", 5, "0", 2, "LOCAL"},
    };
    for (const Case& c : cases) {
        Call.caller = CallerRecord{};
        dir.Write(c.path, WithLine(Fixture(c.fixture), c.line, c.text));
        ReadOutcome o = ReadAs(c.path);
        ASSERT_TRUE(o.returned) << c.path << " " << c.text;
        EXPECT_EQ(Call.caller.ComPort, c.port) << c.path << " line " << c.line << " " << c.text;
        EXPECT_EQ(Call.caller.BaudText, c.baud) << c.path << " line " << c.line << " " << c.text;
    }
}

// The node is read from the 8th of the last 12 characters of the path, so the 3 in the directory
// name plays no part. "NODE3/DORINFO3.DEF" ends in "DORINFO3.DEF", whose 8th character is 3;
// "NODE3/DORINFO.DEF" ends in "/DORINFO.DEF", whose 8th is a letter, and the node falls back to 1.
TEST_F(GetSys, DorinfoNodeDigitFromThePath) {
    std::filesystem::create_directory(dir.File("node3"));
    dir.Write("node3/dorinfo3.def", Fixture("DORINFO3.DEF"));
    ASSERT_TRUE(ReadAs("NODE3/DORINFO3.DEF").returned);
    EXPECT_EQ(Call.caller.NodeNumber, 3);
    Call.caller = CallerRecord{};
    dir.Write("node3/dorinfo.def", Fixture("DORINFO3.DEF"));
    ASSERT_TRUE(ReadAs("NODE3/DORINFO.DEF").returned);
    EXPECT_EQ(Call.caller.NodeNumber, 1);  // the 8th of the last 12 is the letter O
}

// WWIV writes the whole name on line 7 and leaves line 8 empty: the name
// gets no blank at its end (log.inf, REEL_CALLER).
TEST_F(GetSys, DorinfoEmptyLastNameAddsNoBlank) {
    dir.Write("dorinfo1.def", WithLine(WithLine(Fixture("DORINFO3.DEF"), 7, "JANE SYSOP"), 8, ""));
    ASSERT_TRUE(ReadAs("DORINFO1.DEF").returned);
    EXPECT_EQ(Call.caller.UserName, "JANE SYSOP");
    Call.caller = CallerRecord{};
    dir.Write("dorinfo1.def", WithLine(WithLine(Fixture("DORINFO3.DEF"), 7, "JANE"), 8, "SYSOP"));
    ASSERT_TRUE(ReadAs("DORINFO1.DEF").returned);
    EXPECT_EQ(Call.caller.UserName, "JANE SYSOP");
}

// The path is matched without regard to case, but once read the record
// holds the file as it is named on disk (what REELREQ.BAT, --check and the
// write-back use), and the write-back goes to that file only.
TEST_F(GetSys, TheFileReadIsNamedAsOnDisk) {
    std::filesystem::create_directories(dir.File("bbs/e/1/temp"));
    dir.Write("bbs/e/1/temp/chain.txt", Fixture("CHAIN.TXT"));
    // Covers the exact name, the all-upper form start-up produces, and a mix where directory parts
    // differ in case too, since each part of the path has to be matched.
    for (const char* given : {"bbs/e/1/temp/chain.txt", "BBS/E/1/TEMP/CHAIN.TXT", "Bbs/e/1/Temp/Chain.Txt"}) {
        Call.caller = CallerRecord{};
        // Set directly because ReadAs would upper-case the path and make the three spellings one.
        Call.caller.DropFilePath = given;
        ASSERT_EQ(ReadDropFile(Call.caller), DropReadResult::Recognised) << given;
        EXPECT_EQ(Call.caller.DropFilePath, "bbs/e/1/temp/chain.txt") << given;
        EXPECT_EQ(Call.caller.DropFileKind, DropKind::ChainTxt);
        // Runs on the record just read, so it uses the path that the read has replaced with the
        // name on disk. The file still reads as CHAIN.TXT in the next round, so the write-back has
        // to leave a readable file.
        WriteDropFile(Call.caller);
        // A write under another spelling, or a temporary file left behind in this directory, would
        // make the count 2.
        int files = 0;
        for (auto& e : std::filesystem::directory_iterator(dir.File("bbs/e/1/temp")))
            files += e.is_regular_file();
        EXPECT_EQ(files, 1) << given;
    }
}

TEST_F(GetSys, DorinfoSpeedLineWithoutABlank) {
    dir.Write("dorinfo3.def", WithLine(Fixture("DORINFO3.DEF"), 5, "19200"));
    ASSERT_TRUE(ReadAs("DORINFO3.DEF").returned);
    EXPECT_EQ(Call.caller.BaudText, "");
    EXPECT_TRUE(Call.caller.GraphicsMode);
    Call.caller = CallerRecord{};
    dir.Write("dorinfo3.def", WithLine(WithLine(Fixture("DORINFO3.DEF"), 5, "19200"), 10, "  0"));
    ASSERT_TRUE(ReadAs("DORINFO3.DEF").returned);
    EXPECT_FALSE(Call.caller.GraphicsMode);
}

TEST_F(GetSys, ChainTxtOfTwentyOneLines) {
    dir.Write("chain.txt", FirstLines(Fixture("CHAIN.TXT"), 21));
    ASSERT_TRUE(ReadAs("CHAIN.TXT").returned);
    EXPECT_EQ(Call.caller.ChainSysopName, " 1");  // line 13's text stays
    EXPECT_EQ(Call.caller.LogonSeconds, 0);
    EXPECT_EQ(Call.caller.LogonMinute, 0);
    EXPECT_EQ(Call.caller.MinutesUsed, 0);
    EXPECT_EQ(Call.caller.Uploads, 0);
    EXPECT_EQ(Call.caller.Downloads, 0);
    EXPECT_EQ(Call.caller.RetainedLines.count(22), 0u);
}

// The file may have 21 or 30 lines. At 25 the extra part has begun but is incomplete, and the
// reader reports error 62 rather than keeping the four lines it found.
TEST_F(GetSys, ChainTxtReadsItsLastNineLinesAllOrNone) {
    dir.Write("chain.txt", FirstLines(Fixture("CHAIN.TXT"), 25));
    ReadOutcome o = ReadAs("CHAIN.TXT");
    EXPECT_TRUE(o.ended);
    EXPECT_NE(o.errLog.find(Logged(62, 130)), std::string::npos) << o.errLog;
}

TEST_F(GetSys, ChainTxtSecondsToMinutes) {
    struct Case {
        const char* line16;
        int minutes;
    } cases[] = {{"119", 1}, {"120", 2}, {"59", 0}, {"   2259.58", 37}, {"-119", -1}, {"99999999", 32767}};
    for (const Case& c : cases) {
        Call.caller = CallerRecord{};
        dir.Write("chain.txt", WithLine(Fixture("CHAIN.TXT"), 16, c.line16));
        ASSERT_TRUE(ReadAs("CHAIN.TXT").returned);
        EXPECT_EQ(Call.caller.TimeLeftAtStart, c.minutes) << c.line16;
    }
}

// The text is built from seconds since midnight as bare hour and minute numbers: 32700 is 9 * 3600
// + 5 * 60 and gives "9:5". Odd seconds are dropped, so 86399 is 23:59. Padding the parts would
// change what the record holds for this format.
TEST_F(GetSys, SfDoorsLogonTimeHasNoLeadingZeros) {
    struct Case {
        const char* seconds;
        const char* text;
    } cases[] = {{"33300", "9:15"}, {"32700", "9:5"}, {"0", "0:0"}, {"86399", "23:59"}};
    for (const Case& c : cases) {
        Call.caller = CallerRecord{};
        dir.Write("sfdoors.dat", WithLine(Fixture("SFDOORS.DAT"), 15, c.seconds));
        ASSERT_TRUE(ReadAs("SFDOORS.DAT").returned);
        EXPECT_EQ(Call.caller.LogonTimeText, c.text) << c.seconds;
    }
}

TEST_F(GetSys, PcbSysLocalSpeedIsUpperCased) {
    WritePcbFiles(dir);
    std::string r = PcbSysBytes();
    // Offset 18 is the 5-byte connect speed. The word is written here in mixed case because code
    // such as AsIfNoTimePassed compares BaudText with "LOCAL" exactly, so the reader has to bring
    // it to upper case.
    PutAt(r, 18, "Local", 5);
    dir.Write("pcboard.sys", r);
    ASSERT_TRUE(ReadAs("PCBOARD.SYS").returned);
    EXPECT_EQ(Call.caller.BaudText, "LOCAL");
}

// Changes single fields in an otherwise good record, by offset: display 0, sysop-next 8, error
// correction 9, graphics 11 and port 125. Together they give the opposite of what the main table
// expects for the same fields.
TEST_F(GetSys, PcbSysFlagsAndOneCharacterFields) {
    WritePcbFiles(dir);
    std::string r = PcbSysBytes();
    PutAt(r, 0, " 0", 2);
    PutAt(r, 8, "X", 1);
    PutAt(r, 9, " 0", 2);
    // The text is normalised along with the flag: a lower-case y is stored as "N" and graphics are
    // off.
    PutAt(r, 11, "y", 1);  // only "Y" is graphics
    // A blank port is read as 0, not refused.
    PutAt(r, 125, " ", 1);
    dir.Write("pcboard.sys", r);
    ASSERT_TRUE(ReadAs("PCBOARD.SYS").returned);
    EXPECT_FALSE(Call.caller.LocalDisplayOn);
    EXPECT_EQ(Call.caller.SysopNextFlag, "X");
    EXPECT_EQ(Call.caller.ErrorCorrected, 0);
    EXPECT_EQ(Call.caller.GraphicsText, "N");
    EXPECT_FALSE(Call.caller.GraphicsMode);
    EXPECT_EQ(Call.caller.ComPort, 0);
}

TEST_F(GetSys, UsersSysNameIsCleaned) {
    WritePcbFiles(dir);
    std::string u = UsersSysBytes();
    // The length is given because the literal holds zero bytes: 2 blanks, 11 letters and blank of
    // the name, 1 blank, two zeros, a blank and a zero make 18. Without it the string would stop
    // at the first zero and the test would lose its point.
    PutAt(u, 40, std::string("  Ann Example \0\0 \0", 18), 26);  // blanks and code 0 around the name
    // The name field runs from offset 40 for 26 bytes, so bytes 58 to 65 are the rest of it.
    // Setting them to zero makes the name end in blanks and zeros mixed, which stripping just one
    // of the two kinds would not clear.
    u.replace(40 + 18, 8, std::string(8, '\0'));
    dir.Write("users.sys", u);
    ASSERT_TRUE(ReadAs("USERS.SYS").returned);
    EXPECT_EQ(Call.caller.UserName, "Ann Example");
}

// The level is a signed 16-bit word at offset 145 stored into a 32-bit field. Widened without its
// sign, -3 would come out as 65533. The expert byte at 140 is cleared too, as the counterpart to
// the 1 that gives "Y" in the main table.
TEST_F(GetSys, UsersSysSecurityLevelIsSignExtended) {
    WritePcbFiles(dir);
    std::string u = UsersSysBytes();
    PutWordAt(u, 145, -3);
    u[140] = 0;
    dir.Write("users.sys", u);
    ASSERT_TRUE(ReadAs("USERS.SYS").returned);
    EXPECT_EQ(Call.caller.SecurityLevel, -3);
    EXPECT_EQ(Call.caller.ExpertMode, "N");
}

TEST_F(GetSys, LineEndsCrLfLfAloneMixedAndEndOfFileMark) {
    std::string crlf = Fixture("DOOR.SYS");
    std::string lf, mixed;
    int n = 0;
    for (const std::string& l : TextLines(crlf, LineEnds::CrLf)) {
        lf += l + "\n";
        // Every third line ends in LF alone and the others in CR LF, so the reader has to decide
        // line by line and not once for the whole file.
        mixed += l + (++n % 3 ? "\r\n" : "\n");
    }
    std::string noLastEnd = lf.substr(0, lf.size() - 1);
    // The end-of-file byte after the last line end must not be taken for a 53rd line or for text.
    std::string withMark = crlf + "\x1a";
    std::string afterMark = crlf.substr(0, crlf.size() - 2) + "\x1a" + "\r\njunk\x01\r\n";
    for (const std::string& f : {crlf, lf, mixed, noLastEnd, withMark, afterMark}) {
        Call.caller = CallerRecord{};
        dir.Write("door.sys", f);
        ReadOutcome o = ReadAs("DOOR.SYS");
        ASSERT_TRUE(o.returned) << o.errLog;
        EXPECT_EQ(Call.caller.UserComment, "A comment here");
        EXPECT_DOUBLE_EQ(Kept(52), 40);
    }
}

// Covers the clean-up DOOR.SYS fields get. The logon minute is made from the first two and the
// last two characters of the time: "09:15" gives 9 * 60 + 15 = 555, while "4:59 pm" gives 4 from
// "4:" and 0 from "pm", so 240. The text itself is kept as it was written.
TEST_F(GetSys, DoorSysLinesAreTrimmedAndDatesRearranged) {
    std::string f = WithLine(Fixture("DOOR.SYS"), 10, "   Ann Example   ");
    f = WithLine(f, 17, "12/07/93");
    f = WithLine(f, 6, " Y ");
    f = WithLine(f, 44, "4:59 pm");
    dir.Write("door.sys", f);
    ASSERT_TRUE(ReadAs("DOOR.SYS").returned);
    EXPECT_EQ(Call.caller.UserName, "Ann Example");
    EXPECT_EQ(Call.caller.LastDateOn, "12-07-93");
    EXPECT_TRUE(Call.caller.LocalDisplayOn);
    EXPECT_EQ(Call.caller.LogonTimeText, "4:59 pm");
    EXPECT_EQ(Call.caller.LogonMinute, 240);  // "4:" and "pm"
}

TEST_F(GetSys, NumbersAreRoundedAndClampedNeverWrapped) {
    struct Case {
        std::string text;
        int minutes;
    } cases[] = {{"99999", 32767}, {"-99999", -32768},   {"2.5", 2}, {"3.5", 4},
                 {"+7", 7},        {"  12 minutes", 12}, {"", 0},    {std::string(400, '9'), 32767}};
    for (const Case& c : cases) {
        Call.caller = CallerRecord{};
        dir.Write("door.sys", WithLine(Fixture("DOOR.SYS"), 19, c.text));
        ReadOutcome o = ReadAs("DOOR.SYS");
        ASSERT_TRUE(o.returned) << c.text << o.errLog;
        EXPECT_EQ(Call.caller.TimeLeftAtStart, c.minutes) << c.text;
    }
    // The security level has the wider limits of 32 bits, so the same rule stops it at 2147483647
    // and not at 32767.
    Call.caller = CallerRecord{};
    dir.Write("door.sys", WithLine(Fixture("DOOR.SYS"), 15, "9999999999"));
    ASSERT_TRUE(ReadAs("DOOR.SYS").returned);
    EXPECT_EQ(Call.caller.SecurityLevel, 2147483647);
}

// ---------------------------------------------------------------- failures

struct ShortCase {
    // A file that is far too small to be a drop file gets a plain message and a wait instead of an
    // error report. Wait and colour differ by format, so both are columns.
    const char* file;
    const char* path;
    const char* text;
    // In the door's delay units; DelayMillis turns them into milliseconds for the comparison.
    int64_t waitUnits;
    bool red;
};

// The size in bytes decides here, before lines are counted: 10 bytes of DOOR.SYS get this message,
// while 31 whole lines of it get error 62 in the later table. The USERS.SYS row names PCBOARD.SYS,
// because that is its short file.
TEST_F(GetSys, ShortFilesGetTheirMessage) {
    const ShortCase cases[] = {
        {"callinfo.bbs", "CALLINFO.BBS", "Error reading CALLINFO.BBS", 3, true},
        {"dorinfo1.def", "DORINFO1.DEF", "Error reading DORINFO1.DEF", 3, true},
        {"door.sys", "DOOR.SYS", "Error reading DOOR.SYS", 3, false},
        {"pcboard.sys", "PCBOARD.SYS", "Error reading PCBOARD.SYS", 2, false},
        {"users.sys", "USERS.SYS", "Error reading PCBOARD.SYS", 4, false},
    };
    for (const ShortCase& c : cases) {
        ResetDoorForTest();
        // The PCBoard record is binary with a fixed length, so its short form is 127 filler bytes;
        // the text formats get two short lines.
        std::string shortFile = c.path == std::string("PCBOARD.SYS") || c.path == std::string("USERS.SYS")
                                    ? std::string(127, 'x')
                                    : std::string("COM1:\r\n0\r\n");  // 10 bytes
        // USERS.SYS itself is complete in this case. Its companion is the short one, which shows
        // that the check covers PCBOARD.SYS on this route too, with a wait of its own.
        if (c.path == std::string("USERS.SYS")) {
            dir.Write("pcboard.sys", shortFile);
            dir.Write("users.sys", UsersSysBytes());
        } else {
            dir.Write(c.file, shortFile);
        }
        int64_t before = MonoMillis();
        ReadOutcome o = ReadAs(c.path);
        EXPECT_TRUE(o.ended) << c.path;
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.beeps, 1) << c.path;
        EXPECT_EQ(ScreenRowText(1).substr(0, std::string(c.text).size()), c.text) << c.path;
        // The cursor being on row 2 shows that one line was written and ended, with nothing
        // printed below it.
        EXPECT_EQ(Screen.row, 2) << "the message is one line";
        // An exact match is possible because the tests' clock moves by the waits themselves and
        // not by the time the test takes to run.
        EXPECT_EQ(MonoMillis() - before, DelayMillis(static_cast<uint16_t>(c.waitUnits))) << c.path;
        EXPECT_EQ(ScreenAttrAt(1, 1), c.red ? ScreenAttribute(12, 0) : ScreenAttribute(7, 0)) << c.path;
        EXPECT_EQ(o.errLog, "") << c.path;
        // A failed read must leave no format behind, or later code could take the record for a
        // filled one and write it back.
        EXPECT_EQ(Call.caller.DropFileKind, DropKind::None);
        std::filesystem::remove(dir.File("LINTEL.ERR"));
    }
}

TEST_F(GetSys, AKeyCutsTheMessageWaitShortAndTheExitCodeStands) {
    dir.Write("door.sys", "short");
    // Set before the read to show that the message ending reports the exit code already in place;
    // 0 in the other tests is just the starting value.
    SetExitCode(7);
    // The key is queued before the read begins, so the wait finds it at once. The elapsed time
    // must then be less than the full 3 units DOOR.SYS gets in the table above.
    KeyPushText("x");
    int64_t before = MonoMillis();
    ReadOutcome o = ReadAs("DOOR.SYS");
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.code, 7);
    EXPECT_LT(MonoMillis() - before, DelayMillis(3));
}

// A PCBOARD.SYS whose speed field is all blanks ends the door with nothing to see: no beep, no
// text, no log. USERS.SYS takes its speed from the same record and so ends the same way, although
// it is complete itself.
TEST_F(GetSys, BlankConnectSpeedEndsSilently) {
    for (const char* path : {"PCBOARD.SYS", "USERS.SYS"}) {
        ResetDoorForTest();
        WritePcbFiles(dir);
        std::string r = PcbSysBytes();
        // Empty text over a width of 5 blanks the whole connect speed field.
        PutAt(r, 18, "", 5);
        dir.Write("pcboard.sys", r);
        dir.Write("users.sys", UsersSysBytes());
        ReadOutcome o = ReadAs(path);
        EXPECT_TRUE(o.ended) << path;
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.beeps, 0);
        // ScreenText trims each of the 25 rows and adds a newline, so an untouched screen is
        // exactly 25 newlines.
        EXPECT_EQ(o.screen, std::string(25, '\n'));
        EXPECT_EQ(o.errLog, "");
        EXPECT_EQ(Call.caller.DropFileKind, DropKind::None);
    }
}

// A failure that ends in an error report. prepare sets up the directory, number is the error and
// location the figure logged with it, which tells what the reader was working on. An empty reason
// skips the checks on the wording.
struct ErrorCase {
    const char* name;
    // A plain function pointer that takes just the directory, so variants with a parameter, such
    // as the record numbers, need a small function for each value.
    void (*prepare)(const TempDir&);
    const char* path;
    int number;
    int location;
    // The refusal in words, above the error text and in the one-line report
    // ("" where the error text says it all).
    const char* reason = "";
};

// Leaves the directory empty for the cases where the drop file itself is absent.
void Nothing(const TempDir&) {}
// The PCBoard cases start from a complete set and spoil one thing, so that the expected location
// can come from that one fault alone.
void PcbNoDat(const TempDir& d) {
    WritePcbFiles(d);
    std::filesystem::remove(d.File("pcboard.dat"));
}
void PcbShortDat(const TempDir& d) {
    WritePcbFiles(d);
    d.Write("pcboard.dat", FirstLines(PcbDatBytes("USERS"), 89));
}
void PcbNoUsers(const TempDir& d) {
    WritePcbFiles(d);
    std::filesystem::remove(d.File("users"));
}
// Offset 23 holds the caller's record number as a 16-bit word, counted from 1. The user file has
// three records of 400 bytes, so 4 is the first number past its end and gives error 62, while 0
// and -1 are no record numbers at all and give 63.
void PcbRecord(const TempDir& d, int n) {
    WritePcbFiles(d);
    std::string r = PcbSysBytes();
    PutWordAt(r, 23, n);
    d.Write("pcboard.sys", r);
}
void PcbRecord0(const TempDir& d) { PcbRecord(d, 0); }
void PcbRecordNeg(const TempDir& d) { PcbRecord(d, -1); }
void PcbRecord4(const TempDir& d) { PcbRecord(d, 4); }
void UsersFiles(const TempDir& d) {
    WritePcbFiles(d);
    d.Write("users.sys", UsersSysBytes());
}
void UsersNoPcb(const TempDir& d) {
    UsersFiles(d);
    std::filesystem::remove(d.File("pcboard.sys"));
}
void UsersNoDat(const TempDir& d) {
    UsersFiles(d);
    std::filesystem::remove(d.File("pcboard.dat"));
}
void UsersRecord0(const TempDir& d) {
    PcbRecord0(d);
    d.Write("users.sys", UsersSysBytes());
}
void UsersRecord4(const TempDir& d) {
    PcbRecord4(d);
    d.Write("users.sys", UsersSysBytes());
}
// One byte short of the 258-byte record. Unlike a short PCBOARD.SYS, this gets an error report and
// not the plain message.
void UsersShort(const TempDir& d) {
    UsersFiles(d);
    d.Write("users.sys", UsersSysBytes().substr(0, 257));
}
// The companions are all present, so the report must name USERS.SYS itself, at location 110.
void UsersMissing(const TempDir& d) { WritePcbFiles(d); }
void DoorSysDir(const TempDir& d) { std::filesystem::create_directory(d.File("door.sys")); }
void DoorSys51(const TempDir& d) { d.Write("door.sys", FirstLines(Fixture("DOOR.SYS"), 51)); }
// One line below the shortest accepted form, as in the other cut files here, so that the limit
// itself is tested.
void CallInfo29(const TempDir& d) { d.Write("callinfo.bbs", FirstLines(Fixture("CALLINFO.BBS"), 29)); }
// The fixture has 13 lines and 12 are enough, so the cut has to be at 11 to be refused.
void Dorinfo11(const TempDir& d) { d.Write("dorinfo1.def", FirstLines(Fixture("DORINFO3.DEF"), 11)); }
void Sf31(const TempDir& d) { d.Write("sfdoors.dat", FirstLines(Fixture("SFDOORS.DAT"), 31)); }
void ChainEmpty(const TempDir& d) { d.Write("chain.txt", ""); }
// MaximusNG writes these two short forms.
void Chain29(const TempDir& d) { d.Write("chain.txt", FirstLines(Fixture("CHAIN.TXT"), 29)); }
void DoorSys31(const TempDir& d) { d.Write("door.sys", FirstLines(Fixture("DOOR.SYS"), 31)); }
// An ordinary open of a FIFO for reading blocks until something opens it for writing. No writer
// exists here, so a reader that opened first and looked at the type later would hang the test.
void DoorSysFifo(const TempDir& d) { mkfifo(d.File("door.sys").c_str(), 0644); }
// Reading /dev/zero has no end, so the reader has to look at the type before it reads. It must
// judge what the link points to: the report speaks of a character device, not of a link.
void DoorSysDevice(const TempDir& d) { symlink("/dev/zero", d.File("door.sys").c_str()); }
// A complete fixture followed by 2 MiB (2 << 20 bytes) of filler. All 52 lines are there, so size
// is the one reason left to refuse it.
void DoorSysHuge(const TempDir& d) { d.Write("door.sys", Fixture("DOOR.SYS") + std::string(2 << 20, 'x')); }
void Chain20(const TempDir& d) { d.Write("chain.txt", FirstLines(Fixture("CHAIN.TXT"), 20)); }

TEST_F(GetSys, OtherFailuresAreErrorReportsWithTheReadersLocation) {
    // The numbers follow the kind of fault: 53 a file is absent, 62 it ends too soon, 63 a record
    // number below 1, 75 something that cannot be read as a drop file. Locations follow the file:
    // PCBOARD.SYS is 50, its PCBOARD.DAT 60 and user file 70, while the USERS.SYS route has its
    // own 80 to 110 for the same files. Renumbering the reader would break these rows. Names in
    // the reasons may be as on disk, hence "door.sys" and "pcboard.DAT".
    const ErrorCase cases[] = {
        {"no CALLINFO.BBS", Nothing, "CALLINFO.BBS", 53, 20},
        {"CALLINFO.BBS of 29 lines", CallInfo29, "CALLINFO.BBS", 62, 20,
         "CALLINFO.BBS has 29 lines; the door reads the 30-line form"},
        {"no DOOR.SYS", Nothing, "DOOR.SYS", 53, 30},
        {"DOOR.SYS of 51 lines", DoorSys51, "DOOR.SYS", 62, 30,
         "DOOR.SYS has 51 lines; the door reads the 52-line form"},
        {"DOOR.SYS of 31 lines", DoorSys31, "DOOR.SYS", 62, 30,
         "DOOR.SYS has 31 lines; the door reads the 52-line form"},
        {"DOOR.SYS is a directory", DoorSysDir, "DOOR.SYS", 75, 30,
         "door.sys is a directory, not a regular file"},
        {"DOOR.SYS is a FIFO", DoorSysFifo, "DOOR.SYS", 75, 30, "door.sys is a FIFO, not a regular file"},
        {"DOOR.SYS is /dev/zero", DoorSysDevice, "DOOR.SYS", 75, 30,
         "door.sys is a character device, not a regular file"},
        {"DOOR.SYS of 2 MiB", DoorSysHuge, "DOOR.SYS", 75, 30, "larger than the 1 MiB the door reads"},
        {"no DORINFO1.DEF", Nothing, "DORINFO1.DEF", 53, 40},
        {"DORINFO1.DEF of 11 lines", Dorinfo11, "DORINFO1.DEF", 62, 40,
         "DORINFOx.DEF has 11 lines; the door reads the 12-line form"},
        {"no PCBOARD.SYS", Nothing, "PCBOARD.SYS", 53, 50},
        {"no PCBOARD.DAT", PcbNoDat, "PCBOARD.SYS", 53, 60,
         "pcboard.DAT not found: the door reads PCBOARD.SYS together with PCBoard's "
         "PCBOARD.DAT "
         "and user file, which this BBS does not write"},
        {"PCBOARD.DAT of 89 lines", PcbShortDat, "PCBOARD.SYS", 62, 60,
         "PCBOARD.DAT has 89 lines; the door reads the 90-line form"},
        {"no user file", PcbNoUsers, "PCBOARD.SYS", 53, 70,
         "the user file USERS (PCBOARD.DAT line 29) not found: the door reads PCBOARD.SYS together"},
        {"user record 0", PcbRecord0, "PCBOARD.SYS", 63, 70},
        {"user record -1", PcbRecordNeg, "PCBOARD.SYS", 63, 70},
        {"user record past the end", PcbRecord4, "PCBOARD.SYS", 62, 70},
        {"no PCBOARD.SYS beside USERS.SYS", UsersNoPcb, "USERS.SYS", 53, 80},
        {"no PCBOARD.DAT for USERS.SYS", UsersNoDat, "USERS.SYS", 53, 90},
        {"USERS.SYS user record 0", UsersRecord0, "USERS.SYS", 63, 100},
        {"USERS.SYS user record past the end", UsersRecord4, "USERS.SYS", 62, 100},
        {"no USERS.SYS", UsersMissing, "USERS.SYS", 53, 110},
        {"USERS.SYS of 257 bytes", UsersShort, "USERS.SYS", 62, 110},
        {"no SFDOORS.DAT", Nothing, "SFDOORS.DAT", 53, 120},
        {"SFDOORS.DAT of 31 lines", Sf31, "SFDOORS.DAT", 62, 120,
         "SFDOORS.DAT has 31 lines; the door reads the 32-line form"},
        {"no CHAIN.TXT", Nothing, "CHAIN.TXT", 53, 130},
        {"empty CHAIN.TXT", ChainEmpty, "CHAIN.TXT", 62, 130},
        {"CHAIN.TXT of 20 lines", Chain20, "CHAIN.TXT", 62, 130,
         "CHAIN.TXT has 20 lines; the door reads the 21-line or the 30-line form"},
        {"CHAIN.TXT of 29 lines", Chain29, "CHAIN.TXT", 62, 130,
         "CHAIN.TXT has 29 lines; the door reads the 21-line or the 30-line form"},
    };
    for (const ErrorCase& c : cases) {
        ResetDoorForTest();
        // A new directory for each case, so neither its files nor its LINTEL.ERR can reach the
        // next one. A leftover log could otherwise satisfy the search below.
        TempDir d{TempDir::Enter};
        c.prepare(d);
        ReadOutcome o = ReadAs(c.path);
        EXPECT_TRUE(o.ended) << c.name;
        // Even an error report ends with code 0, so a calling batch file cannot tell these endings
        // from a normal one by the code.
        EXPECT_EQ(o.code, 0) << c.name;
        // Searched for and not compared whole, because Logged gives just the part with the number
        // and the location; the line goes on after it.
        EXPECT_NE(o.errLog.find(Logged(c.number, c.location)), std::string::npos)
            << c.name << ": " << o.errLog;
        EXPECT_NE(
            o.screen.find(std::string(ErrorTexts(static_cast<int16_t>(c.number))) + "  Aborting......."),
            std::string::npos)
            << c.name << ": " << o.screen;
        EXPECT_EQ(o.screen.find('\xdb'), std::string::npos) << c.name << ": no ERROR! banner";
        EXPECT_EQ(Call.caller.DropFileKind, DropKind::None) << c.name;
        // Rows without a reason say nothing about the report list, so the checks below are left
        // out for them.
        if (*c.reason == '\0') continue;
        // A long reason wraps on the screen: its first line is looked for.
        EXPECT_NE(o.screen.find(std::string(c.reason).substr(0, 70)), std::string::npos)
            << c.name << ": " << o.screen;
        // One failure must give one report. The reason is looked for in full here, since this
        // report is a single line and not wrapped like the screen.
        ASSERT_EQ(ReportedFailures().size(), 1u) << c.name;
        EXPECT_NE(ReportedFailures()[0].find(c.reason), std::string::npos)
            << c.name << ": " << ReportedFailures()[0];
    }
}

// ---------------------------------------------------------------- bad input

// What the field writes is read by the door's rules, never refused: text
// keeps every byte, a number line gives its leading number (0 without
// one); --check warns about what looks out of place.
TEST_F(GetSys, OddLinesAreReadByTheirRulesWithAWarning) {
    // Number lines are read as far as a number goes: "7-" is 7, "1.2.3" is 1 after rounding, and
    // neither brings a warning. A warning comes when there is no number at the start, as in "--5"
    // or "..5", and the value is then 0. Text lines are kept as they are and warned about just for
    // control bytes or, on date lines, for not being a date.
    struct Case {
        const char* fixture;
        int line;
        // A std::string with a given length, since a plain C string would end at the zero byte in
        // "Ann\0Example" and the case would test "Ann" instead.
        std::string text;
        // Fetches the field as text, so one table can cover names, integers and kept doubles.
        // std::to_string writes a double with six decimals, which is why a kept 0 is expected as
        // "0.000000".
        std::string (*value)();
        std::string read;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"DOOR.SYS", 10, std::string("Ann\0Example", 11), [] { return Call.caller.UserName; },
         std::string("Ann\0Example", 11), "DOOR.SYS line 10 holds the control byte 0 (kept as read)"},
        {"DOOR.SYS", 10, "Ann \x1b[2J", [] { return Call.caller.UserName; }, "Ann \x1b[2J",
         "DOOR.SYS line 10 holds the control byte 27 (kept as read)"},
        {"DOOR.SYS", 50, "likes\ttabs", [] { return Call.caller.UserComment; }, "likes\ttabs",
         "DOOR.SYS line 50 holds the control byte 9 (kept as read)"},
        {"DOOR.SYS", 19, "--5", [] { return std::to_string(Call.caller.TimeLeftAtStart); }, "0",
         "DOOR.SYS line 19 should hold a number but holds \"--5\" (read as 0)"},
        {"DOOR.SYS", 19, "1.2.3", [] { return std::to_string(Call.caller.TimeLeftAtStart); }, "1", nullptr},
        {"DOOR.SYS", 19, "7-", [] { return std::to_string(Call.caller.TimeLeftAtStart); }, "7", nullptr},
        {"DOOR.SYS", 46, "N", [] { return std::to_string(Call.caller.RetainedLines.at(46).number); },
         "0.000000", "DOOR.SYS line 46 should hold a number but holds \"N\" (read as 0)"},
        {"DOOR.SYS", 3, "N/A", [] { return std::to_string(Call.caller.RetainedLines.at(3).number); },
         "0.000000", "DOOR.SYS line 3 should hold a number but holds \"N/A\" (read as 0)"},
        {"DOOR.SYS", 37, "none", [] { return Call.caller.RetainedLines.at(37).text; }, "none",
         nullptr},  // a kept text line
        {"DOOR.SYS", 24, "none", [] { return std::to_string(Call.caller.RetainedLines.at(24).number); },
         "0.000000",
         "DOOR.SYS line 24 should hold a number but holds \"none\" (read as 0)"},  // a kept number line
        {"DOOR.SYS", 17, "90", [] { return Call.caller.LastDateOn; }, "90",
         "DOOR.SYS line 17 is not a date: \"90\" (written back as read)"},
        {"DOOR.SYS", 17, "", [] { return Call.caller.LastDateOn; }, "",
         "DOOR.SYS line 17 is not a date: \"\" (written back as read)"},
        {"DOOR.SYS", 17, "01-01-1971", [] { return Call.caller.LastDateOn; }, "01-01-71", nullptr},
        {"CALLINFO.BBS", 5, "+-1", [] { return std::to_string(Call.caller.TimeLeftAtStart); }, "0",
         "CALLINFO.BBS line 5 should hold a number but holds \"+-1\" (read as 0)"},
        {"CALLINFO.BBS", 36, "\x07", [] { return Call.caller.RetainedLines.at(36).text; }, "\x07",
         "CALLINFO.BBS line 36 holds the control byte 7 (kept as read)"},
        {"CALLINFO.BBS", 18, "sometime", [] { return Call.caller.LastDateOn; }, "sometime",
         "CALLINFO.BBS line 18 does not start with a date: \"sometime\""},
        {"DORINFO3.DEF", 12, "sixty", [] { return std::to_string(Call.caller.TimeLeftAtStart); }, "0",
         "DORINFOx.DEF line 12 should hold a number but holds \"sixty\" (read as 0)"},
        {"CHAIN.TXT", 16, "..5", [] { return std::to_string(Call.caller.TimeLeftAtStart); }, "0",
         "CHAIN.TXT line 16 should hold a number but holds \"..5\" (read as 0)"},
        {"CHAIN.TXT", 8, "never", [] { return Call.caller.LastDateOn; }, "never",
         "CHAIN.TXT line 8 is not a date: \"never\""},
        {"SFDOORS.DAT", 27, "1..0", [] { return std::to_string(Call.caller.RetainedLines.at(27).number); },
         "1.000000", nullptr},
    };
    for (const auto& c : cases) {
        ResetDoorForTest();
        dir.Write(c.fixture, WithLine(Fixture(c.fixture), c.line, c.text));
        ReadOutcome o = ReadAs(c.fixture);
        ASSERT_TRUE(o.returned) << c.fixture << " line " << c.line << o.errLog;
        EXPECT_EQ(c.value(), c.read) << c.fixture << " line " << c.line;
        // Holds the warnings of the read just done. With the reset at the top of the loop, exactly
        // one entry shows that the changed line was warned about and no other line of the fixture
        // was.
        std::vector<std::string> w = DropFileWarnings();
        if (c.warning) {
            ASSERT_EQ(w.size(), 1u) << c.fixture << " line " << c.line;
            EXPECT_EQ(w[0], std::string("Warning: ") + c.warning);
        } else {
            // The streamed text is evaluated just when the check fails, that is when w has an
            // entry, so front() is not called on an empty list.
            EXPECT_TRUE(w.empty()) << c.fixture << " line " << c.line << ": " << w.front();
        }
        EXPECT_EQ(o.errLog, "");
    }
}

// A reader with a fixed line buffer would cut the name or split it over several lines and shift
// the fields after it. At 100000 bytes the file is still well under the 1 MiB limit.
TEST_F(GetSys, AnOverlongLineIsReadWhole) {
    std::string name(100000, 'A');
    dir.Write("door.sys", WithLine(Fixture("DOOR.SYS"), 10, name));
    ASSERT_TRUE(ReadAs("DOOR.SYS").returned);
    EXPECT_EQ(Call.caller.UserName, name);
}

// The PCBoard records the hosts wrote: neither host writes PCBOARD.DAT or
// the user file beside them, so the read ends in the companion's report.
TEST_F(GetSys, HostWrittenPcboardRecordsNeedTheirCompanions) {
    // The location tells which file was found missing: 60 is PCBOARD.DAT on the PCBOARD.SYS route,
    // 90 the same file on the USERS.SYS route. Reaching it means that the host's own record was
    // accepted first.
    struct Case {
        const char* sample;
        const char* file;
        int location;
    } cases[] = {{"PCBOARD.SYS-synchronet3.22a-host-written", "pcboard.sys", 60},
                 {"PCBOARD.SYS-wwiv59-host-written", "pcboard.sys", 60},
                 {"USERS.SYS-synchronet3.22a-host-written", "users.sys", 90}};
    for (const Case& c : cases) {
        ResetDoorForTest();
        TempDir d{TempDir::Enter};
        d.Write(c.file, Sample(c.sample));
        // Without a PCBOARD.SYS beside it the read would stop at location 80 and would not get as
        // far as the file this case is about.
        if (std::string(c.file) == "users.sys")
            d.Write("pcboard.sys", Sample("PCBOARD.SYS-synchronet3.22a-host-written"));
        ReadOutcome o = ReadAs(UpperCase(c.file));
        EXPECT_TRUE(o.ended) << c.sample;
        EXPECT_NE(o.errLog.find(Logged(53, c.location)), std::string::npos) << c.sample << ": " << o.errLog;
    }
}

TEST_F(GetSys, ThePasswordIsNeverShownOrLogged) {
    // A read that fails after line 14 is read: nothing of it on the screen
    // or in LINTEL.ERR.
    dir.Write("door.sys", FirstLines(Fixture("DOOR.SYS"), 51));
    ReadOutcome o = ReadAs("DOOR.SYS");
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.screen.find("secret"), std::string::npos);
    EXPECT_EQ(o.errLog.find("secret"), std::string::npos);
    // A warning about the password line gives the byte, not the text.
    ResetDoorForTest();
    // The control byte forces a warning about this line. It stands in the middle so that the
    // search for "sec" also catches a message which printed the text up to the bad byte.
    dir.Write("door.sys", WithLine(Fixture("DOOR.SYS"), 14, "sec\x01ret"));
    ASSERT_TRUE(ReadAs("DOOR.SYS").returned);
    std::vector<std::string> w = DropFileWarnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].find("sec"), std::string::npos) << w[0];
}

// DOOR32.SYS: every field of the eighth format, the word for the
// emulation, and what bad input gets.
TEST_F(GetSys, Door32FillsEveryField) {
    // Eleven lines in the order of the format: type, handle, speed, BBS, user number, name, alias,
    // security, minutes, emulation, node. The name has blanks around it to show that it is
    // trimmed, and the user number 17 differs from the handle 7 so that a mix-up would show.
    dir.Write("door32.sys",
              "2\r\n7\r\n38400\r\nTest BBS 1.0\r\n17\r\n  Ann Example \r\nannie\r\n250\r\n95\r\n1\r\n3\r\n");
    ReadOutcome o = ReadAs("door32.sys");
    ASSERT_TRUE(o.returned) << o.errLog;
    EXPECT_EQ(Call.caller.DropFileKind, DropKind::Door32);
    EXPECT_EQ(Call.caller.Door32CommType, 2);
    EXPECT_EQ(Call.caller.Door32Handle, 7);
    EXPECT_TRUE(Call.caller.Door32HandleGiven);
    // The one speed line fills both speed fields. The date and the time are not in the text above,
    // so they come from the clock as the test set-up leaves it; the minute 14 * 60 + 3 further
    // down is the same moment.
    ExpectTexts({{&CallerRecord::BaudText, "38400"},
                 {&CallerRecord::PortSpeedText, "38400"},
                 {&CallerRecord::UserName, "Ann Example"},
                 {&CallerRecord::UserAlias, "annie"},
                 {&CallerRecord::GraphicsText, "1"},
                 {&CallerRecord::LastDateOn, "12-20-94"},
                 {&CallerRecord::LogonTimeText, "14:03"}});
    EXPECT_EQ(Call.caller.SecurityLevel, 250);
    // The port and the number of calls have no line in this format either and get the value 1.
    ExpectNumbers({{&CallerRecord::UserRecordNumber, 17},
                   {&CallerRecord::TimeLeftAtStart, 95},
                   {&CallerRecord::GraphicsMode, -1},
                   {&CallerRecord::NodeNumber, 3},
                   {&CallerRecord::ComPort, 1},
                   {&CallerRecord::LocalDisplayOn, -1},
                   {&CallerRecord::LogonMinute, 14 * 60 + 3},
                   {&CallerRecord::TimesOn, 1}});
    EXPECT_TRUE(DropFileWarnings().empty());

    // Type 0 makes the session local whatever the speed line says. Emulation may be a number or a
    // word: 1, 4 and ANSI give graphics, while 0, ascii and RIP do not.
    struct Case {
        const char* line1;
        const char* line10;
        const char* baud;
        int graphics;
    } cases[] = {{"0", "1", "LOCAL", -1},    {"1", "0", "38400", 0},  {"2", "ANSI", "38400", -1},
                 {"2", "ascii", "38400", 0}, {"2", "4", "38400", -1}, {"2", "RIP", "38400", 0}};
    for (const Case& c : cases) {
        ResetDoorForTest();
        // Uses LF alone and no end on the last line, so the eleventh line has to be counted
        // without one. The handle of -1 must not stop the read.
        dir.Write("door32.sys",
                  std::string(c.line1) + "\n-1\n38400\nBBS\n1\nAnn\nann\n10\n60\n" + c.line10 + "\n1");
        ASSERT_TRUE(ReadAs("DOOR32.SYS").returned) << c.line1 << " " << c.line10;
        EXPECT_EQ(Call.caller.BaudText, c.baud) << c.line1;
        EXPECT_EQ(DosFlag(Call.caller.GraphicsMode), c.graphics) << c.line10;
    }
}

TEST_F(GetSys, Door32BadInputIsAnErrorReportWithItsLocation) {
    struct Case {
        const char* name;
        std::string bytes;
        int number;
    } cases[] = {
        {"ten lines", "2\n5\n38400\nBBS\n1\nAnn\nann\n10\n60\n1\n", 62},
        {"empty", "", 62},
        {"comm type 3", "3\n5\n38400\nBBS\n1\nAnn\nann\n10\n60\n1\n1", 5},
        {"comm type -1", "-1\n5\n38400\nBBS\n1\nAnn\nann\n10\n60\n1\n1", 5},
    };
    for (const Case& c : cases) {
        ResetDoorForTest();
        // The cases share one directory and one location, 140. A log left by the ten-line case
        // would satisfy the search for the empty one, so it is removed first.
        std::filesystem::remove(dir.File("LINTEL.ERR"));
        dir.Write("door32.sys", c.bytes);
        ReadOutcome o = ReadAs("DOOR32.SYS");
        EXPECT_TRUE(o.ended) << c.name;
        EXPECT_NE(o.errLog.find(Logged(c.number, 140)), std::string::npos) << c.name << ": " << o.errLog;
        EXPECT_EQ(Call.caller.DropFileKind, DropKind::None) << c.name;
    }
    // Seconds on line 9 read as minutes, with a warning.
    ResetDoorForTest();
    // The host's 15180 would be 253 minutes if it were seconds. The door does not convert it: the
    // value stays as read, and because it exceeds the 1440 minutes of a day, a warning is given.
    dir.Write("door32.sys", Sample("DOOR32.SYS-wwiv59-host-written"));
    ASSERT_TRUE(ReadAs("DOOR32.SYS").returned);
    EXPECT_EQ(Call.caller.TimeLeftAtStart, 15180);
    // Compares the whole list, so a second warning about this host's file would fail the test as
    // well.
    EXPECT_EQ(DropFileWarnings(),
              std::vector<std::string>{
                  "Warning: DOOR32.SYS line 9 gives 15180 minutes left, more than a day: the host "
                  "may have written seconds there"});
}

}  // namespace
