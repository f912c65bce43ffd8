// "Your requests" over a REELVOL/ edited into anything: the first part of
// the input is JOHN DOE's callers' index, the second a result file named
// by every id in it, the third worker.state.  Reading and showing them
// never fails, never shows a control character, and an index whose caller
// line is not JOHN DOE's shows nothing.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "door/yours.h"
#include "doorenv.h"
#include "fuzz/doorfuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = Parts(data, size, 3);
    FuzzReset();
    for (const char* d : {"REELVOL", "REELVOL/callers", "REELVOL/done", "REELVOL/queue"}) mkdir(d, 0755);
    const std::string caller = "JOHN DOE";
    WriteFile("REELVOL/callers/" + CallerIndexKey(caller), parts[0]);
    WriteFile("REELVOL/worker.state", parts[2]);
    std::vector<OwnRequest> list;
    if (EndsProcess([&] { ReadOwnRequests(caller, list); })) Fault("reading the index fails");
    // The index's caller line, as a reader of lines ended by LF takes it.
    auto line = [&](size_t n) {
        size_t start = 0;
        for (size_t i = 0; i < n && start != std::string::npos; ++i) {
            start = parts[0].find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) return std::string("\n");
        size_t end = parts[0].find('\n', start);
        if (end == std::string::npos) return std::string("\n");  // unfinished: not read
        std::string l = parts[0].substr(start, end - start);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        return l;
    };
    const std::string second = line(1);
    const bool theirs = line(0) == "reelvol caller 1" && second.rfind("caller ", 0) == 0 &&
                        UnescapeField(second.substr(7)) == caller;
    if (!theirs && !list.empty()) Fault("requests shown from an index that is not the caller's", parts[0]);
    for (const OwnRequest& r : list) {
        WriteFile("REELVOL/done/" + r.id, parts[1]);
        WriteFile("REELVOL/queue/" + r.id, parts[1]);
    }
    std::vector<ShownLine> shown;
    auto show = [&] {
        QueueView q = ReadQueueView();
        for (const OwnRequest& r : list)
            for (const ShownLine& l : RequestLines(r, q, Door)) shown.push_back(l);
    };
    if (EndsProcess(show)) Fault("showing the requests fails");
    for (const ShownLine& l : shown)
        for (unsigned char c : l.text)
            if (c < 32 || c == 127) Fault("a control character is shown", l.text);
    return 0;
}
