// End-to-end tests of the opt-in extensions (configuration line 11 "Y") in
// the built reelhous on a pty: the menu's six choices, a search over the
// demo's volumes built by reelvol, the request made from a result, reelvol
// restoring it and "Your requests" showing it restored to its caller and to
// nobody else; a hang-up during the search of a large catalogue; and
// "Your requests" without REELVOL/.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doordir.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

const std::string E = "\x1b";

Settings Extended() {
    Settings s;
    s.extensions = "Y";
    s.downloadArea = "the Restored files area";
    return s;
}

// Starts another call in the same door directory, by the caller DOOR.SYS
// names.
void NewCall(AppDoor& door, const std::string& caller) {
    std::vector<std::string> dropFile = DoorSysLines();
    dropFile[9] = caller;
    door.NewCall(dropFile);
}

// Line 11 absent, "N" or anything but "Y": the caller receives the same
// bytes and the door leaves the same files, keys 5 and 6 included.
TEST(Extensions, OffGivesTheDoorAsItWas) {
    auto call = [](const std::string& line11, std::string& drop) {
        Settings s;
        s.extensions = line11;
        AppDoor door(s);
        door.Start(true);
        door.Send("5");
        door.At(E + "[20;58f", "6");
        door.At(E + "[20;58f", "2");
        door.At("< Q > to Quit? >", "3\r");
        door.At("Continue", "\r");
        door.At("< Q > to Quit? >", "q\r");
        door.At("Enter your selection ", "4");
        EXPECT_EQ(door.End(), 255);
        // The time left (lines 18 and 19) moves with the clock's minute.
        std::vector<std::string> lines = TextLines(door.dir.Read("DOOR.SYS"));
        if (lines.size() > 18) lines[17] = lines[18] = "";
        drop = JoinCrLf(lines);
        return door.seen;
    };
    std::string dropBefore, drop;
    const std::string before = call("", dropBefore);
    EXPECT_TRUE(Has(before, "1,2,3 or 4"));
    for (const char* line11 : {"N", "n", "YES", "0"}) {
        EXPECT_EQ(call(line11, drop), before) << line11;
        EXPECT_EQ(drop, dropBefore) << line11;
    }
}

TEST(Extensions, MenuOfSixChoices) {
    AppDoor door(Extended());
    door.Start(true);
    const std::string& s = door.seen;
    EXPECT_TRUE(Has(s, E + "[18;24f" + E + "[1;34;40m" + E + "[1;33;40m(4)" + E + "[0m" + E +
                           "[1;34;40m Quit back to the bbs"))
        << "the four choices where they were";
    EXPECT_TRUE(Has(s, E + "[19;24f" + E + "[1;36;40m" + E + "[1;33;40m(5)" + E + "[0m" + E +
                           "[1;36;40m Search the catalogue "));
    EXPECT_TRUE(Has(s, E + "[20;24f" + E + "[1;32;40m" + E + "[1;33;40m(6)" + E + "[0m" + E +
                           "[1;32;40m Your requests "));
    EXPECT_TRUE(Has(s, E + "[21;23f" + E + "[1;33;40mEnter your selection " + E + "[1;32;40m1,2,3,4,5 or 6" +
                           E + "[0m" + E + "[1;33;40m ? "));
    EXPECT_FALSE(Has(s, "[19;11f")) << "row 19 holds choice 5 now";
    // Choice 6 without REELVOL/: one line, a pause, the menu again.
    door.Send("6");
    ContinuePast(door, "Requests on this board are handled by the sysop by hand.");
    door.At("Enter your selection ", "x");
    door.At(E + "[21;62f", "4");
    EXPECT_EQ(door.End(), 255);
}

// The demo's door directory with its volumes built from the example
// archives by reelvol, and the example REELREQ.BAT that queues requests.
void MakeDemo(AppDoor& door) {
    const std::string src = std::string(SOURCE_DIR) + "/examples";
    for (const char* f : {"VOLUME", "HELP.INF", "POST.MSG"})
        door.dir.Write(f, ReadFileBytes(src + "/demo/" + f));
    std::filesystem::create_directories(door.dir.File("tapes"));
    std::filesystem::create_directories(door.dir.File("downloads"));
    const char* titles[] = {"Communications programs and board lists", "Games, part one",
                            "Games, part two, with sources"};
    const char* tapes[] = {"1.tar.gz", "2.zip", "3.iso.gz"};
    for (int v = 0; v < 3; ++v) {
        std::string tape = door.dir.File(std::string("tapes/") + tapes[v]);
        std::filesystem::copy_file(src + "/volumes/" + tapes[v], tape);
        std::string out, err;
        ASSERT_EQ(RunCaptured({REELVOL_BIN, "add", door.dir.path, std::to_string(v + 1), tape, titles[v]},
                              out, err),
                  0)
            << err;
    }
    door.dir.Write("REELREQ.BAT", ReadFileBytes(src + "/volumes/REELREQ.BAT"));
    chmod(door.dir.File("REELREQ.BAT").c_str(), 0755);
}

TEST(Extensions, SearchRequestRestoreAndYourRequests) {
    AppDoor door(Extended());
    ASSERT_NO_FATAL_FAILURE(MakeDemo(door));
    setenv("REELVOL", REELVOL_BIN, 1);
    door.Start(true);
    door.Send("5");
    door.At("to search for? or < Q > to Quit? >", "gameof\r");
    door.At(" found for \"gameof\".", "");
    EXPECT_TRUE(Has(door.seen, "GAMEOF~1.TXT")) << door.seen;
    door.At(" to request? or < Q > to Quit? >", "gameof~1.txt\r");
    // The volume came with the result: straight to the second name.
    door.At("Enter file # " + E + "[1;37;40m2 of 7", "r\r");
    door.At("Continue", "\r");
    door.At("(1) GAMEOF~1.TXT ", "");
    door.At("(Y/N) > ", "y\r");
    ASSERT_EQ(door.End(), 254);
    unsetenv("REELVOL");
    if (!std::filesystem::exists(door.dir.File("REELVOL/callers")))
        GTEST_SKIP()
            << "this reelvol keeps no callers' index (REELVOL/callers/), so \"Your requests\" has nothing "
               "to show";

    // Before the restore: waiting, first in the queue.
    NewCall(door, "JOHN DOE");
    door.Send("6");
    door.At("Volume 3: GAMEOF~1.TXT", "");
    ContinuePast(door, "waiting, number 1 in the queue");
    door.At("Enter your selection ", "4");
    EXPECT_EQ(door.End(), 255);

    std::string out, err;
    ASSERT_EQ(
        RunCaptured({REELVOL_BIN, "restore", door.dir.path, "--to", door.dir.File("downloads")}, out, err), 0)
        << err;
    ASSERT_TRUE(std::filesystem::exists(door.dir.File("downloads/GAMEOF~1.TXT")));

    NewCall(door, "JOHN DOE");
    // The news stands under the menu, before its prompt.
    EXPECT_TRUE(Has(door.seen, E + "[22;10f" + E +
                                   "[1;37;40m1 of your requests has been restored: see (6) Your requests"))
        << door.seen;
    door.Send("6");
    ContinuePast(door, "GAMEOF~1.TXT: restored, in the Restored files area");
    door.At("Enter your selection ", "4");
    EXPECT_EQ(door.End(), 255);

    // Another caller sees none of it.
    NewCall(door, "JANE ROE");
    EXPECT_FALSE(Has(door.seen, "of your requests")) << "no news for a caller without requests";
    door.Send("6");
    ContinuePast(door, "You have no requests.");
    door.At("Enter your selection ", "4");
    EXPECT_EQ(door.End(), 255);
    EXPECT_FALSE(Has(door.seen, "GAMEOF")) << door.seen;
    EXPECT_FALSE(Has(door.seen, "JOHN DOE"));
}

TEST(Extensions, HangUpDuringASearchOfALargeCatalogue) {
    AppDoor door(Extended());
    {
        std::ofstream out(door.dir.File("REELINDX.DAT"), std::ios::binary);
        std::string line = "F0000000.ZIP       Backup of a project   1000k 12-20-94\r\n";
        for (int i = 0; i < 2000000; ++i) out << line;  // about 110 MB, no line holds the search
    }
    door.Start(true);
    door.Send("5");
    door.At("to Quit? >", "nothing-like-it\r");
    ASSERT_TRUE(door.Until(E + "[2J"));  // the results' screen: the scan has begun
    const int64_t t0 = NowMs();
    kill(door.pid, SIGHUP);
    int code = -1;
    ASSERT_TRUE(WaitEnd(door.pid, kPatienceMs, code));
    const int64_t took = NowMs() - t0;
    door.ended = true;
    EXPECT_EQ(code, 0);
    std::printf("[ measured ] door ended %lld ms after SIGHUP during the scan\n",
                static_cast<long long>(took));
    door.ExpectDropFileWrittenBack();
}

}  // namespace
