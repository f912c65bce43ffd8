// End-to-end tests of REELCAT: the built tool run in a temporary directory with
// its own REELCAT.CFG and files, and the catalogue lines it appends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "version.h"

namespace {

const std::string Blanks19(19, ' ');

std::string Pad(const std::string& first) { return first + std::string(19 - first.size(), ' '); }

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::optional<std::string> ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    std::fclose(f);
    return bytes;
}

std::string Drain(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
    close(fd);
    return bytes;
}

struct RunResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Runs the built reelcat with `args` in the directory `cwd`, as the user `uid`
// when one is given, with files limited to `fileLimit` bytes when one is given
// (writes past it fail as on a full disk).
RunResult RunReelcat(const std::string& cwd, const std::vector<std::string>& args,
                     std::optional<uid_t> uid = std::nullopt,
                     std::optional<rlim_t> fileLimit = std::nullopt) {
    RunResult result;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(REELCAT_BIN));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        if (uid && (setgroups(0, nullptr) != 0 || setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(126);
        if (fileLimit) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = *fileLimit;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (chdir(cwd.c_str()) == 0) execv(REELCAT_BIN, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // The tool writes a line at most, far less than a pipe holds.
    int status = 0;
    waitpid(pid, &status, 0);
    result.Out = Drain(out[0]);
    result.Err = Drain(err[0]);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Lays out a door directory: subdirectories first, then files (empty unless given).
void Lay(const TempDir& dir, const std::vector<std::string>& dirs,
         const std::vector<std::pair<std::string, std::string>>& files) {
    for (const std::string& d : dirs) ASSERT_EQ(mkdir(dir.File(d).c_str(), 0755), 0) << d;
    for (const auto& [name, bytes] : files) WriteFile(dir.File(name), bytes);
}

const std::string StandardConfig = "LIST.DAT\r\nfiles/\r\nOn tape 3\r\nNot on tape\r\n";
const std::string Found = "On tape 3\r\n";
const std::string Missing = "Not on tape\r\n";

// ---------------------------------------------------------------------------
// The line appended for each kind of command line, with the standard config
// searching files/.

struct LineCase {
    const char* Label;
    std::vector<std::string> Dirs;   // under files/
    std::vector<std::string> Files;  // under files/
    std::vector<std::string> Args;
    std::string Expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Label; }

class ReelcatLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ReelcatLineTest, AppendsOneLineAndShowsNothing) {
    const LineCase& c = GetParam();
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::vector<std::string> dirs{"files"};
    for (const std::string& d : c.Dirs) dirs.push_back("files/" + d);
    std::vector<std::pair<std::string, std::string>> files{{"REELCAT.CFG", StandardConfig}};
    for (const std::string& f : c.Files) files.push_back({"files/" + f, "data"});
    Lay(dir, dirs, files);

    RunResult run = RunReelcat(dir.path, c.Args);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(ReadFile(dir.File("LIST.DAT")).value_or("<no list file>"), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reelcat, ReelcatLineTest,
    testing::Values(
        LineCase{"NoArgument", {}, {}, {}, "SYSOP!!!           ERROR NO COMMAND LINE GIVEN\r\n"},
        LineCase{"OnlyBlanks", {}, {}, {"   "}, "SYSOP!!!           ERROR NO COMMAND LINE GIVEN\r\n"},
        LineCase{"PresentTypedLower", {}, {"GAME.ZIP"}, {"game.zip"}, Pad("GAME.ZIP") + Found},
        LineCase{"PresentStoredLower", {}, {"game.zip"}, {"Game.Zip"}, Pad("GAME.ZIP") + Found},
        LineCase{"Absent", {}, {"OTHER.ZIP"}, {"game.zip"}, Pad("GAME.ZIP") + Missing},
        LineCase{"FirstOfSeveralInNameOrder",
                 {"0.ZIP"},
                 {"c.zip", "B.ZIP", "a.zip", "readme.txt", ".0.zip"},
                 {"*.ZIP"},
                 Pad("A.ZIP") + Found},
        LineCase{"QuestionMarks", {}, {"GAME.ZIP"}, {"g?me?.z??"}, Pad("GAME.ZIP") + Found},
        LineCase{"StarAloneWantsNoExtension", {}, {"GAME.ZIP"}, {"G*"}, Pad("G*") + Missing},
        LineCase{"StarDotStarTakesNoExtension", {}, {"README"}, {"*.*"}, Pad("README") + Found},
        LineCase{"DirectoryNamedLikeName", {"GAME.ZIP"}, {}, {"game.zip"}, Pad("GAME.ZIP") + Missing},
        LineCase{"DirectoryOnlyMatchOfPattern", {"GAME.ZIP"}, {}, {"*.zip"}, Pad("*.ZIP") + Missing},
        LineCase{"HiddenNameNotFound", {}, {".hidden"}, {".hidden"}, Pad(".HIDDEN") + Missing},
        LineCase{"Name19", {}, {}, {"abcdefghijklmno.zip"}, "ABCDEFGHIJKLMNO.ZIP" + Missing},
        LineCase{"Name20", {}, {}, {"abcdefghijklmnop.zip"}, "ABCDEFGHIJKLMNOP.ZIP\r\n" + Blanks19 + Missing},
        LineCase{"Name25",
                 {},
                 {},
                 {"abcdefghijklmnopqrstu.zip"},
                 "ABCDEFGHIJKLMNOPQRSTU.ZIP\r\n" + Blanks19 + Missing},
        LineCase{"LongFoundNameKeptWhole",
                 {},
                 {"a-long-file-name.zip"},
                 {"a-long*.zip"},
                 "A-LONG-FILE-NAME.ZIP\r\n" + Blanks19 + Found},
        LineCase{"ArgumentsJoinedByBlanks", {}, {}, {"  game", "zip"}, Pad("GAME ZIP") + Missing},
        LineCase{"TrailingBlanksKeptWhenMissing", {}, {}, {"game.zip  "}, Pad("GAME.ZIP  ") + Missing},
        LineCase{"TrailingBlanksIgnoredBySearch", {}, {"GAME.ZIP"}, {"game.zip "}, Pad("GAME.ZIP") + Found},
        LineCase{"DirectoryInNameNotReported",
                 {"sub"},
                 {"sub/game.zip"},
                 {"SUB\\GAME.ZIP"},
                 Pad("GAME.ZIP") + Found},
        LineCase{"LineEndInArgumentEndsTail", {}, {}, {"game.zip\nSECOND"}, Pad("GAME.ZIP") + Missing}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.Label); });

// ---------------------------------------------------------------------------
// A tail of exactly --help or --version is answered on standard output and
// appends nothing, with or without REELCAT.CFG; any other tail that looks
// like an option is a name as before.

TEST(ReelcatOptions, HelpAndVersionAnswerAndAppendNothing) {
    struct Case {
        std::vector<std::string> Args;
        std::string Out;  // the start of what is printed
    } cases[] = {
        {{"--help"}, "usage: reelcat NAME\n"},
        {{"--version"}, "reelcat (Reelhouse) " REEL_VERSION "\n"},
        {{" --help"}, "usage: reelcat NAME\n"},  // the tail's leading blanks go, as ever
    };
    for (const Case& c : cases) {
        for (bool withConfig : {true, false}) {
            TempDir dir;
            if (withConfig) Lay(dir, {}, {{"REELCAT.CFG", StandardConfig}});
            RunResult run = RunReelcat(dir.path, c.Args);
            EXPECT_EQ(run.ExitCode, 0) << c.Args[0] << run.Err;
            EXPECT_EQ(run.Out.rfind(c.Out, 0), 0u) << run.Out;
            EXPECT_EQ(run.Err, "");
            EXPECT_FALSE(ReadFile(dir.File("LIST.DAT")).has_value()) << c.Args[0] << " appended a line";
        }
    }
    RunResult help = RunReelcat("/", {"--help"});
    EXPECT_NE(help.Out.find("reelcat(1)"), std::string::npos) << help.Out;
}

TEST(ReelcatOptions, OtherTailsAreNamesAsBefore) {
    struct Case {
        std::vector<std::string> Args;
        std::string Line;
    } cases[] = {
        {{"--HELP"}, Pad("--HELP") + Missing},
        {{"-h"}, Pad("-H") + Missing},
        {{"--help", "me"}, Pad("--HELP ME") + Missing},
        {{"--version "}, Pad("--VERSION ") + Missing},
        {{}, "SYSOP!!!           ERROR NO COMMAND LINE GIVEN\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Lay(dir, {"files"}, {{"REELCAT.CFG", StandardConfig}});
        RunResult run = RunReelcat(dir.path, c.Args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(ReadFile(dir.File("LIST.DAT")).value_or("<no list file>"), c.Line);
    }
}

TEST(ReelcatOptions, HelpThatCannotBeWrittenFails) {
    int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(full, STDOUT_FILENO);
        execl(REELCAT_BIN, REELCAT_BIN, "--help", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(full);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 61) << "Disk full, as any other write that fails";
}

// ---------------------------------------------------------------------------
// The ways REELCAT.CFG may be written, and where the line goes.

struct ConfigCase {
    const char* Label;
    std::string Config;
    std::vector<std::string> Dirs;
    std::vector<std::pair<std::string, std::string>> Files;
    std::string ListPath;  // where the line should land
    std::string Expected;  // the list file afterwards
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.Label; }

class ReelcatConfigTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(ReelcatConfigTest, ReadsTheFourValues) {
    const ConfigCase& c = GetParam();
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::vector<std::pair<std::string, std::string>> files = c.Files;
    if (!c.Config.empty()) files.push_back({"REELCAT.CFG", c.Config});
    Lay(dir, c.Dirs, files);

    RunResult run = RunReelcat(dir.path, {"game.zip"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(ReadFile(dir.File(c.ListPath)).value_or("<no list file>"), c.Expected);
}

const std::vector<std::pair<std::string, std::string>> GameInFiles{{"files/GAME.ZIP", "data"}};

INSTANTIATE_TEST_SUITE_P(
    Reelcat, ReelcatConfigTest,
    testing::Values(
        ConfigCase{"LfLineEnds",
                   "LIST.DAT\nfiles/\nF\nM\n",
                   {"files"},
                   GameInFiles,
                   "LIST.DAT",
                   Pad("GAME.ZIP") + "F\r\n"},
        ConfigCase{
            "CrLineEnds", "LIST.DAT\rfiles/\rF\rM\r", {"files"}, {}, "LIST.DAT", Pad("GAME.ZIP") + "M\r\n"},
        ConfigCase{"LastLineUnended",
                   "LIST.DAT\r\nfiles/\r\nF\r\nM",
                   {"files"},
                   {},
                   "LIST.DAT",
                   Pad("GAME.ZIP") + "M\r\n"},
        ConfigCase{"CtrlZEndsFile",
                   "LIST.DAT\r\nfiles/\r\nF\r\nM\r\n\x1a",
                   {"files"},
                   {},
                   "LIST.DAT",
                   Pad("GAME.ZIP") + "M\r\n"},
        ConfigCase{"SearchDirFieldEndsAtComma",
                   "LIST.DAT\r\n   files/,old place\r\nF\r\nM\r\n",
                   {"files"},
                   GameInFiles,
                   "LIST.DAT",
                   Pad("GAME.ZIP") + "F\r\n"},
        ConfigCase{"SearchDirWithBackslashes",
                   "LIST.DAT\r\nfiles\\\r\nF\r\nM\r\n",
                   {"files"},
                   GameInFiles,
                   "LIST.DAT",
                   Pad("GAME.ZIP") + "F\r\n"},
        ConfigCase{"SearchDirInOtherCase",
                   "LIST.DAT\r\nFILES/\r\nF\r\nM\r\n",
                   {"files"},
                   GameInFiles,
                   "LIST.DAT",
                   Pad("GAME.ZIP") + "F\r\n"},
        ConfigCase{"EmptySearchDirIsCurrentDir",
                   "LIST.DAT\r\n\r\nF\r\nM\r\n",
                   {},
                   {{"game.zip", "data"}},
                   "LIST.DAT",
                   Pad("GAME.ZIP") + "F\r\n"},
        ConfigCase{"TextsKeptWhole",
                   "LIST.DAT\r\nfiles/\r\n  On tape 3, shelf B  \r\n M, \r\n",
                   {"files"},
                   GameInFiles,
                   "LIST.DAT",
                   Pad("GAME.ZIP") + "  On tape 3, shelf B  \r\n"},
        ConfigCase{"ConfigNameInLowerCase",
                   "",
                   {"files"},
                   {{"reelcat.cfg", "LIST.DAT\r\nfiles/\r\nF\r\nM\r\n"}},
                   "LIST.DAT",
                   Pad("GAME.ZIP") + "M\r\n"},
        ConfigCase{"ListFileFoundWithoutCase",
                   "reelindx.dat\r\nfiles/\r\nF\r\nM\r\n",
                   {"files"},
                   {{"REELINDX.DAT", "OLD LINE\r\n"}},
                   "REELINDX.DAT",
                   "OLD LINE\r\n" + Pad("GAME.ZIP") + "M\r\n"},
        ConfigCase{"ListFileInSubdirectory",
                   "tapes/3\r\nfiles/\r\nF\r\nM\r\n",
                   {"files", "tapes"},
                   {},
                   "tapes/3",
                   Pad("GAME.ZIP") + "M\r\n"}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.Label); });

TEST(ReelcatConfig, ListFileCreatedUnderNameAsWritten) {
    TempDir dir;
    Lay(dir, {}, {{"REELCAT.CFG", "reelindx.dat\r\n\r\nF\r\nM\r\n"}});
    ASSERT_EQ(RunReelcat(dir.path, {"x"}).ExitCode, 0);
    EXPECT_TRUE(ReadFile(dir.File("reelindx.dat")).has_value());
    EXPECT_FALSE(ReadFile(dir.File("REELINDX.DAT")).has_value());
}

// ---------------------------------------------------------------------------
// Failures: a message naming the error on standard error, the error number as
// exit code, and nothing appended.

struct ErrorCase {
    const char* Label;
    std::optional<std::string> Config;  // no REELCAT.CFG when absent
    std::vector<std::string> Dirs;
    int ExitCode;
    const char* Text;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.Label; }

class ReelcatErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(ReelcatErrorTest, StopsWithoutAppending) {
    const ErrorCase& c = GetParam();
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    Lay(dir, c.Dirs, {});
    if (c.Config) WriteFile(dir.File("REELCAT.CFG"), *c.Config);

    RunResult run = RunReelcat(dir.path, {"game.zip"});
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    EXPECT_NE(run.Err.find(std::string("REELCAT: ") + c.Text), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_FALSE(ReadFile(dir.File("LIST.DAT")).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Reelcat, ReelcatErrorTest,
    testing::Values(
        ErrorCase{"MissingConfig", std::nullopt, {}, 53, "File not found"},
        ErrorCase{"EmptyConfig", "", {}, 62, "Input Past End"},
        ErrorCase{"ThreeValues", "LIST.DAT\r\nfiles/\r\nF\r\n", {}, 62, "Input Past End"},
        ErrorCase{"OneValueUnended", "LIST.DAT", {}, 62, "Input Past End"},
        ErrorCase{"ConfigIsDirectory", std::nullopt, {"REELCAT.CFG"}, 75, "Path/File access error"},
        ErrorCase{"ListFileInMissingDirectory", "nodir/LIST.DAT\r\n\r\nF\r\nM\r\n", {}, 76, "Path not found"},
        ErrorCase{"ListFileIsDirectory", "tapes\r\n\r\nF\r\nM\r\n", {"tapes"}, 75, "Path/File access error"},
        ErrorCase{"EmptyListFileName", "\r\n\r\nF\r\nM\r\n", {}, 64, "Bad file name"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.Label); });

TEST(ReelcatErrors, ReadOnlyListFileIsLeftAlone) {
    TempDir dir;
    Lay(dir, {}, {{"REELCAT.CFG", StandardConfig}, {"LIST.DAT", "OLD\r\n"}});
    ASSERT_EQ(chmod(dir.File("LIST.DAT").c_str(), 0444), 0);
    // Root writes any file, so the tool then runs as nobody in a directory it may enter.
    std::optional<uid_t> user;
    if (geteuid() == 0) {
        user = 65534;
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        ASSERT_EQ(chmod(dir.File("REELCAT.CFG").c_str(), 0644), 0);
    }
    RunResult run = RunReelcat(dir.path, {"game.zip"}, user);
    if (user && (run.ExitCode == 126 || run.ExitCode == 127))
        GTEST_SKIP() << "nobody cannot run the tool here";
    EXPECT_EQ(run.ExitCode, 70);
    EXPECT_NE(run.Err.find("REELCAT: Permission denied"), std::string::npos) << run.Err;
    EXPECT_EQ(ReadFile(dir.File("LIST.DAT")), "OLD\r\n");
}

// A full disk (a file-size limit here; the door's tests also fill a small
// tmpfs) stops the append part way: the list file is left as it was.
TEST(ReelcatErrors, FullDiskAppendsNothing) {
    TempDir dir;
    const std::string old = Pad("OLD.ZIP") + "Listed\r\n";
    Lay(dir, {"files"}, {{"REELCAT.CFG", StandardConfig}, {"LIST.DAT", old}});
    for (rlim_t room : {rlim_t{0}, rlim_t{10}}) {
        RunResult run = RunReelcat(dir.path, {"game.zip"}, std::nullopt, old.size() + room);
        EXPECT_EQ(run.ExitCode, 61) << room;
        EXPECT_EQ(run.Err, "REELCAT: Disk full: LIST.DAT\n");
        EXPECT_EQ(ReadFile(dir.File("LIST.DAT")), old) << "torn at " << room;
    }
    // A list file the run would have made is not left behind empty.
    WriteFile(dir.File("REELCAT.CFG"), "NEW.DAT\r\nfiles/\r\nF\r\nM\r\n");
    RunResult run = RunReelcat(dir.path, {"game.zip"}, std::nullopt, 5);
    EXPECT_EQ(run.ExitCode, 61);
    EXPECT_FALSE(ReadFile(dir.File("NEW.DAT")).has_value());
    // With room again the next line is whole and on its own line.
    EXPECT_EQ(RunReelcat(dir.path, {"game.zip"}).ExitCode, 0);
    EXPECT_EQ(ReadFile(dir.File("NEW.DAT")), Pad("GAME.ZIP") + "M\r\n");
}

// ---------------------------------------------------------------------------
// Appending.

TEST(ReelcatAppend, TwoRunsAppendTwoIdenticalLines) {
    TempDir dir;
    Lay(dir, {"files"},
        {{"REELCAT.CFG", StandardConfig}, {"files/GAME.ZIP", "data"}, {"LIST.DAT", "OLD\r\n"}});
    ASSERT_EQ(RunReelcat(dir.path, {"game.zip"}).ExitCode, 0);
    ASSERT_EQ(RunReelcat(dir.path, {"game.zip"}).ExitCode, 0);
    std::string line = Pad("GAME.ZIP") + Found;
    EXPECT_EQ(ReadFile(dir.File("LIST.DAT")), "OLD\r\n" + line + line);
}

// ---------------------------------------------------------------------------
// The door finds a name in a catalogue by the first 13 characters of a line,
// blanks trimmed, compared with the caller's name upper-cased.

bool DoorFindsName(const std::string& catalogue, const std::string& typed) {
    std::string wanted = typed;
    for (char& ch : wanted)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    size_t at = 0;
    while (at < catalogue.size()) {
        size_t end = catalogue.find("\r\n", at);
        if (end == std::string::npos) end = catalogue.size();
        std::string key = catalogue.substr(at, std::min<size_t>(13, end - at));
        size_t first = key.find_first_not_of(' ');
        key = first == std::string::npos ? "" : key.substr(first, key.find_last_not_of(' ') - first + 1);
        if (key == wanted) return true;
        at = end + 2;
    }
    return false;
}

struct LookupCase {
    const char* Label;
    std::vector<std::string> Files;  // under files/
    std::string Argument;
    std::string Typed;
    bool Found;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.Label; }

class ReelcatLookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(ReelcatLookupTest, DoorFindsTheAppendedName) {
    const LookupCase& c = GetParam();
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> files{{"REELCAT.CFG", StandardConfig}};
    for (const std::string& f : c.Files) files.push_back({"files/" + f, "data"});
    Lay(dir, {"files"}, files);
    ASSERT_EQ(RunReelcat(dir.path, {c.Argument}).ExitCode, 0);
    EXPECT_EQ(DoorFindsName(ReadFile(dir.File("LIST.DAT")).value_or(""), c.Typed), c.Found);
}

INSTANTIATE_TEST_SUITE_P(
    Reelcat, ReelcatLookupTest,
    testing::Values(
        LookupCase{"FoundFileTypedLower", {"game.zip"}, "GAME.ZIP", "game.zip", true},
        LookupCase{"FoundFileTypedUpper", {"GAME.ZIP"}, "game.zip", "GAME.ZIP", true},
        LookupCase{"PatternRecordsRealName", {"GAME.ZIP"}, "*.zip", "game.zip", true},
        LookupCase{"MissingFileTypedLower", {}, "old.arj", "old.arj", true},
        LookupCase{"TwelveCharacterName", {"ABCDEFGH.ZIP"}, "abcdefgh.zip", "abcdefgh.zip", true},
        LookupCase{"ThirteenCharacterName", {"ABCDEFGHI.ZIP"}, "abcdefghi.zip", "abcdefghi.zip", true},
        LookupCase{"FourteenCharacterNameCut", {"ABCDEFGHIJ.ZIP"}, "abcdefghij.zip", "abcdefghij.zip", false},
        LookupCase{"OtherNameNotFound", {"GAME.ZIP"}, "game.zip", "game", false},
        LookupCase{"LongNameCutByKeyField",
                   {"ABCDEFGHIJKLMNOP.ZIP"},
                   "abcdefghijklmnop.zip",
                   "abcdefghijklmnop.zip",
                   false}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.Label); });

}  // namespace
