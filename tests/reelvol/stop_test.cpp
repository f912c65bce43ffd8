// The restore worker and its stop signals with a source that keeps it
// waiting: a tape drive stood in for by a pty the test feeds (the worker
// runs in a child process with a drive control that accepts any device).
// SIGTERM while the source delivers finishes the file in hand; SIGTERM
// while the source is silent gives it up; SIGKILL mid-file leaves no file
// and the next run restores it whole.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"
#include "reelvol/names.h"
#include "reelvol/queue.h"
#include "reelvol/restore.h"
#include "reelvol/source.h"
#include "reelvol/tape.h"
#include "tests/support/archives.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"

namespace {

int AnyDrive(int, TapeOp, int) { return 0; }

// A door with volume 3 listed from an archive file but read from source,
// one request for names queued, and a download directory.
struct StopDoor {
    TempDir top;
    std::string door, downloads, tar;
    StopDoor(const std::vector<TestEntry>& entries) {
        door = top.File("door");
        downloads = top.File("downloads");
        tar = top.File("v.tar");
        mkdir(door.c_str(), 0755);
        mkdir(downloads.c_str(), 0755);
        WriteTestArchive(tar, "ustar", "", entries);
    }
    void List(const std::string& source) const {
        Volume v;
        v.number = "3";
        v.source = source;
        v.title = "Stalled";
        v.members = ScanSource(tar);
        std::vector<NameRequest> asks;
        for (const Member& m : v.members) asks.push_back({MemberBaseName(m.path), ""});
        std::vector<std::string> names = AssignNames(asks);
        for (size_t i = 0; i < names.size(); ++i) v.members[i].name = names[i];
        MakeDirs(VolDir(door));
        ReplaceFiles({{TabPath(door, "3"), TabText(v)}});
    }
    void Ask(const std::vector<std::string>& names) const {
        Request r;
        r.args = {"0", "3"};
        r.args.insert(r.args.end(), names.begin(), names.end());
        QueueRequest(door, r);
    }
    // Starts a worker in a child process, its log in the file "log".
    pid_t Worker() const {
        std::string log = top.File("log");
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(fd, STDERR_FILENO);
            TapeControl = AnyDrive;
            RestoreOptions o;
            o.doorDir = door;
            o.downloadDir = downloads;
            _exit(RunRestore(o));
        }
        return pid;
    }
    std::vector<std::string> Queued() const { return DirNames(QueueDir(door)); }
    // Volume 3 read from the tape, the names asked, a worker started and
    // fed the first megabyte of the archive: the pty holds a few
    // kilobytes, so the worker is inside the first member.
    pid_t StalledWorker(Pty& tape, const std::vector<std::string>& names) const {
        if (!tape.Open(true)) return -1;
        List("tape:" + tape.slaveName + "#0");
        Ask(names);
        pid_t pid = Worker();
        if (pid > 0 && !WriteAllTo(tape.master, ReadFileBytes(tar).substr(0, 1 << 20))) return -1;
        return pid;
    }
};

const std::string kBig = TestBytes(3 << 20, 5);

TEST(RestoreStop, SigtermWhileTheSourceDeliversFinishesTheFileInHand) {
    StopDoor d({FileEntry("BIG.BIN", kBig), FileEntry("NEXT.TXT", "next")});
    Pty tape;
    pid_t pid = d.StalledWorker(tape, {"BIG.BIN", "NEXT.TXT"});
    ASSERT_GT(pid, 0);
    std::string bytes = ReadFileBytes(d.tar);
    kill(pid, SIGTERM);
    ASSERT_TRUE(WriteAllTo(tape.master, bytes.substr(1 << 20)));
    int code = -1;
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code));
    EXPECT_EQ(code, ExitKept) << d.top.Read("log");
    EXPECT_TRUE(ReadFileBytes(d.downloads + "/BIG.BIN") == kBig) << d.top.Read("log");
    EXPECT_EQ(DirNames(d.downloads), std::vector<std::string>{"BIG.BIN"}) << "and nothing after it begun";
    EXPECT_EQ(d.Queued().size(), 1u) << "the request waits for its other file";
    EXPECT_NE(d.top.Read("log").find("stopped by a signal"), std::string::npos) << d.top.Read("log");
}

TEST(RestoreStop, SigtermWhileTheSourceIsSilentGivesTheFileUp) {
    StopDoor d({FileEntry("BIG.BIN", kBig)});
    Pty tape;
    pid_t pid = d.StalledWorker(tape, {"BIG.BIN"});
    ASSERT_GT(pid, 0);
    // Nothing more comes: the worker waits in poll, and the signal ends it.
    kill(pid, SIGTERM);
    int code = -1;
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code)) << "the stalled source held the worker";
    std::string log = d.top.Read("log");
    EXPECT_EQ(code, ExitKept) << log;
    EXPECT_EQ(DirNames(d.downloads), std::vector<std::string>{}) << "no file, no temporary file";
    ASSERT_EQ(d.Queued().size(), 1u);
    EXPECT_EQ(ReadFileBytes(QueueDir(d.door) + "/" + d.Queued()[0]).find("kept"), std::string::npos)
        << "a stop is no reason the request is kept";
    EXPECT_NE(log.find("BIG.BIN: failed (tape:" + tape.slaveName +
                       "#0: at member 1 \"BIG.BIN\": stopped by a "
                       "signal while waiting for the source)"),
              std::string::npos)
        << log;
}

TEST(RestoreStop, KilledMidFileLeavesNoFileAndTheNextRunRestoresItWhole) {
    StopDoor d({FileEntry("BIG.BIN", kBig)});
    Pty tape;
    pid_t pid = d.StalledWorker(tape, {"BIG.BIN"});
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    int code = 0;
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code));
    EXPECT_EQ(code, 128 + SIGKILL);
    struct stat st;
    EXPECT_NE(lstat((d.downloads + "/BIG.BIN").c_str(), &st), 0);
    ASSERT_EQ(d.Queued().size(), 1u);

    // The same volume from the archive file: the next worker restores it
    // whole and takes away what the killed one left.
    d.List(d.tar);
    pid = d.Worker();
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code));
    EXPECT_EQ(code, 0) << d.top.Read("log");
    EXPECT_TRUE(ReadFileBytes(d.downloads + "/BIG.BIN") == kBig);
    EXPECT_EQ(DirNames(d.downloads), std::vector<std::string>{"BIG.BIN"})
        << "the half-written file was removed";
    EXPECT_EQ(d.Queued(), std::vector<std::string>{});
}

}  // namespace
