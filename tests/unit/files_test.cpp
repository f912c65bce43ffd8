// Files the DOS way: names without regard to case, existence, the line
// reader's CR / LF rule, atomic replacement, appends, error numbers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "os/files.h"
#include "term/doserror.h"
#include "testenv.h"

namespace {

TEST(PlainFileName, Table) {
    for (const char* ok : {"3", "GAME.ZIP", "a b", "x;y", "$(id)"}) EXPECT_TRUE(PlainFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../3", "a/b", "a\\b", "C:X", "a\x01"})
        EXPECT_FALSE(PlainFileName(bad)) << bad;
}

class Files : public DoorTest {};

TEST_F(Files, ResolveWithoutRegardToCase) {
    TempDir dir{TempDir::Enter};
    mkdir("Sub", 0755);
    dir.Write("Sub/Help.Inf", "x");
    EXPECT_EQ(DosResolve("SUB/HELP.INF"), "Sub/Help.Inf");
    EXPECT_EQ(DosResolve(dir.path + "/sub/help.inf"), dir.path + "/Sub/Help.Inf");
    // A new name keeps its own spelling, inside the directory that is there.
    EXPECT_EQ(DosResolve("SUB/NEW.TXT"), "Sub/NEW.TXT");
    EXPECT_EQ(DosResolve("SUB/NEW/X.TXT"), "Sub/NEW/X.TXT");
    EXPECT_EQ(DosResolve("NODIR/X"), "NODIR/X");
    EXPECT_EQ(DosResolve("sub/"), "Sub/");
    EXPECT_EQ(DosResolve("./sub/../SUB/help.inf"), "./Sub/../Sub/Help.Inf");
    EXPECT_EQ(DosResolve("SUB/HELP.INF/X"), "Sub/Help.Inf/X");  // a file is no directory
    AppendLine("SUB/NEW.LOG", "line\r\n");
    EXPECT_EQ(dir.Read("Sub/NEW.LOG"), "line\r\n");
    ReplaceFile("sub/NEW.SYS", "drop");
    EXPECT_EQ(dir.Read("Sub/NEW.SYS"), "drop");
    dir.Write("HELP.INF", "exact");
    dir.Write("help.inf", "other");
    EXPECT_EQ(DosResolve("HELP.INF"), "HELP.INF");  // an exact match first
}

TEST_F(Files, FileMissing) {
    TempDir dir{TempDir::Enter};
    dir.Write("volume", "x");
    mkdir("DIR", 0755);
    EXPECT_EQ(FileMissing("VOLUME"), 0);
    EXPECT_EQ(FileMissing("DIR"), 0);  // a directory counts as present
    EXPECT_EQ(FileMissing("NOPE"), -1);
    EXPECT_EQ(FileMissing(""), -1);
}

TEST_F(Files, LinesEndAtCrOrLf) {
    TempDir dir{TempDir::Enter};
    dir.Write("t", "one\r\ntwo\rthree\nfour\r\n\r\nlast");
    TextFile f;
    TextOpen(f, "t");
    std::string line;
    std::vector<std::string> got;
    while (TextReadLine(f, line)) got.push_back(line);
    TextClose(f);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three", "four", "", "last"}));
}

TEST_F(Files, EndOfFileMarkStopsWhenAsked) {
    TempDir dir{TempDir::Enter};
    dir.Write("t",
              "a\r\nb\x1a"
              "c\r\nd\r\n");
    TextFile f;
    TextOpen(f, "t");
    std::string line;
    std::vector<std::string> got;
    while (TextReadLine(f, line, true)) got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Files, CrLfSplitAcrossReads) {
    TempDir dir{TempDir::Enter};
    std::string big(65535, 'x');
    dir.Write("t", big + "\r\nnext\r\n");
    TextFile f;
    TextOpen(f, "t");
    std::string line;
    ASSERT_TRUE(TextReadLine(f, line));
    EXPECT_EQ(line.size(), 32767u);  // an overlong line is cut, not grown without limit
    ASSERT_TRUE(TextReadLine(f, line));
    EXPECT_EQ(line, "next");
    EXPECT_FALSE(TextReadLine(f, line));
}

// A line's head read in place agrees with the first columns of the line
// TextReadLine builds, for every line form: CR LF, LF, CR, blank lines,
// short and long lines, lines and CR LF pairs split across reads, and a
// last line without its end.
TEST_F(Files, LineHeadsAgreeWithWholeLines) {
    TempDir dir(TempDir::Enter);
    std::mt19937 rng(14);
    const char* ends[] = {"\r\n", "\n", "\r", "\n\r"};
    for (int round = 0; round < 6; ++round) {
        std::string text;
        while (text.size() < 300000) {
            size_t len = rng() % 8 == 0 ? rng() % 70000 : rng() % 20;
            for (size_t i = 0; i < len; ++i)
                text += static_cast<char>(rng() % 4 == 0 ? ' ' : 'A' + rng() % 26);
            text += ends[rng() % 4];
        }
        if (round % 2 == 1) text += "LASTLINE WITHOUT END";
        dir.Write("CAT", text);
        std::vector<std::string> whole, heads;
        TextFile a, b;
        TextOpen(a, "CAT");
        for (std::string line; TextReadLine(a, line);) whole.push_back(line.substr(0, 13));
        TextOpen(b, "CAT");
        for (std::string_view head; TextNextHead(b, 13, head);) heads.emplace_back(head);
        TextClose(a);
        TextClose(b);
        ASSERT_EQ(heads.size(), whole.size()) << "round " << round;
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ(heads[i], whole[i]) << "round " << round << " line " << i;
    }
}

TEST_F(Files, OpenFailuresCarryTheirNumbers) {
    TempDir dir{TempDir::Enter};
    mkdir("D", 0755);
    TextFile f;
    auto number = [&](const std::string& name) {
        try {
            TextOpen(f, name);
        } catch (const DoorError& e) {
            return static_cast<int>(e.number);
        }
        return 0;
    };
    EXPECT_EQ(number("MISSING"), 53);
    EXPECT_EQ(number("D/MISSING"), 53);
    EXPECT_EQ(number("NODIR/X"), 76);  // the directory is not there: "Path not found"
    EXPECT_EQ(number("D"), 75);
    EXPECT_EQ(number(""), 64);
    ASSERT_EQ(symlink("LOOP", "LOOP"), 0);
    EXPECT_EQ(number("LOOP"), 76);  // a loop of links leads nowhere: "Path not found"
    auto raised = [](auto&& write) {
        try {
            write();
        } catch (const DoorError& e) {
            return static_cast<int>(e.number);
        }
        return 0;
    };
    EXPECT_EQ(raised([] { AppendLine("NODIR/LINTEL.ERR", "x\r\n"); }), 76);
    EXPECT_EQ(raised([] { ReplaceFile("NODIR/DOOR.SYS", "x"); }), 76);
    EXPECT_EQ(raised([] { ReadWholeFile("NODIR/PCBOARD.SYS"); }), 76);
    EXPECT_EQ(raised([] { ReadWholeFile("MISSING"); }), 53);
}

TEST_F(Files, ReplaceKeepsPermissionsAndLeavesNoTemporary) {
    TempDir dir{TempDir::Enter};
    dir.Write("DOOR.SYS", "old");
    chmod("DOOR.SYS", 0600);
    ReplaceFile("door.sys", "new contents");
    EXPECT_EQ(dir.Read("DOOR.SYS"), "new contents");
    struct stat st;
    stat("DOOR.SYS", &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(Files, ReplaceFailureLeavesOldFileWhole) {
    TempDir dir{TempDir::Enter};
    dir.Write("CHAIN.TXT", "original");
    // A file-size limit makes the write fail part way, as a full disk would.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &small);
    int number = 0;
    try {
        ReplaceFile("CHAIN.TXT", std::string(100, 'x'));
    } catch (const DoorError& e) {
        number = e.number;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(number, 61);
    EXPECT_EQ(dir.Read("CHAIN.TXT"), "original");
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(Files, AppendAndWriteInPlace) {
    TempDir dir{TempDir::Enter};
    AppendLine("log.inf", "one\r\n");
    AppendLine("LOG.INF", "two\r\n");
    EXPECT_EQ(dir.Read("log.inf"), "one\r\ntwo\r\n");
    dir.Write("rec", "abcdefgh");
    WriteInPlace("REC", 2, "XY");
    EXPECT_EQ(dir.Read("rec"), "abXYefgh");
    EXPECT_THROW(WriteInPlace("none", 0, "x"), DoorError);
}

// A file-size limit stands in for a full disk: the write stops part way.
struct SizeLimit {
    struct rlimit old;
    explicit SizeLimit(rlim_t bytes) {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~SizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

int AppendFailure(const std::string& name, const std::string& line, rlim_t limit) {
    SizeLimit l(limit);
    try {
        AppendLine(name, line);
    } catch (const DoorError& e) {
        return e.number;
    }
    return 0;
}

TEST_F(Files, AppendIsWholeOrAbsent) {
    TempDir dir{TempDir::Enter};
    const std::string first = "JOHN DOE Restored GAME.ZIP  vol# 3 on 12-20-1994 10:00:00\r\n";
    const std::string second = "EVE TESTER Restored DOCS.TXT  vol# 3 on 12-20-1994 10:05:00\r\n";
    AppendLine("log.inf", first);
    // Room for part of the next line only: nothing of it stays.
    EXPECT_EQ(AppendFailure("log.inf", second, first.size() + 16), 61);
    EXPECT_EQ(dir.Read("log.inf"), first);
    // No room at all: the same.
    EXPECT_EQ(AppendFailure("log.inf", second, first.size()), 61);
    EXPECT_EQ(dir.Read("log.inf"), first);
    // With room again the next line starts on a line of its own.
    AppendLine("LOG.INF", second);
    EXPECT_EQ(dir.Read("log.inf"), first + second);
}

TEST_F(Files, FailedFirstAppendLeavesNoFile) {
    TempDir dir{TempDir::Enter};
    for (rlim_t limit : {rlim_t{0}, rlim_t{10}}) {
        EXPECT_EQ(AppendFailure("LINTEL.ERR", "Lintel: ERROR #  61  in Line 142\r\n", limit), 61) << limit;
        struct stat st;
        EXPECT_NE(stat("LINTEL.ERR", &st), 0) << "an empty or torn file was left at limit " << limit;
    }
    // An empty file that was there before stays, empty.
    dir.Write("log.inf", "");
    EXPECT_EQ(AppendFailure("log.inf", "line\r\n", 2), 61);
    struct stat st;
    ASSERT_EQ(stat("log.inf", &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

// Files the door reads are regular files of a size a BBS writes: a FIFO
// with no writer, a device, a directory or a file past the bound is refused
// at once, the reason naming the file, whether read whole or line by line.
TEST_F(Files, OnlyRegularFilesWithinTheBoundAreRead) {
    TempDir dir{TempDir::Enter};
    ASSERT_EQ(mkfifo("FIFO", 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", "ZERO"), 0);
    mkdir("DIR", 0755);
    dir.Write("BIG", std::string(2 << 20, 'x'));
    dir.Write("SMALL", "a\r\n");
    struct Case {
        const char* name;
        const char* why;  // "" when it is read
    } cases[] = {
        {"fifo", "FIFO is a FIFO, not a regular file"},
        {"zero", "ZERO is a character device, not a regular file"},
        {"dir", "DIR is a directory, not a regular file"},
        {"big", "BIG is 2097152 bytes, larger than the 1 MiB the door reads"},
        {"small", ""},
    };
    for (const Case& c : cases) {
        for (bool whole : {true, false}) {
            std::string why = "read";
            try {
                if (whole) {
                    ReadWholeFile(c.name, kLargestHostFile);
                } else {
                    TextFile f;
                    TextOpen(f, c.name, kLargestHostFile);
                }
            } catch (const DoorError& e) {
                EXPECT_EQ(e.number, 75) << c.name;
                why = e.why;
            }
            EXPECT_EQ(why, *c.why ? c.why : "read") << c.name << (whole ? " whole" : " by line");
        }
    }
    // Without a bound (the catalogues, a PCBoard user file) any size is read.
    EXPECT_EQ(ReadWholeFile("BIG").size(), size_t{2} << 20);
}

// A drop file the BBS removed while the door ran stays removed: nothing
// appears under its name or any other.  A file whose directory is gone
// is a failure, as before.
TEST_F(Files, ReplaceOnlyIfPresentLeavesARemovedFileAway) {
    TempDir dir{TempDir::Enter};
    EXPECT_TRUE(FileRemoved("door32.sys"));
    EXPECT_EQ(ReplaceFile("door32.sys", "x", true), Replaced::Gone);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    dir.Write("door32.sys", "old");
    EXPECT_FALSE(FileRemoved("DOOR32.SYS"));
    EXPECT_EQ(ReplaceFile("door32.sys", "new", true), Replaced::Atomically);
    EXPECT_EQ(dir.Read("door32.sys"), "new");
    EXPECT_FALSE(FileRemoved("NODIR/DOOR.SYS"));
    EXPECT_THROW(ReplaceFile("NODIR/DOOR.SYS", "x", true), DoorError);
}

TEST_F(Files, CloseAllClosesWhatIsOpen) {
    TempDir dir{TempDir::Enter};
    dir.Write("cfg", "a\r\n");
    TextFile f;
    TextOpen(f, "cfg");
    CloseAllTextFiles();
    EXPECT_FALSE(TextIsOpen(f));
}

}  // namespace
