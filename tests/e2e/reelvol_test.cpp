// End-to-end tests of the built reelvol: volumes added from archives built
// at test time (listing, aliases kept across rebuilds, VOLUME lines kept,
// REELINDX.DAT rebuilt, remove, a corrupt archive changing nothing),
// hostile archives restored into a download directory, the queue under 50
// concurrent writers, sources that are no files, --watch with SIGTERM, and
// queue entries that are not requests.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/voldoor.h"
#include "tests/support/archives.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

// The tab-separated fields of a line.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::vector<TestEntry> GameEntries() {
    return {FileEntry("GAME.ZIP", TestBytes(5000, 1)), FileEntry("docs/DOCS.TXT", "The documents\r\n"),
            FileEntry("src/Commander Keen.zip", TestBytes(30000, 2)),
            FileEntry("old/DOCS.TXT", "Old documents\r\n"),
            OtherEntry(TestEntry::Symlink, "latest", "GAME.ZIP")};
}

TEST(ReelvolAdd, TarGzZipAndIsoListedVolumeKeptIndexRebuiltAndRemoved) {
    VolDoor d;
    WriteTestArchive(d.top.File("games.tgz"), "pax", "gzip", GameEntries());
    std::vector<TestEntry> zipEntries = GameEntries();
    zipEntries.pop_back();
    WriteTestArchive(d.top.File("games.zip"), "zip", "", zipEntries);
    WriteTestArchive(d.top.File("games.iso"), "iso9660", "", zipEntries);
    // Aliases are unique across the door directory; plain names repeat.
    for (const auto& [n, file, k] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"2", "games.tgz", "1"}, {"3", "games.zip", "2"}, {"4", "games.iso", "3"}}) {
        Ran r = d.Add(n, d.top.File(file), "Games in " + file);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "volume " + n + ": 4 files")) << r.out;
        std::vector<std::string> keys = Keys(d.Read("door/" + n));
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, (std::vector<std::string>{"COMMAN~" + k + ".ZIP", "DOCS.TXT", "DOCS~" + k + ".TXT",
                                                  "GAME.ZIP"}))
            << file;
    }
    std::string listing = d.Read("door/2");
    EXPECT_TRUE(Has(listing, "COMMAN~1.ZIP          29k  12-01-1994  src/Commander Keen.zip\r\n")) << listing;
    EXPECT_TRUE(Has(listing, "DOCS~1.TXT             15  12-01-1994  old/DOCS.TXT\r\n")) << listing;

    // VOLUME: the hand-made lines stay byte for byte, the new ones follow
    // the last volume line.
    EXPECT_EQ(d.Read("door/VOLUME"),
              "\r\n         {Tapes in the vault{\r\n\r\n   Volume  1   Communications\r\n"
              "   Volume  2   Games in games.tgz  (4 files, 34k)\r\n"
              "   Volume  3   Games in games.zip  (4 files, 34k)\r\n"
              "   Volume  4   Games in games.iso  (4 files, 34k)\r\n\r\n   Type the volume number.\r\n");
    // The index holds every volume, the hand-made one too; the earlier
    // index is kept aside.
    std::string index = d.Read("door/REELINDX.DAT");
    EXPECT_EQ(Keys(index).size(), 13u) << index;
    EXPECT_TRUE(Has(index, "BBSLIST.ZIP        vol 1  Board list      41k\r\n")) << index;
    EXPECT_TRUE(Has(index, "GAME.ZIP           vol 4 ")) << index;
    EXPECT_EQ(d.Read("door/REELVOL/REELINDX.OLD"), "BBSLIST.ZIP        Board list (vol 1)\r\n");
    std::string tab = d.Read("door/REELVOL/2.TAB");
    EXPECT_TRUE(Has(tab, "=source\t" + d.top.File("games.tgz") + "\n")) << tab;
    EXPECT_TRUE(Has(tab, "COMMAN~1.ZIP\tsrc/Commander Keen.zip\t30000\t786240000\t")) << tab;

    Ran list = Vol({"list", d.door});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_TRUE(Has(list.out, d.top.File("games.iso"))) << list.out;
    EXPECT_TRUE(Has(list.out, "1     listed in VOLUME only")) << list.out;

    // Adding a volume again replaces its line where it stands.
    ASSERT_EQ(d.Add("3", d.top.File("games.zip"), "Zipped games").code, 0);
    EXPECT_TRUE(Has(d.Read("door/VOLUME"),
                    "(4 files, 34k)\r\n   Volume  3   Zipped games  (4 files, 34k)\r\n   Volume  4"));

    Ran rm = Vol({"remove", d.door, "3"});
    ASSERT_EQ(rm.code, 0) << rm.err;
    EXPECT_FALSE(Exists(d.door + "/3"));
    EXPECT_FALSE(Exists(d.door + "/REELVOL/3.TAB"));
    EXPECT_FALSE(Has(d.Read("door/VOLUME"), "Volume  3"));
    EXPECT_FALSE(Has(d.Read("door/REELINDX.DAT"), "vol 3"));
    EXPECT_EQ(Keys(d.Read("door/REELINDX.DAT")).size(), 9u);
    EXPECT_EQ(Vol({"remove", d.door, "3"}).code, 3);
    EXPECT_EQ(Vol({"add", d.door, "123456", d.top.File("games.zip")}).code, 2);
    EXPECT_EQ(Vol({"add", d.door, "../x", d.top.File("games.zip")}).code, 2);
}

TEST(ReelvolAdd, AliasesStayAcrossRebuilds) {
    VolDoor d;
    std::vector<TestEntry> first = {FileEntry("a/Commander Keen.zip", "one"),
                                    FileEntry("b/Commander Keen.zip", "two"),
                                    FileEntry("a/README.TXT", "r1")};
    WriteTestArchive(d.top.File("v.tar"), "ustar", "", first);
    ASSERT_EQ(d.Add("5", d.top.File("v.tar")).code, 0);
    std::string before = d.Read("door/5");
    // New members come first and a name clash appears: the old members keep
    // their names.
    std::vector<TestEntry> second = {FileEntry("c/Commander Keen.zip", "three"),
                                     FileEntry("c/README.TXT", "r0")};
    second.insert(second.end(), first.begin(), first.end());
    WriteTestArchive(d.top.File("v.tar"), "ustar", "", second);
    ASSERT_EQ(d.Add("5", d.top.File("v.tar")).code, 0);
    std::string tab = d.Read("door/REELVOL/5.TAB");
    EXPECT_TRUE(Has(tab, "COMMAN~1.ZIP\ta/Commander Keen.zip\t")) << tab;
    EXPECT_TRUE(Has(tab, "COMMAN~2.ZIP\tb/Commander Keen.zip\t")) << tab;
    EXPECT_TRUE(Has(tab, "COMMAN~3.ZIP\tc/Commander Keen.zip\t")) << tab;
    EXPECT_TRUE(Has(tab, "README.TXT\ta/README.TXT\t")) << tab;
    EXPECT_TRUE(Has(tab, "README~1.TXT\tc/README.TXT\t")) << tab;
    for (const std::string& line : TextLines(before)) EXPECT_TRUE(Has(d.Read("door/5"), line)) << line;
}

TEST(ReelvolAdd, CorruptArchiveChangesNoCatalogueFile) {
    VolDoor d;
    WriteTestArchive(d.top.File("v.tar"), "ustar", "", GameEntries());
    ASSERT_EQ(d.Add("2", d.top.File("v.tar")).code, 0);
    std::map<std::string, std::string> before;
    for (const char* f : {"door/VOLUME", "door/2", "door/REELINDX.DAT", "door/REELVOL/2.TAB"})
        before[f] = d.Read(f);
    std::vector<std::string> namesBefore = DirNames(d.door), volNamesBefore = DirNames(d.door + "/REELVOL");

    WriteTestArchive(
        d.top.File("big.tar"), "ustar", "",
        {FileEntry("ONE.TXT", "1"), FileEntry("TWO.BIN", TestBytes(100000, 3)), FileEntry("THREE", "3")});
    std::string bytes = ReadFileBytes(d.top.File("big.tar"));
    d.top.Write("cut.tar", bytes.substr(0, 1024 + 512 + 50000));
    d.top.Write("cut.tgz", "");
    WriteTestArchive(d.top.File("whole.tgz"), "ustar", "gzip", GameEntries());
    std::string gz = ReadFileBytes(d.top.File("whole.tgz"));
    d.top.Write("cut.tgz", gz.substr(0, gz.size() / 2));
    d.top.Write("junk.bin", std::string(3000, '\x01'));
    for (const char* bad : {"cut.tar", "cut.tgz", "junk.bin", "missing.tar"}) {
        Ran r = d.Add("2", d.top.File(bad));
        EXPECT_EQ(r.code, 3) << bad;
        EXPECT_TRUE(Has(r.err, d.top.File(bad))) << r.err;
        EXPECT_TRUE(Has(r.err, "no catalogue file was changed") || std::string(bad) == "missing.tar")
            << r.err;
        for (const auto& [f, text] : before) EXPECT_EQ(d.Read(f), text) << bad << " " << f;
        EXPECT_EQ(DirNames(d.door), namesBefore);
        EXPECT_EQ(DirNames(d.door + "/REELVOL"), volNamesBefore);
    }
    Ran r = d.Add("2", d.top.File("cut.tar"));
    EXPECT_TRUE(Has(r.err, "TWO.BIN")) << "the member where it failed: " << r.err;
    // A directory where a catalogue file goes: nothing is replaced either.
    mkdir((d.door + "/7").c_str(), 0755);
    r = d.Add("7", d.top.File("v.tar"));
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(Has(r.err, "a directory is in the way")) << r.err;
    for (const auto& [f, text] : before) EXPECT_EQ(d.Read(f), text) << f;
}

// Every entry of the download directory's tree, and that each is a regular file.
void ExpectOnlyRegularFiles(const std::string& dir, const std::set<std::string>& allowedOthers = {}) {
    for (const std::string& n : DirNames(dir)) {
        struct stat st;
        ASSERT_EQ(lstat((dir + "/" + n).c_str(), &st), 0);
        if (allowedOthers.count(n)) continue;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << n;
    }
}

TEST(ReelvolRestore, HostileArchiveWritesOnlyRegularFilesInTheDownloadDirectory) {
    VolDoor d;
    std::string probe = "reelvol-probe-" + std::to_string(getpid());
    std::vector<TestEntry> hostile = {
        FileEntry("../../" + probe, "up"),
        FileEntry("/etc/" + probe, "absolute"),
        OtherEntry(TestEntry::Symlink, "root", "/"),
        FileEntry("root/etc/" + probe + ".via", "through the link"),
        OtherEntry(TestEntry::Symlink, "dl", "../downloads"),
        OtherEntry(TestEntry::Hardlink, "passwd", "/etc/passwd"),
        OtherEntry(TestEntry::CharDevice, "null"),
        OtherEntry(TestEntry::Fifo, "fifo"),
        OtherEntry(TestEntry::Dir, "adir"),
        FileEntry("C:\\DOS\\EDIT.COM", "edit"),
        FileEntry("PLANTED.TXT", "would go through a planted link"),
    };
    WriteTestArchive(d.top.File("hostile.tar"), "pax", "", hostile);
    Ran add = d.Add("6", d.top.File("hostile.tar"));
    ASSERT_EQ(add.code, 0) << add.err;
    std::vector<std::string> keys = Keys(d.Read("door/6"));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys.size(), 5u) << d.Read("door/6");
    for (const std::string& k : keys) EXPECT_EQ(k.find('/'), std::string::npos) << k;

    // A link the sysop never made waits in the download directory.
    TempDir outside;
    outside.Write("target", "outside");
    symlink(outside.File("target").c_str(), (d.downloads + "/PLANTED.TXT").c_str());
    ASSERT_EQ(d.Queue({"0", "6", "*.*"}).code, 0);
    Ran r = d.Restore();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(outside.Read("target"), "outside");
    for (const std::string& p : {"/etc/" + probe, "/etc/" + probe + ".via", d.top.File(probe), "/" + probe})
        EXPECT_FALSE(Exists(p)) << p;
    EXPECT_EQ(DirNames(d.top.path), (std::vector<std::string>{"door", "downloads", "hostile.tar"}));
    ExpectOnlyRegularFiles(d.downloads, {"PLANTED.TXT"});
    std::vector<std::string> got = DirNames(d.downloads);
    EXPECT_EQ(got.size(), 5u);
    std::string done = d.DoneText();
    EXPECT_TRUE(Has(done, "file not overwritten\tPLANTED.TXT\t")) << done;
    EXPECT_EQ(ReadFileBytes(d.downloads + "/EDIT.COM"), "edit");
    std::multiset<std::string> contents;
    for (const std::string& n : got)
        if (n != "PLANTED.TXT") contents.insert(ReadFileBytes(d.downloads + "/" + n));
    EXPECT_EQ(contents, (std::multiset<std::string>{"up", "absolute", "through the link", "edit"}));
}

TEST(ReelvolRestore, SparseGigabyteMemberAgainstMaxBytes) {
    VolDoor d;
    std::string src = d.top.File("src");
    mkdir(src.c_str(), 0755);
    ASSERT_EQ(truncate((d.top.Write("src/BIG.BIN", ""), (src + "/BIG.BIN").c_str()), int64_t{1} << 30), 0);
    d.top.Write("src/SMALL1.TXT", std::string(600, 'a'));
    d.top.Write("src/SMALL2.TXT", std::string(600, 'b'));
    std::string cmd =
        "tar -cSf '" + d.top.File("sparse.tar") + "' -C '" + src + "' BIG.BIN SMALL1.TXT SMALL2.TXT";
    ASSERT_EQ(system(cmd.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(d.top.File("sparse.tar").c_str(), &st), 0);
    ASSERT_LT(st.st_size, 1 << 20) << "the test archive is small";
    ASSERT_EQ(d.Add("7", d.top.File("sparse.tar")).code, 0);
    ASSERT_EQ(d.Queue({"0", "7", "BIG.BIN"}).code, 0);
    ASSERT_EQ(d.Queue({"0", "7", "SMALL1.TXT", "SMALL2.TXT"}).code, 0);
    Ran r = d.Restore({"--max-bytes", "1000"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(DirNames(d.downloads), std::vector<std::string>{});
    std::string done = d.DoneText();
    EXPECT_TRUE(Has(done, "file refused\tBIG.BIN\t1073741824 bytes is more than --max-bytes 1000")) << done;
    EXPECT_TRUE(
        Has(done, "file refused\tSMALL1.TXT\tthe request's 1200 bytes are more than --max-bytes 1000"))
        << done;
    EXPECT_TRUE(Has(r.err, "refused")) << r.err;
}

TEST(ReelvolRestore, AlreadyThereNeverOverwrittenAndThroughTheIndex) {
    VolDoor d;
    WriteTestArchive(d.top.File("v.zip"), "zip", "",
                     {FileEntry("GAME.ZIP", "the game"), FileEntry("DOCS.TXT", "docs")});
    ASSERT_EQ(d.Add("3", d.top.File("v.zip")).code, 0);
    ASSERT_EQ(d.Queue({"0", "3", "game.zip"}).code, 0);
    ASSERT_EQ(d.Restore().code, 0);
    EXPECT_EQ(ReadFileBytes(d.downloads + "/GAME.ZIP"), "the game");
    // No volume: found through REELINDX.DAT.  Names not in the catalogue,
    // however they look, are only reported.
    ASSERT_EQ(d.Queue({"0", "GAME.ZIP", "DOCS.TXT", "../VOLUME", "BBSLIST.ZIP", "*.*"}).code, 0);
    ASSERT_EQ(d.Restore().code, 0);
    d.top.Write("downloads/DOCS.TXT", "changed by someone");
    ASSERT_EQ(d.Queue({"0", "3", "DOCS.TXT", "NOPE.ZIP"}).code, 0);
    ASSERT_EQ(d.Restore().code, 0);
    EXPECT_EQ(ReadFileBytes(d.downloads + "/DOCS.TXT"), "changed by someone");
    EXPECT_EQ(DirNames(d.downloads), (std::vector<std::string>{"DOCS.TXT", "GAME.ZIP"}));
    std::vector<std::string> done = d.Done();
    ASSERT_EQ(done.size(), 3u);
    std::string second = ReadFileBytes(d.door + "/REELVOL/done/" + done[1]);
    EXPECT_TRUE(Has(second, "file already there\tGAME.ZIP\n")) << second;
    EXPECT_TRUE(Has(second, "file restored\tDOCS.TXT\t4 bytes from volume 3\n")) << second;
    EXPECT_TRUE(Has(second, "file not found\t../VOLUME\t")) << second;
    EXPECT_TRUE(Has(second, "file not found\tBBSLIST.ZIP\t")) << second;
    EXPECT_TRUE(Has(second, "file not found\t*.*\ta whole volume needs its number\n")) << second;
    std::string third = ReadFileBytes(d.door + "/REELVOL/done/" + done[2]);
    EXPECT_TRUE(Has(
        third, "file not overwritten\tDOCS.TXT\ta different DOCS.TXT is already in the download directory"))
        << third;
    EXPECT_TRUE(Has(third, "file not found\tNOPE.ZIP\tnot on volume 3\n")) << third;
    EXPECT_EQ(d.Queued(), std::vector<std::string>{});
}

TEST(ReelvolRestore, MissingSourceKeepsTheRequestQueued) {
    VolDoor d;
    WriteTestArchive(d.top.File("v.tgz"), "ustar", "gzip", {FileEntry("GAME.ZIP", "the game")});
    ASSERT_EQ(d.Add("3", d.top.File("v.tgz")).code, 0);
    ASSERT_EQ(rename(d.top.File("v.tgz").c_str(), d.top.File("away.tgz").c_str()), 0);
    ASSERT_EQ(d.Queue({"0", "3", "GAME.ZIP"}).code, 0);
    ASSERT_EQ(d.Queue({"0", "3", "NOPE.ZIP"}).code, 0);
    Ran r = d.Restore();
    EXPECT_EQ(r.code, 1) << r.err;
    ASSERT_EQ(d.Queued().size(), 1u) << "the request behind it went on";
    EXPECT_EQ(d.Done().size(), 1u);
    std::string kept = ReadFileBytes(d.door + "/REELVOL/queue/" + d.Queued()[0]);
    EXPECT_TRUE(Has(kept, "kept ")) << kept;
    EXPECT_TRUE(Has(kept, "v.tgz")) << kept;
    EXPECT_EQ(DirNames(d.downloads), std::vector<std::string>{});
    ASSERT_EQ(rename(d.top.File("away.tgz").c_str(), d.top.File("v.tgz").c_str()), 0);
    EXPECT_EQ(d.Restore().code, 0);
    EXPECT_EQ(ReadFileBytes(d.downloads + "/GAME.ZIP"), "the game");
    EXPECT_EQ(d.Queued(), std::vector<std::string>{});
}

TEST(ReelvolRestore, ArchiveTruncatedSinceItWasAddedLeavesNoPartialFile) {
    VolDoor d;
    const std::string big = TestBytes(400000, 4);
    for (const char* file : {"v.tar", "v.tgz"}) {
        WriteTestArchive(d.top.File(file), "ustar", std::string(file) == "v.tgz" ? "gzip" : "",
                         {FileEntry("FIRST.TXT", "first"), FileEntry("BIG.BIN", big)});
        std::string n = std::string(file) == "v.tgz" ? "5" : "4";
        ASSERT_EQ(d.Add(n, d.top.File(file)).code, 0);
        std::string bytes = ReadFileBytes(d.top.File(file));
        d.top.Write(file, bytes.substr(0, bytes.size() / 2));
        ASSERT_EQ(d.Queue({"0", n, "BIG.BIN"}).code, 0);
    }
    Ran r = d.Restore();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(DirNames(d.downloads), std::vector<std::string>{}) << "no file and no temporary file";
    std::vector<std::string> queued = d.Queued();
    ASSERT_EQ(queued.size(), 2u);
    for (const std::string& q : queued) {
        std::string text = ReadFileBytes(d.door + "/REELVOL/queue/" + q);
        EXPECT_TRUE(Has(text, "kept ") && Has(text, "BIG.BIN: ")) << text;
    }
    EXPECT_TRUE(Has(r.err, "runcated") || Has(r.err, "nexpected")) << r.err;
}

// The members of a volume's source replaced after add: a shorter and a
// longer member (tar and tar.gz), a member of the same size and time with
// other data (caught by add --checksum, in an archive and a directory), a
// stored zip member whose data no longer matches its CRC, and an archive
// that ends before the members asked for.  None is restored; each request
// is kept with the reason, and restored once the volume is added again.
TEST(ReelvolRestore, MembersChangedSinceAddAreKeptBackWithTheReason) {
    VolDoor d;
    const std::string one = TestBytes(20000, 1), other = TestBytes(20000, 2);
    std::vector<TestEntry> first = {FileEntry("ONE.BIN", one), FileEntry("TWO.TXT", "two")};
    WriteTestArchive(d.top.File("short.tar"), "ustar", "", first);
    WriteTestArchive(d.top.File("short.tgz"), "ustar", "gzip", first);
    WriteTestArchive(d.top.File("long.tar"), "ustar", "", first);
    WriteTestArchive(d.top.File("same.tgz"), "ustar", "gzip", first);
    WriteTestArchive(d.top.File("crc.zip"), "zip", "", first);
    WriteTestArchive(d.top.File("ends.tgz"), "ustar", "gzip", first);
    mkdir(d.top.File("dir").c_str(), 0755);
    d.top.Write("dir/ONE.BIN", one);
    struct timespec when[2] = {{786240000, 0}, {786240000, 0}};
    utimensat(AT_FDCWD, d.top.File("dir/ONE.BIN").c_str(), when, 0);
    // In queue order: the archive that ends early comes first, so its
    // TWO.TXT is not in the download directory yet.
    const std::vector<std::pair<std::string, std::string>> volumes = {
        {"11", "ends.tgz"}, {"12", "short.tar"}, {"13", "short.tgz"}, {"14", "long.tar"},
        {"15", "same.tgz"}, {"16", "crc.zip"},   {"17", "dir"}};
    for (const auto& [n, file] : volumes) {
        Ran add = Vol({"add", "--checksum", d.door, n, d.top.File(file)});
        ASSERT_EQ(add.code, 0) << add.err;
        EXPECT_TRUE(Has(add.out, "checksums recorded")) << add.out;
        EXPECT_TRUE(Has(d.Read("door/REELVOL/" + n + ".TAB"), "\tsha256:")) << n;
    }
    std::vector<TestEntry> shorter = {FileEntry("ONE.BIN", one.substr(0, 9000)), FileEntry("TWO.TXT", "two")};
    WriteTestArchive(d.top.File("short.tar"), "ustar", "", shorter);
    WriteTestArchive(d.top.File("short.tgz"), "ustar", "gzip", shorter);
    WriteTestArchive(d.top.File("long.tar"), "ustar", "", {FileEntry("ONE.BIN", one + one), first[1]});
    WriteTestArchive(d.top.File("same.tgz"), "ustar", "gzip", {FileEntry("ONE.BIN", other), first[1]});
    {
        // One byte of the stored member's data changed in place.
        std::string zip = ReadFileBytes(d.top.File("crc.zip"));
        size_t at = zip.find(one.substr(100, 64));
        ASSERT_NE(at, std::string::npos);
        zip[at] = static_cast<char>(zip[at] ^ 0x55);
        d.top.Write("crc.zip", zip);
    }
    WriteTestArchive(d.top.File("ends.tgz"), "ustar", "gzip", {});
    d.top.Write("dir/ONE.BIN", other);
    utimensat(AT_FDCWD, d.top.File("dir/ONE.BIN").c_str(), when, 0);
    for (const auto& [n, file] : volumes) ASSERT_EQ(d.Queue({"0", n, "ONE.BIN", "TWO.TXT"}).code, 0);

    Ran r = d.Restore();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_FALSE(Exists(d.downloads + "/ONE.BIN")) << r.err;
    EXPECT_FALSE(Has(r.err, "INTERNAL")) << r.err;
    std::vector<std::string> queued = d.Queued();
    ASSERT_EQ(queued.size(), volumes.size()) << r.err;
    for (size_t i = 0; i < queued.size(); ++i) {
        const std::string& n = volumes[i].first;
        std::string text = ReadFileBytes(d.door + "/REELVOL/queue/" + queued[i]);
        std::string reason = n == "16"
                                 ? "ONE.BIN: " + d.top.File("crc.zip") + ": at member 1 \"ONE.BIN\": "
                                 : "ONE.BIN: changed since volume " + n + " was added: add the volume again";
        EXPECT_TRUE(Has(text, reason)) << n << ": " << text;
    }
    EXPECT_TRUE(Has(r.err, "ONE.BIN: failed (changed since volume 12 was added: add the volume again (" +
                               d.top.File("short.tar") +
                               ": at member 1 \"ONE.BIN\": not there as listed (9000 "
                               "bytes, not 20000))"))
        << r.err;
    EXPECT_TRUE(Has(r.err, "volume 15 was added: add the volume again (its data does not match the checksum"))
        << r.err;
    EXPECT_TRUE(Has(r.err, "volume 17 was added: add the volume again (its data does not match the checksum"))
        << r.err;
    EXPECT_TRUE(Has(r.err, "CRC")) << r.err;
    EXPECT_TRUE(Has(r.err, "TWO.TXT: failed (changed since volume 11 was added: add the volume again (" +
                               d.top.File("ends.tgz") + ": ends before member 2)"))
        << "the member after the end is told its own place: " << r.err;

    // Added again, each volume restores what it holds now (the zip whose
    // data is damaged cannot be added again).
    for (const auto& [n, file] : volumes) {
        if (n == "16") continue;
        ASSERT_EQ(d.Add(n, d.top.File(file)).code, 0) << n;
    }
    r = d.Restore();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "ONE.BIN: restored (9000 bytes from volume 12)")) << r.err;
    EXPECT_TRUE(Has(r.err, "ONE.BIN: not found (not on volume 11)")) << r.err;
}

// Result lines that say what happened: a name that matches only files an
// earlier name of the request matched is told so, not "not found".
TEST(ReelvolRestore, ASecondMatchOfTheSameFileIsToldSo) {
    VolDoor d;
    WriteTestArchive(d.top.File("v.tar"), "ustar", "",
                     {FileEntry("ONE.TXT", "one"), FileEntry("TWO.TXT", "two")});
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    ASSERT_EQ(d.Queue({"0", "3", "ONE.TXT", "one.txt", "O?E.TXT", "NOPE.TXT", "NOPE.TXT", "T*.TXT"}).code, 0);
    Ran r = d.Restore();
    EXPECT_EQ(r.code, 0) << r.err;
    std::string done = d.DoneText();
    for (const char* line :
         {"file restored\tONE.TXT\t3 bytes from volume 3\n",
          "file already there\tone.txt\talready restored by this request as ONE.TXT\n",
          "file already there\tO?E.TXT\talready restored by this request as ONE.TXT\n",
          "file not found\tNOPE.TXT\tnot on volume 3\n", "file restored\tTWO.TXT\t3 bytes from volume 3\n"})
        EXPECT_TRUE(Has(done, line)) << line << done;
    std::vector<std::string> lines = TextLines(done);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("file ", 0) == 0; }),
              5)
        << "one line for each name, the repeated one once: " << done;
    EXPECT_TRUE(Has(r.err, "one.txt: already there (already restored by this request as ONE.TXT)")) << r.err;

    // A match of a file the request could not place says what became of it.
    d.top.Write("downloads/TWO.TXT", "someone else's");
    ASSERT_EQ(d.Queue({"0", "3", "TWO.TXT", "two.txt"}).code, 0);
    r = d.Restore();
    EXPECT_TRUE(Has(d.DoneText(),
                    "file not overwritten\ttwo.txt\tthe same file as TWO.TXT of this request: a "
                    "different TWO.TXT is already in the download directory"))
        << d.DoneText();
}

// Names from queue entries and from requests reach the log escaped: no
// terminal sequence, no forged line.  An entry name too long for done/ is
// moved to bad/ with its reason, once.
TEST(ReelvolRestore, QueueNamesEscapedInTheLogAndTooLongNamesToBad) {
    VolDoor d;
    WriteTestArchive(d.top.File("v.tar"), "ustar", "", {FileEntry("ONE.TXT", "one")});
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    ASSERT_EQ(d.Queue({"0", "3", "ONE.TXT", "\x1b]0;owned\x07\x1b[2JX.TXT"}).code, 0);
    std::string request = ReadFileBytes(d.door + "/REELVOL/queue/" + d.Queued()[0]);
    unlink((d.door + "/REELVOL/queue/" + d.Queued()[0]).c_str());
    const std::string evil = "\x1b[2Jevil\nreelvol: forged line\r.req";
    const std::string longName = std::string(250, 'L');
    d.top.Write("door/REELVOL/queue/" + evil, request);
    d.top.Write("door/REELVOL/queue/" + longName, request);
    Ran r = d.Restore();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07\r"), std::string::npos) << r.err;
    EXPECT_FALSE(Has(r.err, "\nreelvol: forged")) << r.err;
    EXPECT_TRUE(Has(r.err, "reelvol: \\x1b[2Jevil\\nreelvol: forged line\\r.req: ONE.TXT: restored"))
        << r.err;
    EXPECT_TRUE(Has(r.err, "\\x1b]0;owned\\x07\\x1b[2JX.TXT: not found")) << r.err;
    EXPECT_EQ(d.Done(), std::vector<std::string>{evil});
    EXPECT_EQ(d.Queued(), std::vector<std::string>{});
    std::vector<std::string> bad = DirNames(d.door + "/REELVOL/bad");
    EXPECT_EQ(bad, (std::vector<std::string>{std::string(200, 'L'), std::string(200, 'L') + ".why"}));
    EXPECT_EQ(d.Read("door/REELVOL/bad/" + std::string(200, 'L') + ".why"),
              "its name is longer than 200 bytes\n");
    EXPECT_EQ(d.Restore().code, 0) << "nothing is left to take again";
}

TEST(ReelvolQueue, FiftyConcurrentRequestsAllArriveWhole) {
    VolDoor d;
    setenv("REEL_CALLER", "JOHN DOE", 1);
    std::vector<pid_t> pids;
    for (int i = 0; i < 50; ++i) {
        Spawn s;
        s.argv = {REELVOL_BIN,           "queue", d.door, "1", "3", "FILE" + std::to_string(i) + ".ZIP",
                  std::string(3000, 'x')};
        pids.push_back(Start(s));
    }
    unsetenv("REEL_CALLER");
    for (pid_t p : pids) {
        int code = -1;
        ASSERT_TRUE(WaitEnd(p, 30000, code));
        EXPECT_EQ(code, 0);
    }
    std::vector<std::string> names = d.Queued();
    ASSERT_EQ(names.size(), 50u);
    std::set<std::string> files;
    for (const std::string& n : names) {
        std::string text = ReadFileBytes(d.door + "/REELVOL/queue/" + n);
        std::vector<std::string> lines = TextLines(text);
        ASSERT_EQ(lines.size(), 10u) << text;
        EXPECT_EQ(lines[0], "reelvol request 2");
        EXPECT_EQ(lines[2], "caller JOHN DOE");
        EXPECT_EQ(lines[9], "arg " + std::string(3000, 'x'));
        files.insert(lines[8]);
    }
    EXPECT_EQ(files.size(), 50u);
    // The caller's index took fifty whole lines, one per request.
    std::vector<std::string> index = TextLines(d.Read("door/REELVOL/callers/4a4f484e20444f45"));
    ASSERT_EQ(index.size(), 52u);
    EXPECT_EQ(index[0], "reelvol caller 1");
    EXPECT_EQ(index[1], "caller JOHN DOE");
    std::set<std::string> ids;
    for (size_t i = 2; i < index.size(); ++i) {
        std::vector<std::string> f = Fields(index[i]);
        ASSERT_EQ(f.size(), 4u) << index[i];
        EXPECT_EQ(f[2], "queued");
        EXPECT_EQ(f[3].rfind("3 FILE", 0), 0u) << f[3];
        ids.insert(f[1]);
    }
    EXPECT_EQ(ids, std::set<std::string>(names.begin(), names.end()));
}

TEST(ReelvolRestore, QueueEntriesThatAreNoRequestsGoToBad) {
    VolDoor d;
    WriteTestArchive(d.top.File("v.tar"), "ustar", "", {FileEntry("GAME.ZIP", "the game")});
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    mkdir((d.door + "/REELVOL").c_str(), 0755);
    mkdir((d.door + "/REELVOL/queue").c_str(), 0755);
    d.top.Write("door/REELVOL/queue/0-empty", "");
    d.top.Write("door/REELVOL/queue/1-garbage", std::string("\x00\xff garbage\n", 11));
    mkdir((d.door + "/REELVOL/queue/2-directory").c_str(), 0755);
    symlink("/etc/passwd", (d.door + "/REELVOL/queue/3-link").c_str());
    mkfifo((d.door + "/REELVOL/queue/4-fifo").c_str(), 0644);
    ASSERT_EQ(d.Queue({"0", "3", "GAME.ZIP"}).code, 0);
    Ran r = d.Restore();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(d.downloads + "/GAME.ZIP"), "the game");
    EXPECT_EQ(d.Queued(), std::vector<std::string>{});
    std::vector<std::string> bad = DirNames(d.door + "/REELVOL/bad");
    EXPECT_EQ(bad,
              (std::vector<std::string>{"0-empty", "0-empty.why", "1-garbage", "1-garbage.why", "2-directory",
                                        "2-directory.why", "3-link", "3-link.why", "4-fifo", "4-fifo.why"}));
    EXPECT_EQ(d.Read("door/REELVOL/bad/0-empty.why"), "empty\n");
    EXPECT_EQ(d.Read("door/REELVOL/bad/2-directory.why"), "a directory\n");
    EXPECT_EQ(d.Read("door/REELVOL/bad/3-link.why"), "a symbolic link\n");
}

// A FIFO, a device or a directory standing where a source (or a directory
// source's member) was is refused at once, never waited on: the worker
// ends by itself with the requests kept and the reason in each.  (Stop
// signals during a source's waits: tests/reelvol/stop_test.cpp.)
TEST(ReelvolRestore, SourcesThatAreNoFilesAreRefusedAtOnce) {
    VolDoor d;
    WriteTestArchive(d.top.File("v.tar"), "ustar", "", {FileEntry("GAME.ZIP", "the game")});
    mkdir(d.top.File("dir").c_str(), 0755);
    d.top.Write("dir/MEMBER.TXT", "member");
    d.top.Write("tape", ReadFileBytes(d.top.File("v.tar")));
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    ASSERT_EQ(d.Add("4", d.top.File("dir")).code, 0);
    ASSERT_EQ(d.Add("5", "tape:" + d.top.File("tape") + "#0").code, 0);
    ASSERT_EQ(d.Add("6", d.top.File("v.tar")).code, 0);
    ASSERT_EQ(d.Add("7", d.top.File("dir")).code, 0);
    unlink(d.top.File("v.tar").c_str());
    unlink(d.top.File("dir/MEMBER.TXT").c_str());
    unlink(d.top.File("tape").c_str());
    ASSERT_EQ(mkfifo(d.top.File("v.tar").c_str(), 0644), 0);  // no writer ever comes
    ASSERT_EQ(mkfifo(d.top.File("dir/MEMBER.TXT").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(d.top.File("tape").c_str(), 0644), 0);
    ASSERT_EQ(d.Queue({"0", "3", "GAME.ZIP"}).code, 0);
    ASSERT_EQ(d.Queue({"0", "4", "MEMBER.TXT"}).code, 0);
    ASSERT_EQ(d.Queue({"0", "5", "GAME.ZIP"}).code, 0);
    Ran r = d.Restore();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(Has(r.err, d.top.File("v.tar") + ": not a regular file (a FIFO)")) << r.err;
    EXPECT_TRUE(Has(r.err, "MEMBER.TXT: no longer a regular file (a FIFO)")) << r.err;
    EXPECT_TRUE(Has(r.err, d.top.File("tape") + ": not a tape device (a FIFO)")) << r.err;
    EXPECT_EQ(d.Queued().size(), 3u);

    // A device through a link, and a directory, where an archive was; a
    // directory source that became a device.
    unlink(d.top.File("v.tar").c_str());
    ASSERT_EQ(symlink("/dev/zero", d.top.File("v.tar").c_str()), 0);
    rmdir(d.top.File("dir").c_str());
    unlink(d.top.File("dir/MEMBER.TXT").c_str());
    rmdir(d.top.File("dir").c_str());
    ASSERT_EQ(symlink("/dev/urandom", d.top.File("dir").c_str()), 0);
    r = d.Restore();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(Has(r.err, d.top.File("v.tar") + ": not a regular file (a character device)")) << r.err;
    EXPECT_TRUE(Has(r.err, d.top.File("dir") + ": not a regular file (a character device)")) << r.err;
    EXPECT_EQ(DirNames(d.downloads), std::vector<std::string>{});
    EXPECT_EQ(d.Queued().size(), 3u);
    for (const std::string& q : d.Queued())
        EXPECT_TRUE(Has(ReadFileBytes(d.door + "/REELVOL/queue/" + q), "kept ")) << q;

    // A FIFO source again, under --watch: the worker is in its own wait,
    // never the FIFO's, and SIGTERM ends it.
    unlink(d.top.File("v.tar").c_str());
    ASSERT_EQ(mkfifo(d.top.File("v.tar").c_str(), 0644), 0);
    Spawn s;
    s.argv = {REELVOL_BIN, "restore", d.door, "--to", d.downloads, "--watch"};
    pid_t pid = Start(s);
    ASSERT_GT(pid, 0);
    std::vector<std::string> before = d.Queued();
    ASSERT_EQ(d.Queue({"0", "3", "GAME.ZIP"}).code, 0);
    std::string added;
    for (const std::string& q : d.Queued())
        if (std::find(before.begin(), before.end(), q) == before.end()) added = q;
    ASSERT_FALSE(added.empty());
    EXPECT_TRUE(Eventually([&] {
        return Has(ReadFileBytes(d.door + "/REELVOL/queue/" + added), "not a regular file (a FIFO)");
    })) << "the new request was tried and kept";
    kill(pid, SIGTERM);
    int code = -1;
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code));
    EXPECT_EQ(code, 0);
}

// Anyone who can read placed.log can hold its lock: the worker waiting
// for it still ends on SIGTERM, the file it placed kept.
TEST(ReelvolRestore, SigtermEndsTheWaitForPlacedLogsLock) {
    VolDoor d;
    WriteTestArchive(d.top.File("v.tar"), "ustar", "", {FileEntry("ONE.TXT", "one")});
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    ASSERT_EQ(d.Queue({"0", "3", "ONE.TXT"}).code, 0);
    int held = open((d.door + "/REELVOL/placed.log").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Spawn s;
    s.argv = {REELVOL_BIN, "restore", d.door, "--to", d.downloads};
    int log = open(d.top.File("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    s.err = log;
    pid_t pid = Start(s);
    close(log);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(Eventually([&] { return Exists(d.downloads + "/ONE.TXT"); }));
    int code = -1;
    EXPECT_FALSE(WaitEnd(pid, 50, code)) << "it waits for the lock";
    kill(pid, SIGTERM);
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code)) << "the lock held the worker";
    close(held);
    std::string err = d.top.Read("log");
    EXPECT_TRUE(Has(err, "placed.log: stopped by a signal while waiting for its lock")) << err;
    EXPECT_EQ(ReadFileBytes(d.downloads + "/ONE.TXT"), "one");
}

TEST(ReelvolRestore, WatchTakesNewRequestsUntilSigterm) {
    VolDoor d;
    WriteTestArchive(d.top.File("v.tar"), "ustar", "",
                     {FileEntry("ONE.TXT", "one"), FileEntry("TWO.TXT", "two")});
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    ASSERT_EQ(d.Queue({"0", "3", "ONE.TXT"}).code, 0);
    Spawn s;
    s.argv = {REELVOL_BIN, "restore", d.door, "--to", d.downloads, "--watch"};
    pid_t pid = Start(s);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(Eventually([&] { return Exists(d.downloads + "/ONE.TXT"); }));
    ASSERT_EQ(d.Queue({"0", "3", "TWO.TXT"}).code, 0);
    EXPECT_TRUE(Eventually([&] { return Exists(d.downloads + "/TWO.TXT") && d.Queued().empty(); }));
    int code = -1;
    EXPECT_FALSE(WaitEnd(pid, 50, code)) << "it waits for more";
    kill(pid, SIGTERM);
    ASSERT_TRUE(WaitEnd(pid, 10000, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(d.Done().size(), 2u);
    // One worker at a time: once the next watcher has taken a request it
    // holds the queue.
    unlink((d.downloads + "/ONE.TXT").c_str());
    ASSERT_EQ(d.Queue({"0", "3", "ONE.TXT"}).code, 0);
    pid = Start(s);
    EXPECT_TRUE(Eventually([&] { return Exists(d.downloads + "/ONE.TXT"); }));
    Ran busy = d.Restore();
    EXPECT_EQ(busy.code, 4) << busy.err;
    EXPECT_TRUE(Has(busy.err, "another reelvol restore")) << busy.err;
    kill(pid, SIGTERM);
    ASSERT_TRUE(WaitEnd(pid, 10000, code));
}

TEST(ReelvolRestore, FromATapeAndFromADirectory) {
    VolDoor d;
    WriteTestArchive(d.top.File("tape"), "ustar", "", {FileEntry("TAPED.TXT", "from the tape")});
    Ran r = d.Add("8", "tape:" + d.top.File("tape") + "#0", "A tape");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(d.Read("door/REELVOL/8.TAB"), "=source\ttape:" + d.top.File("tape") + "#0\n"));
    r = d.Add("9", "tape:" + d.top.File("tape") + "#1");
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(Has(r.err, "spacing forward 1 files")) << r.err;
    EXPECT_EQ(d.Add("9", "tape:" + d.top.File("tape")).code, 3);

    mkdir(d.top.File("dir").c_str(), 0755);
    mkdir(d.top.File("dir/sub").c_str(), 0755);
    d.top.Write("dir/sub/In a directory.txt", "from the directory");
    symlink("/etc/passwd", d.top.File("dir/PASSWD").c_str());
    ASSERT_EQ(d.Add("10", d.top.File("dir")).code, 0);
    EXPECT_EQ(Keys(d.Read("door/10")), std::vector<std::string>{"INADIR~1.TXT"});

    ASSERT_EQ(d.Queue({"0", "8", "taped.txt"}).code, 0);
    ASSERT_EQ(d.Queue({"0", "10", "*.*"}).code, 0);
    r = d.Restore();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(d.downloads + "/TAPED.TXT"), "from the tape");
    EXPECT_EQ(ReadFileBytes(d.downloads + "/INADIR~1.TXT"), "from the directory");
    EXPECT_EQ(DirNames(d.downloads), (std::vector<std::string>{"INADIR~1.TXT", "TAPED.TXT"}));
}

// A directory argument that does not exist and one that is a file are told
// apart, for the door directory and the download directory alike.
TEST(ReelvolCli, MissingDirectoryAndFileAreToldApart) {
    TempDir top;
    top.Write("plain", "not a directory");
    mkdir(top.File("door").c_str(), 0755);
    const std::string missing = top.File("nonexistent"), file = top.File("plain"), door = top.File("door");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"list", missing}, missing + ": No such file or directory"},
        {{"list", file}, file + ": not a directory"},
        {{"add", missing, "1", door}, missing + ": No such file or directory"},
        {{"remove", file, "1"}, file + ": not a directory"},
        {{"queue", missing, "1", "3", "GAME.ZIP"}, missing + ": No such file or directory"},
        {{"restore", missing, "--to", door}, missing + ": No such file or directory"},
        {{"restore", door, "--to", missing}, missing + ": No such file or directory"},
        {{"restore", door, "--to", file}, file + ": not a directory"},
    };
    for (const Case& c : cases) {
        Ran r = Vol(c.args);
        EXPECT_EQ(r.code, 3) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, "reelvol: " + c.said + "\n") << c.args[0] << " " << c.args[1];
    }
}

// The --max-bytes suffixes the usage error names are the ones the README
// and reelvol(1) name, and each of them (in either case) is taken.
TEST(ReelvolCli, MaxBytesSuffixesAreTheSameInTheErrorAndTheDocuments) {
    VolDoor d;
    Ran bad = d.Restore({"--max-bytes", "4P"});
    EXPECT_EQ(bad.code, 2);
    size_t open = bad.err.find("(suffixes "), close = bad.err.find(')', open);
    ASSERT_NE(close, std::string::npos) << bad.err;
    std::string named = bad.err.substr(open + 1, close - open - 1);  // "suffixes K, M, G, T"
    EXPECT_TRUE(Has(ReadFileBytes(std::string(SOURCE_DIR) + "/README.md"), "(default 4G; " + named + ")"));
    std::string page = ReadFileBytes(std::string(SOURCE_DIR) + "/man/reelvol.1");
    EXPECT_TRUE(Has(page, "(default 4G; " + named + ")")) << named;
    for (size_t at = named.find(' '); at != std::string::npos; at = named.find(", ", at + 1)) {
        char letter = named[named.find_first_not_of(", ", at)];
        for (char c : {letter, static_cast<char>(letter - 'A' + 'a')}) {
            Ran r = d.Restore({"--max-bytes", std::string("1") + c});
            EXPECT_EQ(r.code, 0) << c << ": " << r.err;
        }
    }
}

TEST(ReelvolCli, UsageAndHelp) {
    EXPECT_EQ(Vol({}).code, 2);
    EXPECT_EQ(Vol({"frobnicate", "/tmp"}).code, 2);
    Ran help = Vol({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(Has(help.out, "reelvol restore DOORDIR --to DOWNLOADDIR"));
    EXPECT_EQ(Vol({"restore", "/tmp"}).code, 2);
    EXPECT_EQ(Vol({"restore", "/tmp", "--to", "/tmp", "--max-bytes", "lots"}).code, 2);
    EXPECT_EQ(Vol({"restore", "/nonexistent-door", "--to", "/tmp"}).code, 3);
    EXPECT_EQ(Vol({"add", "/tmp", "1", "tape:/dev/null"}).code, 3);
}

}  // namespace
