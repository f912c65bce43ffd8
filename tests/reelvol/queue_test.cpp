// Request files: any text survives the round trip, what is not a request
// is told apart with a reason, and queued names sort in arrival order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"
#include "reelvol/progress.h"
#include "reelvol/queue.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

TEST(Queue, RequestRoundTrip) {
    Request r;
    r.queued = "2026-12-21T00:45:00Z";
    r.caller = "JOHN\nDOE\tjr \\ $(x)";
    r.node = "2";
    r.dropFile = "/bbs/DOOR.SYS";
    r.doorDir = "/bbs/door";
    r.args = {"1", "3", "GAME.ZIP", "docs.txt", "", "a\r\nb", "*.*"};
    r.kept = {{"2026-12-21T00:46:00Z", "source", "GAME.ZIP: source of volume 3: gone\tfor now"}};
    r.next = "2026-12-21T00:51:00Z";
    Request back;
    std::string why;
    ASSERT_TRUE(ParseRequest(RequestText(r), back, why)) << why;
    EXPECT_EQ(back.caller, r.caller);
    EXPECT_EQ(back.args, r.args);
    EXPECT_EQ(back.kept, r.kept);
    EXPECT_EQ(back.next, r.next);
    EXPECT_EQ(back.dropFile, r.dropFile);
    EXPECT_EQ(back.version, 2);

    // Filed as done: the next try goes, the result and each file's line come.
    r.result = "2026-12-21T00:52:00Z";
    r.state = "done";
    r.files = {{"restored", "GAME.ZIP", "120 bytes from volume 3"}, {"not found", "a\tb", ""}};
    std::string done = RequestText(r);
    EXPECT_EQ(done.find("next "), std::string::npos);
    ASSERT_TRUE(ParseRequest(done, back, why)) << why;
    EXPECT_EQ(back.state, "done");
    ASSERT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.files[0].detail, "120 bytes from volume 3");
    EXPECT_EQ(back.files[1].name, "a\tb");
    EXPECT_EQ(back.files[1].outcome, "not found");
}

// Files of the first form, as reelvol wrote them before, read the same,
// their kept notes classed "other" and their results given a state; the
// second form ignores keys it does not know.
TEST(Queue, FirstFormStaysReadableAndTheSecondGrows) {
    const std::string v1 =
        "reelvol request 1\nqueued 2026-12-20T10:00:00Z\ncaller JOHN DOE\nnode 2\ndropfile /d\ndoordir "
        "/door\n"
        "arg 1\narg 3\narg GAME.ZIP\nkept 2026-12-20T10:01:00Z GAME.ZIP: source of volume 3: gone\n";
    Request r;
    std::string why;
    ASSERT_TRUE(ParseRequest(v1, r, why)) << why;
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.caller, "JOHN DOE");
    ASSERT_EQ(r.kept.size(), 1u);
    EXPECT_EQ(r.kept[0], (KeptNote{"2026-12-20T10:01:00Z", "other", "GAME.ZIP: source of volume 3: gone"}));

    struct Case {
        std::string files, state;
    } results[] = {
        {"file restored\tGAME.ZIP\t120 bytes from volume 3\nfile not found\tX.ZIP\tnot on volume 3\n",
         "done"},
        {"file already there\tGAME.ZIP\n", "done"},
        {"file not found\tX.ZIP\tnot on volume 3\n", "failed"},
        {"file none\tthe request names no file\n", "failed"},
    };
    for (const Case& c : results) {
        ASSERT_TRUE(ParseRequest(v1 + "result 2026-12-20T10:05:00Z\n" + c.files, r, why)) << why;
        EXPECT_EQ(r.state, c.state) << c.files;
    }

    std::string v2 =
        "reelvol request 2\narg 1\narg GAME.ZIP\npriority high\nkept 2026-12-20T10:01:00Z space "
        "disk full: 9 bytes needed\n";
    ASSERT_TRUE(ParseRequest(v2, r, why)) << why;
    EXPECT_EQ(r.kept[0].cls, "space");
    EXPECT_EQ(r.kept[0].reason, "disk full: 9 bytes needed");
    EXPECT_FALSE(ParseRequest("reelvol request 1\narg 1\npriority high\n", r, why))
        << "the first form is closed";
}

TEST(Queue, KeptClassesAndOutcomeCounts) {
    EXPECT_EQ(KeptClass("GAME.ZIP: disk full: 5000 bytes needed in the download directory", "/dl"), "space");
    EXPECT_EQ(KeptClass("GAME.ZIP: /dl/.reelvol-GAME.ZIP.1.part: Permission denied", "/dl"), "error");
    EXPECT_EQ(KeptClass("GAME.ZIP: source of volume 3: /t/3.tar: No such file or directory", "/dl"),
              "source");
    EXPECT_EQ(OutcomeCounts({{"restored", "A", ""}, {"not found", "B", ""}, {"restored", "C", ""}}),
              "2 restored, 1 not found");
    EXPECT_EQ(OutcomeCounts({{"none", "the request names no file", ""}}), "no file");
}

TEST(Queue, NotARequest) {
    struct Case {
        std::string text, reason;
    } cases[] = {
        {"", "empty"},
        {"garbage\n", "not a reelvol request"},
        {"reelvol request 1\narg 1", "incomplete"},
        {"reelvol request 3\narg 1\n", "not a reelvol request"},
        {"reelvol request 1\ncaller x\n", "no arguments"},
        {"reelvol request 1\narg 1\nrm -rf /\n", "line 3"},
        {std::string(70000, 'x'), "larger"},
    };
    for (const Case& c : cases) {
        Request r;
        std::string why;
        EXPECT_FALSE(ParseRequest(c.text, r, why)) << c.text.substr(0, 40);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(Queue, NamesSortInArrivalOrder) {
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        Request r;
        r.args = {"0", std::to_string(i)};
        names.push_back(QueueRequest(dir.path, r));
    }
    EXPECT_EQ(QueuedNames(dir.path), names);
    for (int i = 0; i < 20; ++i) {
        Request r;
        std::string why;
        ASSERT_TRUE(ParseRequest(ReadFileBytes(QueueDir(dir.path) + "/" + names[i]), r, why)) << why;
        EXPECT_EQ(r.args[1], std::to_string(i));
    }
    // Nothing but the requests is left in the queue.
    dir.Write("REELVOL/queue/.hidden", "x");
    EXPECT_EQ(QueuedNames(dir.path).size(), 20u);
}

// On a terminal a long restore shows one bar line, redrawn in place.
TEST(Progress, BarWithBytesRateAndTimeLeft) {
    std::string shown = StderrOf([] {
        Progress p;
        ProgressStart(p, "GAME.ZIP", 40 << 20);
        p.tty = true;
        p.start -= 10;  // ten seconds in
        ProgressAdvance(p, 10 << 20);
        ProgressEnd(p);
    });
    EXPECT_EQ(
        shown.rfind("\rGAME.ZIP     [######..................]    10M/40M      1.0M/s 0:30 left \x1b[K", 0),
        0u)
        << testing::PrintToString(shown);
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << "the bar is taken off the line";
}

}  // namespace
