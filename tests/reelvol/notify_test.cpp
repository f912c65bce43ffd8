// The notify command: split as documented without a shell, its output in
// the worker's log, and a command that fails, is missing or hangs reported
// and ended within its time limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "reelvol/notify.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"

namespace {

TEST(Notify, SplitLikeTheManualSays) {
    struct Case {
        std::string command;
        std::vector<std::string> argv;
    } cases[] = {
        {"/usr/bin/tell  $REEL_CALLER", {"/usr/bin/tell", "$REEL_CALLER"}},
        {"tell 'two words' \"say \\\"hi\\\" \\\\ \\n\"", {"tell", "two words", "say \"hi\" \\ \\n"}},
        {"a\\ b c;d *", {"a b", "c;d", "*"}},
        {"x''y \"\"", {"xy", ""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv;
        std::string why;
        ASSERT_TRUE(SplitCommand(c.command, argv, why)) << c.command << ": " << why;
        EXPECT_EQ(argv, c.argv) << c.command;
    }
    for (const char* bad : {"", "   ", "tell 'open", "tell \"open", "tell \\"}) {
        std::vector<std::string> argv;
        std::string why;
        EXPECT_FALSE(SplitCommand(bad, argv, why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

// Runs the command; what the worker logged.
std::string Logged(const std::vector<std::string>& argv, const std::vector<std::string>& env, int seconds,
                   int64_t* tookMs = nullptr) {
    int64_t start = NowMs();
    std::string log = StderrOf([&] { RunNotify(argv, env, seconds); });
    if (tookMs) *tookMs = NowMs() - start;
    return log;
}

TEST(Notify, OutputFailuresAndTimeLimit) {
    Request r;
    r.caller = "JANE DOE";
    r.node = "1";
    r.result = "2026-12-21T07:00:00Z";
    r.state = "done";
    r.files = {{"restored", "GAME.ZIP", "120 bytes from volume 3"}, {"not found", "X.ZIP", ""}};
    std::vector<std::string> env = NotifyEnvironment("ID1", r);
    std::string log =
        Logged({"sh", "-c",
                "echo \"$REEL_CALLER/$REEL_NODE/$REEL_REQUEST/$REEL_RESULT\"; printf '%s' \"$REEL_FILES\""},
               env, 10);
    EXPECT_EQ(log,
              "reelvol: notify sh: JANE DOE/1/ID1/done\n"
              "reelvol: notify sh: GAME.ZIP: restored (120 bytes from volume 3)\n"
              "reelvol: notify sh: X.ZIP: not found\n");

    log = Logged({"sh", "-c", "echo no >&2; exit 3"}, env, 10);
    EXPECT_EQ(log, "reelvol: notify sh: no\nreelvol: notify sh: ended with status 3\n");

    log = Logged({"/nonexistent/tell"}, env, 10);
    EXPECT_NE(log.find("cannot run it: No such file or directory"), std::string::npos) << log;
    EXPECT_NE(log.find("ended with status 127"), std::string::npos) << log;

    // A command that hangs (and one that closes its output and goes on) is
    // stopped at its limit, with its children.
    for (const char* hang : {"echo waiting; sleep 60", "exec >/dev/null 2>&1; sleep 60"}) {
        int64_t took = 0;
        log = Logged({"sh", "-c", hang}, env, 1, &took);
        EXPECT_NE(log.find("still running after 1 seconds, stopped"), std::string::npos) << log;
        EXPECT_GE(took, 900);
        EXPECT_LT(took, 5000) << hang;
    }
}

}  // namespace
