// Sources: the regular files of archives in the formats sysops keep (built
// here with libarchive's writer), of directories and of tapes; what is left
// out; reading members back byte for byte; and a truncated archive.
#include <gtest/gtest.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "reelvol/fsys.h"
#include "reelvol/source.h"
#include "reelvol/tape.h"
#include "tests/support/archives.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

std::vector<TestEntry> MixedEntries() {
    return {
        OtherEntry(TestEntry::Dir, "games/"),
        FileEntry("games/GAME.ZIP", TestBytes(3000, 1)),
        FileEntry("games/Commander Keen.zip", TestBytes(70000, 2)),
        FileEntry("docs.txt", "Documents\r\n"),
        FileEntry("empty.dat", ""),
        OtherEntry(TestEntry::Symlink, "games/link", "/etc/passwd"),
        OtherEntry(TestEntry::Hardlink, "games/hard", "games/GAME.ZIP"),
        OtherEntry(TestEntry::CharDevice, "dev/null"),
        OtherEntry(TestEntry::Fifo, "fifo"),
    };
}

std::vector<std::string> Paths(const std::vector<Member>& ms) {
    std::vector<std::string> out;
    for (const Member& m : ms) out.push_back(m.path);
    return out;
}

// Every member read back through a reader, in order.
std::vector<std::string> ReadBack(const std::string& source, const std::vector<Member>& ms) {
    SourceReader r;
    std::string why;
    EXPECT_TRUE(SourceOpen(r, source, why)) << why;
    std::vector<std::string> out;
    for (const Member& m : ms) {
        EXPECT_TRUE(SourceFindMember(r, m, why)) << why;
        std::string data(static_cast<size_t>(m.size), '\0');
        const void* p;
        int64_t off;
        ssize_t n;
        while ((n = SourceRead(r, p, off, why)) > 0)
            data.replace(static_cast<size_t>(off), static_cast<size_t>(n), static_cast<const char*>(p),
                         static_cast<size_t>(n));
        EXPECT_EQ(n, 0) << why;
        out.push_back(data);
    }
    SourceClose(r);
    return out;
}

struct FormatCase {
    const char* name;
    const char* format;
    const char* filter;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class SourceFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SourceFormats, RegularFilesOnlyReadBackByteForByte) {
    const FormatCase& c = GetParam();
    TempDir dir;
    std::string file = dir.File(std::string("vol.") + c.name);
    std::vector<TestEntry> entries = MixedEntries();
    // Hard links, devices and FIFOs cannot stand in every format.
    if (std::string(c.format) == "zip" || std::string(c.format) == "iso9660" ||
        std::string(c.format) == "7zip")
        entries.erase(entries.end() - 3, entries.end());
    if (std::string(c.format) == "cpio")  // its links are entries sharing an inode
        entries.erase(entries.end() - 3);
    WriteTestArchive(file, c.format, c.filter, entries);
    std::vector<Member> ms = ScanSource(file);
    std::vector<std::string> paths = Paths(ms);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"docs.txt", "empty.dat", "games/Commander Keen.zip",
                                               "games/GAME.ZIP"}));
    for (const Member& m : ms) EXPECT_EQ(m.mtime, 786240000) << m.path;
    std::vector<std::string> data = ReadBack(file, ms);
    for (size_t i = 0; i < ms.size(); ++i) {
        std::string want;
        for (const TestEntry& e : entries)
            if (e.path == ms[i].path) want = e.data;
        EXPECT_EQ(data[i], want) << ms[i].path;
        EXPECT_EQ(ms[i].size, static_cast<int64_t>(want.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Source, SourceFormats,
                         ::testing::Values(FormatCase{"tar", "ustar", ""}, FormatCase{"tgz", "pax", "gzip"},
                                           FormatCase{"tbz2", "gnutar", "bzip2"},
                                           FormatCase{"txz", "pax", "xz"}, FormatCase{"tzst", "pax", "zstd"},
                                           FormatCase{"cpio", "cpio", ""}, FormatCase{"zip", "zip", ""},
                                           FormatCase{"iso", "iso9660", ""}, FormatCase{"7z", "7zip", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Source, UncompressedTarAndZipMembersAreReachedByTheirHeaders) {
    TempDir dir;
    std::vector<TestEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back(
            FileEntry("dir/member " + std::to_string(i) + ".bin", TestBytes(3000 + i * 700, i)));
    entries.push_back(FileEntry(std::string(150, 'L') + "/a long path.txt", "long"));  // a pax header first
    for (const char* format : {"pax", "zip"}) {
        std::string file = dir.File(std::string("vol.") + format);
        WriteTestArchive(file, format, "", entries);
        std::vector<Member> ms = ScanSource(file);
        ASSERT_EQ(ms.size(), entries.size());
        for (const Member& m : ms) EXPECT_GE(m.offset, 0) << format << " " << m.path;
        // The last, then the first: straight to each header, in any order.
        std::vector<Member> some = {ms.back(), ms[0], ms[17]};
        const std::vector<std::string> want = {"long", entries[0].data, entries[17].data};
        EXPECT_EQ(ReadBack(file, some), want) << format;
        // Offsets that no longer fit (the file changed): read in order instead.
        for (Member& m : some) m.offset += 512;
        EXPECT_EQ(ReadBack(file, some), want) << format;
        // Compressed, there is nothing to seek to.
        WriteTestArchive(file + ".gz", format, "gzip", entries);
        for (const Member& m : ScanSource(file + ".gz")) EXPECT_EQ(m.offset, -1);
    }
}

TEST(Source, DirectoryWalkedWithoutFollowingLinks) {
    TempDir dir;
    TempDir outside;
    outside.Write("secret", "not yours");
    mkdir(dir.File("src").c_str(), 0755);
    mkdir(dir.File("src/sub").c_str(), 0755);
    dir.Write("src/sub/B.TXT", "bee");
    dir.Write("src/A.TXT", "a");
    symlink(outside.path.c_str(), dir.File("src/out").c_str());
    symlink(outside.File("secret").c_str(), dir.File("src/secret").c_str());
    mkfifo(dir.File("src/fifo").c_str(), 0644);
    std::vector<Member> ms = ScanSource(dir.File("src"));
    EXPECT_EQ(Paths(ms), (std::vector<std::string>{"A.TXT", "sub/B.TXT"}));
    EXPECT_EQ(ReadBack(dir.File("src"), ms), (std::vector<std::string>{"a", "bee"}));

    // A member replaced by a link after it was listed is not read through it.
    unlink(dir.File("src/A.TXT").c_str());
    symlink(outside.File("secret").c_str(), dir.File("src/A.TXT").c_str());
    SourceReader r;
    std::string why;
    ASSERT_TRUE(SourceOpen(r, dir.File("src"), why));
    EXPECT_FALSE(SourceFindMember(r, ms[0], why));
    SourceClose(r);
}

TEST(Source, TruncatedArchiveNamesTheMember) {
    TempDir dir;
    std::string file = dir.File("vol.tar");
    WriteTestArchive(file, "ustar", "",
                     {FileEntry("first.txt", TestBytes(2000, 1)),
                      FileEntry("second.bin", TestBytes(200000, 2)), FileEntry("third.txt", "x")});
    std::string bytes = ReadFileBytes(file);
    dir.Write("cut.tar", bytes.substr(0, 512 * 6 + 100000));
    try {
        ScanSource(dir.File("cut.tar"));
        FAIL() << "a truncated archive was listed";
    } catch (const VolError& e) {
        EXPECT_NE(e.what.find("cut.tar"), std::string::npos) << e.what;
        EXPECT_NE(e.what.find("second.bin"), std::string::npos) << e.what;
    }
    dir.Write("garbage", std::string(5000, 'x'));
    EXPECT_THROW(ScanSource(dir.File("garbage")), VolError);
    EXPECT_THROW(ScanSource(dir.File("missing.tar")), VolError);
}

// The drive operations asked for, recorded.
std::vector<std::pair<TapeOp, int>> tapeOps;
int RecordingControl(int, TapeOp op, int count) {
    tapeOps.push_back({op, count});
    return 0;
}

TEST(Source, TapeRewoundAndSpacedForward) {
    TempDir dir;
    WriteTestArchive(dir.File("tape0"), "ustar", "", {FileEntry("ON.TAPE", "from the tape")});
    TapePlace place;
    std::string why;
    ASSERT_TRUE(ParseTapeSource("tape:" + dir.File("tape0") + "#2", place, why));
    EXPECT_EQ(place.device, dir.File("tape0"));
    EXPECT_EQ(place.file, 2);
    for (const char* bad :
         {"tape:/dev/nst0", "tape:#1", "tape:/dev/nst0#", "tape:/dev/nst0#x", "tape:/dev/nst0#-1"})
        EXPECT_FALSE(ParseTapeSource(bad, place, why)) << bad;
    EXPECT_FALSE(ParseTapeSource("/dev/nst0", place, why));
    EXPECT_EQ(why, "");

    auto saved = TapeControl;
    TapeControl = RecordingControl;
    tapeOps.clear();
    std::vector<Member> ms = ScanSource("tape:" + dir.File("tape0") + "#2");
    TapeControl = saved;
    EXPECT_EQ(tapeOps, (std::vector<std::pair<TapeOp, int>>{{TapeOp::Rewind, 1}, {TapeOp::ForwardFiles, 2}}));
    ASSERT_EQ(Paths(ms), std::vector<std::string>{"ON.TAPE"});

    // The file standing in for a drive holds one tape file.
    EXPECT_EQ(ReadBack("tape:" + dir.File("tape0") + "#0", ms), std::vector<std::string>{"from the tape"});
    try {
        ScanSource("tape:" + dir.File("tape0") + "#1");
        FAIL();
    } catch (const VolError& e) {
        EXPECT_NE(e.what.find("spacing forward 1 files"), std::string::npos) << e.what;
    }
}

}  // namespace
