// The caller's search over a catalogue: the first part of the input is the
// text typed, the second the catalogue.  The block scan never fails and
// gives exactly the lines a line-by-line reading with the same pattern
// gives, in their order.
#include <string>
#include <vector>

#include "door/search.h"
#include "fuzz/doorfuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = Parts(data, size, 2);
    FuzzReset();
    WriteFile("REELINDX.DAT", parts[1]);
    const SearchPattern pattern = MakeSearchPattern(parts[0]);
    std::string scanned, read;
    auto scan = [&] {
        CatalogueScan s;
        ScanOpen(s, "REELINDX.DAT");
        std::string_view line;
        while (ScanNext(s, pattern, line)) scanned.append(line).append("\n");
    };
    if (EndsProcess(scan)) Fault("the scan fails on a catalogue that is there");
    auto lines = [&] {
        TextFile f;
        TextOpen(f, "REELINDX.DAT");
        std::string line;
        while (TextReadLine(f, line))
            if (!line.empty() && LineMatches(pattern, line)) read.append(line).append("\n");
    };
    if (EndsProcess(lines)) Fault("the line-by-line reading fails");
    if (scanned != read) Fault("the scan and the line-by-line reading differ", scanned, read);
    return 0;
}
