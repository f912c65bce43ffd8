// End-to-end: a caller who stops reading while the door sends a 2 MB help
// line, then hangs up.  On a device, standard input and output, and a
// socket, a SIGHUP, a SIGTERM or the line going away ends the door with the
// drop file written back; the time it takes is measured by the hang-up
// benchmark (bench/hangup_bench), not here.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "stalled.h"

namespace {

struct StallCase {
    StallLine line;
    StallEnd how;
};

TEST(HangupDuringAStalledSend, EndsAndWritesTheDropFileBack) {
    const StallCase cases[] = {
        {StallLine::Device, StallEnd::Sighup},   {StallLine::Device, StallEnd::Sigterm},
        {StallLine::Device, StallEnd::LineGone}, {StallLine::Stdio, StallEnd::Sighup},
        {StallLine::Stdio, StallEnd::Sigterm},   {StallLine::Stdio, StallEnd::LineGone},
        {StallLine::Socket, StallEnd::Sighup},   {StallLine::Socket, StallEnd::LineGone},
    };
    std::vector<std::unique_ptr<StalledCall>> calls;
    std::vector<std::thread> threads;
    for (const StallCase& c : cases) {
        calls.push_back(std::make_unique<StalledCall>());
        StalledCall* call = calls.back().get();
        call->program = REELHOUS_BIN;
        threads.emplace_back([call, c] { call->Run(c.line, c.how); });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const StalledCall& call = *calls[i];
        SCOPED_TRACE(std::string(StallLineName(cases[i].line)) + ", " + StallEndName(cases[i].how));
        ASSERT_EQ(call.failure, "");
        EXPECT_TRUE(call.ended);
        EXPECT_EQ(call.exitCode, 0);  // as after any lost carrier
        EXPECT_TRUE(call.DropFileWrittenBack()) << call.dir.Read("DOOR.SYS").substr(0, 200);
    }
}

}  // namespace
