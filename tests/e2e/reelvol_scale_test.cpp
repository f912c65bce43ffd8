// End-to-end tests of reelvol at archive scale and against races: aliases
// 8.3 and unique across every volume (10^4 names of one prefix, clashing
// long names on two volumes, a clash already in the catalogue), colour-code
// names aliased, the same 8.3 name from two volumes in the one download
// directory, a worker killed with SIGKILL at each step of a multi-file
// restore, a full disk in the middle of a request, and the staged files
// swapped for links while the worker runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/voldoor.h"
#include "tests/support/archives.h"

namespace {

// An 8.3 name: one to eight characters, optionally a dot and one to three.
bool Is83(const std::string& n) {
    size_t dot = n.find('.');
    size_t stem = dot == std::string::npos ? n.size() : dot;
    size_t ext = dot == std::string::npos ? 0 : n.size() - dot - 1;
    return stem >= 1 && stem <= 8 && ext <= 3 && (dot == std::string::npos || ext >= 1) &&
           n.find('.', stem + 1) == std::string::npos;
}

std::string DoneFile(const VolDoor& d, size_t i) {
    std::vector<std::string> done = d.Done();
    return i < done.size() ? ReadFileBytes(d.door + "/REELVOL/done/" + done[i]) : "";
}

TEST(ReelvolScale, TenThousandNamesOfOnePrefixGiveUnique83Aliases) {
    VolDoor d;
    std::vector<TestEntry> entries;
    const int n = 12000;
    for (int i = 0; i < n; ++i)
        entries.push_back(FileEntry("docs/member file " + std::to_string(100000 + i) + ".txt",
                                    "member " + std::to_string(i)));
    WriteTestArchive(d.top.File("many.tar"), "ustar", "", entries);
    Ran add = d.Add("2", d.top.File("many.tar"));
    ASSERT_EQ(add.code, 0) << add.err;
    std::vector<std::string> keys = Keys(d.Read("door/2"));
    ASSERT_EQ(keys.size(), static_cast<size_t>(n));
    std::set<std::string> unique(keys.begin(), keys.end());
    EXPECT_EQ(unique.size(), keys.size());
    for (const std::string& k : keys) ASSERT_TRUE(Is83(k)) << k;
    EXPECT_EQ(keys[0], "MEMBER~1.TXT");
    EXPECT_EQ(keys[n - 1], "ME~12000.TXT");
    Ran list = Vol({"list", d.door});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_TRUE(Has(list.out, "12000 files")) << list.out;
    // By volume and through REELINDX.DAT, the last of them.
    ASSERT_EQ(d.Queue({"0", "2", "ME~12000.TXT"}).code, 0);
    ASSERT_EQ(d.Queue({"0", "me~11999.txt"}).code, 0);
    Ran r = d.Restore();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(d.downloads + "/ME~12000.TXT"), "member 11999");
    EXPECT_EQ(ReadFileBytes(d.downloads + "/ME~11999.TXT"), "member 11998");
}

TEST(ReelvolScale, AliasesUniqueAcrossVolumesAndAnOldClashResolved) {
    VolDoor d;
    WriteTestArchive(d.top.File("a.tar"), "ustar", "",
                     {FileEntry("COPYRIGHT", "a's"), FileEntry("Commander Keen.zip", "keen a"),
                      FileEntry("README.TXT", "readme a")});
    WriteTestArchive(d.top.File("b.tar"), "ustar", "",
                     {FileEntry("COPYRIGHT", "b's"), FileEntry("Commander Keen.zip", "keen b"),
                      FileEntry("README.TXT", "readme b")});
    ASSERT_EQ(d.Add("2", d.top.File("a.tar")).code, 0);
    ASSERT_EQ(d.Add("3", d.top.File("b.tar")).code, 0);
    std::string index = d.Read("door/REELINDX.DAT");
    EXPECT_TRUE(Has(index, "COPYRI~1           vol 2 ")) << index;
    EXPECT_TRUE(Has(index, "COPYRI~2           vol 3 ")) << index;
    EXPECT_TRUE(Has(index, "COMMAN~2.ZIP       vol 3 ")) << index;
    // Every alias stands once in the index; plain names may repeat.
    std::vector<std::string> keys = Keys(index);
    std::multiset<std::string> all(keys.begin(), keys.end());
    for (const std::string& k : all)
        if (k.find('~') != std::string::npos) {
            EXPECT_EQ(all.count(k), 1u) << k;
        }
    EXPECT_EQ(all.count("README.TXT"), 2u);

    // Rebuilding either keeps every alias.
    ASSERT_EQ(d.Add("2", d.top.File("a.tar")).code, 0);
    ASSERT_EQ(d.Add("3", d.top.File("b.tar")).code, 0);
    EXPECT_EQ(d.Read("door/REELINDX.DAT"), index);

    // A catalogue of before, where both volumes hold COPYRI~1: the first
    // volume keeps it, a rebuild of the other gives its member the lowest
    // alias free on every volume, and says so.
    std::string tab = d.Read("door/REELVOL/3.TAB");
    size_t at = tab.find("COPYRI~2\t");
    ASSERT_NE(at, std::string::npos) << tab;
    tab.replace(at, 8, "COPYRI~1");
    d.top.Write("door/REELVOL/3.TAB", tab);
    std::string listing = d.Read("door/3");
    listing.replace(listing.find("COPYRI~2"), 8, "COPYRI~1");
    d.top.Write("door/3", listing);
    Ran r = d.Add("3", d.top.File("b.tar"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "COPYRI~1 is an alias on an earlier volume too; \"COPYRIGHT\" is now COPYRI~2"))
        << r.err;
    EXPECT_TRUE(Has(d.Read("door/3"), "COPYRI~2 ")) << d.Read("door/3");
    EXPECT_TRUE(Has(d.Read("door/2"), "COPYRI~1 ")) << d.Read("door/2");
}

TEST(ReelvolScale, ColourCodeNamesAreAliased) {
    VolDoor d;
    WriteTestArchive(
        d.top.File("c.tar"), "ustar", "",
        {FileEntry("{4RED.TXT", "red"), FileEntry("A^B.TXT", "caret"), FileEntry("I~D.TXT", "tilde"),
         FileEntry("AT@.TXT", "at"), FileEntry("PLAIN.TXT", "plain")});
    ASSERT_EQ(d.Add("2", d.top.File("c.tar")).code, 0);
    std::vector<std::string> keys = Keys(d.Read("door/2"));
    EXPECT_EQ(keys,
              (std::vector<std::string>{"_4RED~1.TXT", "A_B~1.TXT", "I_D~1.TXT", "AT_~1.TXT", "PLAIN.TXT"}));
    for (const std::string& line : TextLines(d.Read("door/2")))
        EXPECT_EQ(line.find_first_of("@^|`{}"), std::string::npos) << line;
    ASSERT_EQ(d.Queue({"0", "2", "_4RED~1.TXT", "I_D~1.TXT"}).code, 0);
    ASSERT_EQ(d.Restore().code, 0);
    EXPECT_EQ(ReadFileBytes(d.downloads + "/_4RED~1.TXT"), "red");
    EXPECT_EQ(ReadFileBytes(d.downloads + "/I_D~1.TXT"), "tilde");
}

// Two README.TXT of two volumes meet in the one download directory: the
// one reelvol put there and nobody changed is replaced for a newer request
// (a reader of the old one keeps reading it); one it did not put there, or
// that was changed since, is never overwritten, and the result says so.
TEST(ReelvolScale, SameNameFromTwoVolumes) {
    VolDoor d;
    WriteTestArchive(d.top.File("a.tar"), "ustar", "", {FileEntry("README.TXT", "readme of volume 2")});
    WriteTestArchive(d.top.File("b.tar"), "ustar", "",
                     {FileEntry("README.TXT", "README OF VOLUME 3, longer")});
    ASSERT_EQ(d.Add("2", d.top.File("a.tar")).code, 0);
    ASSERT_EQ(d.Add("3", d.top.File("b.tar")).code, 0);
    ASSERT_EQ(d.Queue({"0", "2", "README.TXT"}).code, 0);
    ASSERT_EQ(d.Restore().code, 0);
    EXPECT_EQ(ReadFileBytes(d.downloads + "/README.TXT"), "readme of volume 2");
    std::string placed = d.Read("door/REELVOL/placed.log");
    EXPECT_TRUE(Has(placed, "placed\t")) << placed;
    EXPECT_TRUE(Has(placed, "\t" + d.downloads + "\tREADME.TXT\t")) << placed;

    int reader = open((d.downloads + "/README.TXT").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(d.Queue({"0", "3", "README.TXT"}).code, 0);
    Ran r = d.Restore();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(d.downloads + "/README.TXT"), "README OF VOLUME 3, longer");
    EXPECT_TRUE(Has(DoneFile(d, 1),
                    "file restored\tREADME.TXT\t26 bytes from volume 3, in place of the "
                    "README.TXT restored earlier\n"))
        << DoneFile(d, 1);
    char buf[64] = {};
    EXPECT_EQ(pread(reader, buf, sizeof buf, 0), 18);
    EXPECT_EQ(std::string(buf), "readme of volume 2") << "the caller downloading it reads on";
    close(reader);
    EXPECT_EQ(DirNames(d.downloads), std::vector<std::string>{"README.TXT"});

    // Changed since (touched by the sysop): left alone.
    d.top.Write("downloads/README.TXT", "README OF VOLUME 3, edited");
    ASSERT_EQ(d.Queue({"0", "2", "README.TXT"}).code, 0);
    EXPECT_EQ(d.Restore().code, 0);
    EXPECT_EQ(ReadFileBytes(d.downloads + "/README.TXT"), "README OF VOLUME 3, edited");
    EXPECT_TRUE(Has(DoneFile(d, 2),
                    "file not overwritten\tREADME.TXT\ta different README.TXT is already in the download "
                    "directory (changed since reelvol restored it)\n"))
        << DoneFile(d, 2);
    // Never placed by reelvol: left alone.
    d.top.Write("downloads/readme.txt", "the sysop's own");
    unlink((d.downloads + "/README.TXT").c_str());
    ASSERT_EQ(d.Queue({"0", "3", "README.TXT"}).code, 0);
    Ran last = d.Restore();
    EXPECT_EQ(last.code, 0);
    EXPECT_EQ(ReadFileBytes(d.downloads + "/readme.txt"), "the sysop's own");
    EXPECT_EQ(DirNames(d.downloads), std::vector<std::string>{"readme.txt"});
    EXPECT_TRUE(Has(DoneFile(d, 3),
                    "file not overwritten\tREADME.TXT\ta different readme.txt is already in the download "
                    "directory (not restored by reelvol)\n"))
        << DoneFile(d, 3);
    EXPECT_TRUE(Has(last.err, "not overwritten")) << "the sysop sees it: " << last.err;
}

std::vector<TestEntry> SixFiles() {
    std::vector<TestEntry> e;
    for (int i = 1; i <= 6; ++i)
        e.push_back(FileEntry("FILE" + std::to_string(i) + ".BIN", TestBytes(20000 * i, i)));
    return e;
}

// Every file under a real name in the download directory is a whole
// member; nothing else (no link, no partial file) is there.
void ExpectOnlyWholeFiles(const VolDoor& d, const std::vector<TestEntry>& members) {
    for (const std::string& n : DirNames(d.downloads)) {
        struct stat st;
        ASSERT_EQ(lstat((d.downloads + "/" + n).c_str(), &st), 0);
        if (n.rfind(".reelvol-", 0) == 0 && S_ISDIR(st.st_mode)) continue;  // the dead worker's staging
        ASSERT_TRUE(S_ISREG(st.st_mode)) << n;
        bool whole = false;
        for (const TestEntry& m : members)
            whole = whole || (m.path == n && ReadFileBytes(d.downloads + "/" + n) == m.data);
        EXPECT_TRUE(whole) << n << " is not a whole member";
    }
}

struct KillCase {
    const char* name;
    const char* syscall;  // killed on entering its when-th call
    int when;
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class ReelvolKilled : public testing::TestWithParam<KillCase> {};

// The worker is killed (strace injects SIGKILL on entering the system
// call) after some files are written, after the sync, after some of the
// links into place and before the done record: no partial file is ever
// under a real name, the request stays queued, and the next run finishes it.
TEST_P(ReelvolKilled, NoPartialFileAndTheRequestStaysQueued) {
    if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    const KillCase& c = GetParam();
    VolDoor d;
    std::vector<TestEntry> members = SixFiles();
    WriteTestArchive(d.top.File("v.tar"), "ustar", "", members);
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    ASSERT_EQ(d.Queue({"0", "3", "*.*"}).code, 0);
    std::string inject = std::string("inject=") + c.syscall + ":signal=KILL:when=" + std::to_string(c.when);
    std::string out, err;
    int code = RunCaptured({"/usr/bin/strace", "-o", "/dev/null", "-e", std::string("trace=") + c.syscall,
                            "-e", inject, REELVOL_BIN, "restore", d.door, "--to", d.downloads},
                           out, err);
    EXPECT_EQ(code, 128 + SIGKILL) << err;
    ExpectOnlyWholeFiles(d, members);
    EXPECT_EQ(d.Queued().size(), 1u);
    for (const std::string& n : d.Done()) EXPECT_EQ(n[0], '.') << "a done record: " << n;

    Ran again = d.Restore();
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(d.Queued().size(), 0u);
    ASSERT_EQ(d.Done().size(), 1u) << "the done record, and no temporary file the dead worker left";
    EXPECT_NE(d.Done()[0][0], '.');
    std::vector<std::string> names = DirNames(d.downloads);
    EXPECT_EQ(names, (std::vector<std::string>{"FILE1.BIN", "FILE2.BIN", "FILE3.BIN", "FILE4.BIN",
                                               "FILE5.BIN", "FILE6.BIN"}))
        << "every file, and the dead worker's staging directory taken away";
    ExpectOnlyWholeFiles(d, members);
}

INSTANTIATE_TEST_SUITE_P(EachStep, ReelvolKilled,
                         testing::Values(KillCase{"AfterTwoFilesWritten", "utimensat", 3},
                                         KillCase{"AfterAllWrittenBeforeTheSync", "syncfs", 1},
                                         KillCase{"AfterTheSync", "linkat", 1},
                                         KillCase{"AfterThreeLinks", "linkat", 4},
                                         KillCase{"AfterTheLinksBeforeTheDoneRecord", "renameat", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

bool CanMountSmallDisk() {
    TempDir probe;
    std::string cmd =
        "unshare -m sh -c 'mount -t tmpfs -o size=64k reeltest \"$1\"' sh " + probe.path + " >/dev/null 2>&1";
    return geteuid() == 0 && std::system(cmd.c_str()) == 0;
}

// The download directory is a 96 KiB tmpfs: the first file fits, the
// second does not.  The first is put in place, the request stays queued
// with the reason, and no partial file or staging directory is left.
TEST(ReelvolDiskFull, MidRequestKeepsTheRequestQueuedWithItsReason) {
    if (!CanMountSmallDisk()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and unshare -m)";
    VolDoor d;
    WriteTestArchive(
        d.top.File("v.tar"), "ustar", "",
        {FileEntry("FIRST.BIN", TestBytes(40000, 1)), FileEntry("SECOND.BIN", TestBytes(80000, 2))});
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    ASSERT_EQ(d.Queue({"0", "3", "FIRST.BIN", "SECOND.BIN"}).code, 0);
    const char script[] =
        "dl=$1 out=$2; shift 2\n"
        "mount -t tmpfs -o size=96k,mode=0755 reeltest \"$dl\" || exit 90\n"
        "\"$@\"; rc=$?\n"
        "ls -a \"$dl\" > \"$out/names\"; cp -a \"$dl\"/. \"$out\"/ 2>/dev/null\n"
        "exit $rc\n";
    std::string out, err;
    TempDir after;
    int code = RunCaptured({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh", d.downloads, after.path,
                            REELVOL_BIN, "restore", d.door, "--to", d.downloads},
                           out, err);
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(after.Read("names"), ".\n..\nFIRST.BIN\n") << "no partial file, no staging directory";
    EXPECT_EQ(after.Read("FIRST.BIN"), TestBytes(40000, 1));
    ASSERT_EQ(d.Queued().size(), 1u);
    std::string kept = ReadFileBytes(d.door + "/REELVOL/queue/" + d.Queued()[0]);
    EXPECT_TRUE(Has(kept, "kept ") && Has(kept, "SECOND.BIN: disk full")) << kept;
    EXPECT_TRUE(Has(err, "SECOND.BIN: failed (disk full")) << err;
}

// While the worker runs, a racing thread puts a symbolic link (to a file
// outside) or a FIFO in place of every entry of the staging directory and
// plants links at the older temporary names: only the worker's own files
// ever appear under a real name, and the outside file is never written.
TEST(ReelvolRace, StagedFilesSwappedForLinksAreNeverPublished) {
    VolDoor d;
    std::vector<TestEntry> members;
    for (int i = 0; i < 40; ++i)
        members.push_back(FileEntry("F" + std::to_string(i) + ".BIN", TestBytes(30000, i)));
    WriteTestArchive(d.top.File("v.tar"), "ustar", "", members);
    WriteTestArchive(d.top.File("w.tar"), "ustar", "", {FileEntry("F0.BIN", "the newer F0")});
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    ASSERT_EQ(d.Add("4", d.top.File("w.tar")).code, 0);
    TempDir outside;
    outside.Write("victim", "outside");
    for (const TestEntry& m : members)
        symlink(outside.File("victim").c_str(), (d.downloads + "/.reelvol-" + m.path + ".1.part").c_str());

    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread racer([&] {
        unsigned k = 0;
        while (!stop) {
            for (const std::string& s : DirNames(d.downloads)) {
                std::string dir = d.downloads + "/" + s;
                struct stat st;
                if (s.rfind(".reelvol-", 0) != 0 || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                    continue;
                for (const std::string& e : DirNames(dir)) {
                    std::string tmp = dir + "/.swap" + std::to_string(k++);
                    if ((k & 1) ? symlink(outside.File("victim").c_str(), tmp.c_str()) != 0
                                : mkfifo(tmp.c_str(), 0644) != 0)
                        continue;
                    if (rename(tmp.c_str(), (dir + "/" + e).c_str()) == 0) ++swaps;
                    unlink(tmp.c_str());
                }
            }
        }
    });
    for (int round = 0; round < 5; ++round) {
        for (const std::string& n : DirNames(d.downloads))
            if (n.rfind(".reelvol-", 0) != 0) unlink((d.downloads + "/" + n).c_str());
        ASSERT_EQ(d.Queue({"0", "3", "*.*"}).code, 0);
        ASSERT_EQ(d.Queue({"0", "4", "F0.BIN"}).code, 0);
        Ran r = d.Restore();
        EXPECT_TRUE(r.code == 0 || r.code == 1) << r.err;
    }
    stop = true;
    racer.join();
    EXPECT_EQ(outside.Read("victim"), "outside");
    for (const std::string& n : DirNames(d.downloads)) {
        struct stat st;
        ASSERT_EQ(lstat((d.downloads + "/" + n).c_str(), &st), 0);
        if (n.rfind(".reelvol-", 0) == 0) continue;
        ASSERT_TRUE(S_ISREG(st.st_mode)) << n;
        std::string bytes = ReadFileBytes(d.downloads + "/" + n);
        bool own = bytes == "the newer F0";
        for (const TestEntry& m : members) own = own || (m.path == n && m.data == bytes);
        EXPECT_TRUE(own) << n;
    }
    std::string all = d.DoneText();
    EXPECT_TRUE(Has(all, "file restored\tF39.BIN\t")) << all;
}

}  // namespace
