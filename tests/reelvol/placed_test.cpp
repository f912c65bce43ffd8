// The record of placed files: its lines survive any name, the latest line
// of a name is the one that counts, damaged lines are passed by, and a file
// counts as unchanged only while it is the very inode recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"
#include "reelvol/placed.h"
#include "tests/support/tempdir.h"

namespace {

TEST(Placed, LinesRoundTripWithAnyName) {
    struct stat st = {};
    st.st_dev = 2049;
    st.st_ino = 123456789;
    st.st_size = 5000;
    st.st_mode = S_IFREG | 0644;
    st.st_mtim = {786240000, 5};
    PlacedEvent placed = PlacedNow("/srv/files dir", "A\tB\nC\\D.TXT", st, "20261221T064000.1-1-0.req");
    std::string line = PlacedLine(placed);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.substr(line.find('\t', 7)),
              "\t/srv/files dir\tA\\tB\\nC\\\\D.TXT\t2049\t123456789\t5000\t786240000000000005\t"
              "20261221T064000.1-1-0.req\n");
    PlacedEvent back;
    ASSERT_TRUE(ParsePlacedLine(line.substr(0, line.size() - 1), back));
    EXPECT_FALSE(back.removed);
    EXPECT_EQ(back.name, placed.name);
    EXPECT_EQ(back.downloadDir, placed.downloadDir);
    EXPECT_EQ(back.ino, 123456789u);
    EXPECT_EQ(back.mtimeNs, 786240000000000005);
    EXPECT_TRUE(StillAsPlaced(back, st));

    PlacedEvent removed = RemovedNow("/srv/files", "GAME.ZIP", "expired");
    line = PlacedLine(removed);
    ASSERT_TRUE(ParsePlacedLine(line.substr(0, line.size() - 1), back));
    EXPECT_TRUE(back.removed);
    EXPECT_EQ(back.why, "expired");
    EXPECT_FALSE(StillAsPlaced(back, st));

    for (const char* bad : {"", "placed", "placed\tx\t/d\tN\t1\t2\t3", "placed\tx\t/d\tN\t1\t2\tz\t4\tr",
                            "moved\tx\t/d\tN\twhy", "placed\tx\t/d\t\t1\t2\t3\t4\tr"})
        EXPECT_FALSE(ParsePlacedLine(bad, back)) << bad;
}

TEST(Placed, LatestLineOfEachNameInOneDirectoryCounts) {
    TempDir t;
    mkdir(VolDir(t.path).c_str(), 0755);
    struct stat a = {}, b = {};
    a.st_ino = 1;
    b.st_ino = 2;
    AppendPlaced(t.path, {PlacedNow("/dl", "ONE.TXT", a, "r1"), PlacedNow("/other", "ONE.TXT", b, "r1"),
                          PlacedNow("/dl", "TWO.TXT", a, "r1")});
    // A line torn by a crash of some other writer is passed by.
    t.Write("REELVOL/placed.log", t.Read("REELVOL/placed.log") + "placed\t2026\t/dl\tTWO");
    AppendPlaced(t.path, {PlacedNow("/dl", "ONE.TXT", b, "r2"), RemovedNow("/dl", "TWO.TXT", "expired")});
    std::vector<PlacedEvent> latest;
    std::string why;
    ASSERT_TRUE(LatestPlaced(t.path, "/dl", {"ONE.TXT", "TWO.TXT", "THREE.TXT"}, latest, why)) << why;
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_EQ(latest[0].name, "ONE.TXT");
    EXPECT_EQ(latest[0].ino, 2u);
    EXPECT_EQ(latest[0].request, "r2");
    EXPECT_EQ(latest[1].name, "TWO.TXT");
    EXPECT_TRUE(latest[1].removed);
    ASSERT_TRUE(LatestPlaced(t.path, "/dl", {}, latest, why));
    EXPECT_EQ(latest.size(), 2u);
    ASSERT_TRUE(LatestPlaced(t.path, "/nowhere", {}, latest, why));
    EXPECT_TRUE(latest.empty());
    TempDir empty;
    ASSERT_TRUE(LatestPlaced(empty.path, "/dl", {}, latest, why)) << "no log yet";
}

TEST(Placed, UnchangedOnlyWhileTheSameInodeSizeAndTime) {
    TempDir t;
    t.Write("F.TXT", "data");
    struct stat st;
    ASSERT_EQ(lstat(t.File("F.TXT").c_str(), &st), 0);
    PlacedEvent e = PlacedNow(t.path, "F.TXT", st, "r");
    EXPECT_TRUE(StillAsPlaced(e, st));
    // Rewritten in place (same inode), or another file renamed over it.
    t.Write("F.TXT", "DATA");
    struct stat now;
    ASSERT_EQ(lstat(t.File("F.TXT").c_str(), &now), 0);
    now.st_mtim = st.st_mtim;
    EXPECT_TRUE(StillAsPlaced(e, now)) << "same size, inode and time";
    now.st_mtim.tv_nsec += 1;
    EXPECT_FALSE(StillAsPlaced(e, now));
    t.Write("G.TXT", "data");
    ASSERT_EQ(rename(t.File("G.TXT").c_str(), t.File("F.TXT").c_str()), 0);
    ASSERT_EQ(lstat(t.File("F.TXT").c_str(), &now), 0);
    now.st_mtim = st.st_mtim;
    EXPECT_FALSE(StillAsPlaced(e, now));
    ASSERT_EQ(unlink(t.File("F.TXT").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", t.File("F.TXT").c_str()), 0);
    ASSERT_EQ(lstat(t.File("F.TXT").c_str(), &now), 0);
    EXPECT_FALSE(StillAsPlaced(e, now));
}

}  // namespace
