// End-to-end on a full disk: the door and REELCAT run in a door directory on
// a 64 KiB tmpfs, mounted in a mount namespace of their own (so nothing
// outside sees it and it goes with the run), filled up before they start.
// A line that only partly fits is cut off again (log.inf and the list file
// as they were), a drop file that cannot be written back stays as the BBS
// wrote it, the exit codes say what happened, and the one-line report is on
// standard error.  Skipped where no tmpfs can be mounted (not root, no
// unshare).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "doordir.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

// Mounts the small tmpfs on $1, copies the directory $2 into it, fills it,
// runs the rest of the arguments there and copies what they left into $3
// (without the filler).  Its exit code is the program's.
const char kSmallDisk[] =
    "mnt=$1 src=$2 out=$3; shift 3\n"
    "mount -t tmpfs -o size=64k,mode=0755 reeltest \"$mnt\" || exit 90\n"
    "cp -a \"$src\"/. \"$mnt\"/ && cd \"$mnt\" || exit 91\n"
    "cat /dev/zero > fill 2>/dev/null\n"
    "\"$@\"\n"
    "rc=$?\n"
    "rm -f fill\n"
    "cp -a . \"$out\"/ || exit 92\n"
    "exit $rc\n";

bool CanMountSmallDisk() {
    static int can = -1;
    if (can < 0) {
        TempDir probe;
        std::string cmd = "unshare -m sh -c 'mount -t tmpfs -o size=64k reeltest \"$1\"' sh " + probe.path +
                          " >/dev/null 2>&1";
        can = geteuid() == 0 && std::system(cmd.c_str()) == 0 ? 1 : 0;
    }
    return can == 1;
}

// A file that fills its last tmpfs page up to 16 bytes, so that the next
// line appended to it gets 16 bytes through before the disk is full.
std::string NearlyAPage(const std::string& line) {
    std::string bytes;
    while (bytes.size() + line.size() <= 4096 - 16) bytes += line;
    bytes.append(4096 - 16 - bytes.size(), '-');
    return bytes;
}

struct SmallDisk {
    TempDir src, work;
    std::string mnt, out, errFile;
    pid_t pid = -1;
    int exitCode = -1;

    SmallDisk() {
        mnt = work.File("mnt");
        out = work.File("after");
        errFile = work.File("stderr.txt");
        mkdir(mnt.c_str(), 0755);
        mkdir(out.c_str(), 0755);
    }
    ~SmallDisk() {
        if (pid > 0) KillChild(pid);
    }
    // Starts the program (its path and arguments) in the full directory.
    void Start(const std::vector<std::string>& program) {
        Spawn s;
        s.argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", kSmallDisk, "sh", mnt, src.path, out};
        for (const std::string& a : program) s.argv.push_back(a);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        s.err = err;
        pid = ::Start(s);
        close(err);
        ASSERT_GT(pid, 0);
    }
    int End(int ms) {
        bool ended = WaitEnd(pid, ms, exitCode);
        if (!ended) {
            KillChild(pid);
            exitCode = -1;
        }
        pid = -1;
        return exitCode;
    }
    std::string After(const std::string& name) const { return ReadFileBytes(out + "/" + name); }
    bool LeftBehind(const std::string& name) const {
        struct stat st;
        return stat((out + "/" + name).c_str(), &st) == 0;
    }
    std::string Err() const { return ReadFileBytes(errFile); }
};

// The door's caller confirms a one-name request from volume 3.
void Request(Pty& pty) {
    CallerEnd caller;
    caller.line = pty.master;
    caller.At(kProbe, kProbeAnswer);
    caller.Wait("Enter your selection ");
    RequestAndConfirm(caller, "3\r", {"game.zip\r"});
}

struct DoorCase {
    const char* name;
    const char* log;       // configuration line 5
    int exitCode;          // as README documents it
    const char* reported;  // the line on standard error (its start)
    bool batchRuns;
};

void PrintTo(const DoorCase& c, std::ostream* os) { *os << c.name; }

class DiskFullDoor : public testing::TestWithParam<DoorCase> {};

// With logging on the request line does not fit: log.inf keeps exactly
// what it held, REELREQ.BAT does not run, no 254.  With logging off the
// batch runs and the write-back fails: 252, the drop file as the BBS wrote
// it.  Either way LINTEL.ERR has no room and is not left empty: standard
// error carries the report.
TEST_P(DiskFullDoor, NothingTornNothingHidden) {
    if (!CanMountSmallDisk()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and unshare -m)";
    const DoorCase& c = GetParam();
    SmallDisk disk;
    Settings settings;
    settings.log = c.log;
    WriteDoorFiles(settings,
                   [&](const std::string& name, const std::string& bytes) { disk.src.Write(name, bytes); });
    // The batch needs no room: an empty file says it ran.
    disk.src.Write("REELREQ.BAT", "#!/bin/sh\ntouch ran\n");
    chmod(disk.src.File("REELREQ.BAT").c_str(), 0755);
    const std::string log = NearlyAPage("EVE TESTER Restored DOCS.TXT  vol# 3 on 12-20-1994 10:00:00\r\n");
    disk.src.Write("log.inf", log);
    const std::string doorSys = disk.src.Read("DOOR.SYS");

    Pty pty;
    ASSERT_TRUE(pty.Open(true));
    disk.Start({REELHOUS_BIN, "--headless", "--com", "1=" + pty.slaveName, "REEL.CFG"});
    Request(pty);
    // The error report's banner and text take their 7 seconds.
    EXPECT_EQ(disk.End(kPatienceMs), c.exitCode) << disk.Err();
    // One line: the error, and what it meant for the call.
    std::string err = disk.Err();
    EXPECT_EQ(err.rfind(std::string("reelhous: ") + c.reported, 0), 0u) << err;
    EXPECT_EQ(Count(err, "\n"), 1u) << err;
    EXPECT_EQ(err.find("secretpw"), std::string::npos) << "the caller's password";
    if (c.batchRuns) {
        EXPECT_NE(err.find("): DOOR.SYS was not written back\n"), std::string::npos) << err;
    }
    EXPECT_EQ(disk.After("log.inf"), log) << "log.inf changed";
    EXPECT_EQ(disk.After("DOOR.SYS"), doorSys) << "the drop file is the BBS's, whole";
    EXPECT_FALSE(disk.LeftBehind("LINTEL.ERR")) << "an empty or torn LINTEL.ERR";
    EXPECT_EQ(disk.LeftBehind("ran"), c.batchRuns);
    for (const auto& entry : std::filesystem::directory_iterator(disk.out))
        EXPECT_NE(entry.path().filename().string().rfind(".DOOR.SYS.", 0), 0u)
            << "a temporary file left behind";
}

INSTANTIATE_TEST_SUITE_P(
    DiskFull, DiskFullDoor,
    testing::Values(
        DoorCase{"LogLineDoesNotFit", "Y", 0,
                 "Disk full (error 61 in line 142): the request was not logged and REELREQ.BAT not run",
                 false},
        DoorCase{"DropFileCannotBeWrittenBack", "N", 252, "Disk full (error 61 in line ", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiskFullReelcat, ListFileUnchanged) {
    if (!CanMountSmallDisk()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and unshare -m)";
    SmallDisk disk;
    disk.src.Write("REELCAT.CFG", "LIST.DAT\r\nfiles/\r\nOn tape 3\r\nNot on tape\r\n");
    const std::string list = NearlyAPage("OLD.ZIP            On tape 3\r\n");
    disk.src.Write("LIST.DAT", list);
    disk.Start({REELCAT_BIN, "game.zip"});
    EXPECT_EQ(disk.End(kPatienceMs), 61);
    EXPECT_EQ(disk.Err(), "REELCAT: Disk full: LIST.DAT\n");
    EXPECT_EQ(disk.After("LIST.DAT"), list);
}

}  // namespace
