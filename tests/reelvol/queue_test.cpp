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
    r.history = {"kept once"};
    Request back;
    std::string why;
    ASSERT_TRUE(ParseRequest(RequestText(r), back, why)) << why;
    EXPECT_EQ(back.caller, r.caller);
    EXPECT_EQ(back.args, r.args);
    EXPECT_EQ(back.history, r.history);
    EXPECT_EQ(back.dropFile, r.dropFile);
}

TEST(Queue, NotARequest) {
    struct Case {
        std::string text, reason;
    } cases[] = {
        {"", "empty"},
        {"garbage\n", "not a reelvol request"},
        {"reelvol request 1\narg 1", "incomplete"},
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
    TempDir dir;
    fflush(stderr);
    int saved = dup(2);
    int fd = open(dir.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    Progress p;
    ProgressStart(p, "GAME.ZIP", 40 << 20);
    p.tty = true;
    p.start -= 10;  // ten seconds in
    ProgressAdvance(p, 10 << 20);
    ProgressEnd(p);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::string shown = dir.Read("err");
    EXPECT_EQ(
        shown.rfind("\rGAME.ZIP     [######..................]    10M/40M      1.0M/s 0:30 left \x1b[K", 0),
        0u)
        << testing::PrintToString(shown);
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << "the bar is taken off the line";
}

}  // namespace
