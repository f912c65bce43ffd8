// Hang-up benchmark: a caller stops reading while the door sends a 2 MB
// help line, then the BBS signals the door (SIGHUP, SIGTERM) or the line
// goes away, on a device, stdio and a socket; the time from the hang-up to
// the door's end (drop file written back).  The reference is the same
// hang-up at the idle menu prompt, measured in the same run.  Usage:
// hangup_bench [runs [reelhous]]  (default 3 runs, the reelhous beside it).
#include "bench/benchdoor.h"
#include "tests/e2e/stalled.h"

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    if (runs <= 0) runs = 3;
    std::string reelhous = argc > 2 ? argv[2] : ReelhousBeside(argv[0]);
    const std::pair<StallLine, StallEnd> cases[] = {
        {StallLine::Device, StallEnd::Sighup}, {StallLine::Device, StallEnd::Sigterm},
        {StallLine::Stdio, StallEnd::Sighup},  {StallLine::Stdio, StallEnd::Sigterm},
        {StallLine::Socket, StallEnd::Sighup}, {StallLine::Socket, StallEnd::LineGone},
    };
    for (auto [line, how] : cases) {
        std::vector<double> stalled, idle;
        bool written = true;
        for (int i = 0; i < runs; ++i) {
            for (bool stall : {true, false}) {
                StalledCall call;
                call.program = reelhous;
                if (!call.Run(line, how, stall)) {
                    std::fprintf(stderr, "%s, %s: %s\n", StallLineName(line), StallEndName(how),
                                 call.failure.c_str());
                    if (!call.ended) call.endMs = 20000;
                }
                (stall ? stalled : idle).push_back(call.endMs);
                if (stall) written = written && call.DropFileWrittenBack();
            }
        }
        std::string what =
            std::string("hang-up (") + StallEndName(how) + ") in a stalled send, " + StallLineName(line);
        Row(what, Fmt("%.0f ms", MedianOf(stalled)) + (written ? "" : " (DOOR.SYS not written)"),
            Fmt("%.0f ms (the same at the idle menu)", MedianOf(idle)));
    }
    return 0;
}
