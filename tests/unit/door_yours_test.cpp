// The caller's own requests: the callers' index file (whose name is the hex
// of the caller's name) read only when its caller line is this caller's,
// each state put in words, files of a finished request with the download
// area, nonsense and unreadable files, no REELVOL/ at all, and the news.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "door/yours.h"
#include "door_env.h"
#include "tests/support/queue_fields.h"

namespace {

// Builds the REELVOL/ files in a temporary directory and checks what the door makes of them for
// the calling user: the lines listed for each request and the one-line news. Index writes a
// caller's event file, and tests add queue entries, worker.state and done files beside it. Shown
// then reads the index, takes a view of the queue and turns each request into lines, so the files
// must be in place before it is called. Expected lists are compared whole, which makes order and
// exact wording part of the check.
class OwnRequests : public DoorCall {
   protected:
    void SetUp() override {
        DoorCall::SetUp();
        Door.extras.Extensions = "Y";
        std::filesystem::create_directories("REELVOL/callers");
        std::filesystem::create_directories("REELVOL/queue");
        std::filesystem::create_directories("REELVOL/done");
    }
    // The file name comes from name, while the caller line inside can be set apart from it through
    // callerLine; that is how a test makes a file whose key and owner disagree. A second call for
    // the same name replaces the file.
    void Index(const std::string& name, const std::string& events, const std::string& callerLine = "") {
        dir.Write("REELVOL/callers/" + CallerIndexKey(name),
                  "reelvol caller 1\ncaller " + (callerLine.empty() ? name : callerLine) + "\n" + events);
    }
    std::vector<std::string> Shown() {
        std::vector<OwnRequest> list;
        // An index that belongs to someone else also counts as Read, with an empty list. EXPECT is
        // used since ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(ReadOwnRequests(Call.caller.UserName, list), OwnRead::Read);
        QueueView q = ReadQueueView();
        std::vector<std::string> out;
        for (const OwnRequest& r : list)
            for (const ShownLine& l : RequestLines(r, q, Door)) out.push_back(l.text);
        return out;
    }
};

// The same cases as reelvol's copy, which writes what the door reads.
TEST_F(OwnRequests, KeyAndFieldsAsReelvolWritesThem) {
    for (const CallerKeyCase& c : kCallerKeyCases) EXPECT_EQ(CallerIndexKey(c.name), c.key) << c.name;
    for (const UnescapeCase& c : kUnescapeCases) EXPECT_EQ(UnescapeField(c.escaped), c.text) << c.escaped;
}

TEST_F(OwnRequests, EveryStateNewestFirst) {
    Door.extras.DownloadArea = "the Restored files area";
    // Fields are parted by tabs: time, request, state, details. The time shown is that of the
    // queued event, so R5, queued at 11:30 and cancelled at 11:31, appears as 11:30. For kept
    // requests the word after the state picks the wording, and the raw detail, such as the device
    // name, is not shown.
    Index("JOHN DOE",
          "2026-12-20T10:00:00Z\tR1\tqueued\t3 GAME.ZIP DOCS.TXT\n"
          "2026-12-20T10:05:00Z\tR1\tdone\t1 restored, 1 not found\n"
          "2026-12-21T09:00:00Z\tR2\tqueued\t3 *.*\n"
          "2026-12-21T09:01:00Z\tR2\tkept\tsource\tdrive /dev/nst0: no tape\n"
          "2026-12-21T10:00:00Z\tR3\tqueued\t1 ONE.ZIP\n"
          "2026-12-21T11:00:00Z\tR4\tqueued\t1 TWO.ZIP\n"
          "2026-12-21T11:30:00Z\tR5\tqueued\t1 GONE.ZIP\n"
          "2026-12-21T11:31:00Z\tR5\tcancelled\n"
          "2026-12-21T11:40:00Z\tR6\tqueued\t1 BAD.ZIP\n"
          "2026-12-21T11:41:00Z\tR6\tkept\tspace\t/srv/files: 0 bytes free\n");
    // R0 (someone else's) was retried by the sysop, so it goes first.
    dir.Write("REELVOL/queue/R0", "reelvol request 2\nretried 2026-12-21T11:50:00Z\n");
    // With R0 first, R2 and R3 stand ahead of R4, which makes it number 4. The kept R2 and the
    // running R3 are counted, while .incoming is not.
    dir.Write("REELVOL/queue/R2", "reelvol request 2\n");
    dir.Write("REELVOL/queue/R3", "reelvol request 2\n");
    dir.Write("REELVOL/queue/R4", "reelvol request 2\n");
    dir.Write("REELVOL/queue/R6", "reelvol request 2\n");
    dir.Write("REELVOL/queue/.incoming", "");
    // The test's own process id belongs to a process that is certainly running, so the worker
    // counts as alive and R3 shows as being restored.
    dir.Write("REELVOL/worker.state",
              "reelvol worker 1\npid " + std::to_string(getpid()) + "\nrequest R3\nfile ONE.ZIP\nbytes 10\n");
    // For a finished request the file lines here give one shown line per file, in place of the
    // summary in the index. The download area is added to restored files only.
    dir.Write("REELVOL/done/R1",
              "reelvol request 2\nstate done\nfile restored\tGAME.ZIP\t120 bytes\n"
              "file not found\tDOCS.TXT\n");
    EXPECT_EQ(Shown(), (std::vector<std::string>{
                           "12-21-2026 11:40  Volume 1: BAD.ZIP",
                           "     kept back: the download area is full; it will be tried again",
                           "12-21-2026 11:30  Volume 1: GONE.ZIP",
                           "     cancelled",
                           "12-21-2026 11:00  Volume 1: TWO.ZIP",
                           "     waiting, number 4 in the queue",
                           "12-21-2026 10:00  Volume 1: ONE.ZIP",
                           "     being restored now",
                           "12-21-2026 09:00  Volume 3: the whole volume",
                           "     kept back: the tape is not mounted; it will be tried again",
                           "12-20-2026 10:00  Volume 3: GAME.ZIP DOCS.TXT",
                           "     GAME.ZIP: restored, in the Restored files area",
                           "     DOCS.TXT: not on the tape",
                       }));
}

TEST_F(OwnRequests, StaleWorkerAndUnfinishedLastLine) {
    // The last event has no newline, so it counts as still being written and is ignored: R1 stays
    // queued although the text says done.
    Index("JOHN DOE", "2026-12-21T09:00:00Z\tR1\tqueued\t3 A.ZIP\n2026-12-21T09:05:00Z\tR1\tdone\t1 rest");
    dir.Write("REELVOL/queue/R1", "reelvol request 2\n");
    // No process has this id, so the file is taken as left by a dead worker and R1 shows as
    // waiting, not as being restored.
    dir.Write("REELVOL/worker.state", "reelvol worker 1\npid 999999999\nrequest R1\n");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"12-21-2026 09:00  Volume 3: A.ZIP",
                                                 "     waiting, number 1 in the queue"}));
}

TEST_F(OwnRequests, NobodyElsesRequest) {
    // Another caller's index, one under this caller's key naming someone
    // else, and one whose name shares the first 100 bytes.
    Index("JANE ROE", "2026-12-21T09:00:00Z\tR9\tqueued\t3 HERS.ZIP\n");
    // The key is the caller's own but the caller line says JANE ROE, so finding a file under the
    // right name is not enough to show its requests.
    Index("JOHN DOE", "2026-12-21T09:00:00Z\tR8\tqueued\t3 NOT.ZIP\n", "JANE ROE");
    EXPECT_TRUE(Shown().empty());
    Call.caller.UserName = std::string(100, 'A') + "X";
    Index(std::string(100, 'A') + "Y", "2026-12-21T09:00:00Z\tR7\tqueued\t3 LONG.ZIP\n");
    EXPECT_TRUE(Shown().empty());
}

TEST_F(OwnRequests, NonsenseNeverShownRaw) {
    Index("JOHN DOE",
          "garbage line\n\t\t\n2026-12-21T09:00:00Z\t../../etc/passwd\tdone\n"
          "2026-12-21T09:00:00Z\tR1\tqueued\t3 \x1b[2J@X@.ZIP\n"
          "not-a-date\tR2\tqueued\n2026-12-21T09:00:00Z\tR3\tmade-up\n"
          "2026-12-21T09:00:00Z\tR1\tdone\n");
    // An outcome the door does not know is shown as written, with escape bytes replaced:
    // "odd-outcome" stays, and the altered "restored" gets no wording of its own.
    dir.Write("REELVOL/done/R1", "file \x1b[5mrestored\tEVIL\x1b[2J\nfile odd-outcome\tX.ZIP\n");
    std::vector<std::string> shown = Shown();
    for (const std::string& l : shown) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
    EXPECT_EQ(shown, (std::vector<std::string>{"(no date)  (no file named)", "     waiting",
                                               "12-21-2026 09:00  Volume 3: ?[2J@X@.ZIP",
                                               "     EVIL?[2J: ?[5mrestored", "     X.ZIP: odd-outcome"}));
}

TEST_F(OwnRequests, WithoutReelvolOrUnreadable) {
    std::filesystem::remove_all("REELVOL");
    // The key press has to be waiting before the call, as nothing else can supply it while
    // YourRequests runs.
    FakeLineFeed("\r");
    YourRequests(Door, Call.caller);
    EXPECT_NE(FakeLineSent().find("Requests on this board are handled by the sysop by hand."),
              std::string::npos);
    std::vector<OwnRequest> list;
    EXPECT_EQ(ReadOwnRequests("JOHN DOE", list), OwnRead::NoReelvol);
    // The path exists but cannot be read as a file, which must be told apart from a board that has
    // no REELVOL/ at all.
    std::filesystem::create_directories("REELVOL/callers/" + CallerIndexKey("JOHN DOE"));
    EXPECT_EQ(ReadOwnRequests("JOHN DOE", list), OwnRead::Unreadable) << "a directory where the index stands";
    // Root passes over permission bits, so the directories closed below would still open and these
    // checks would fail.
    if (geteuid() != 0) {
        std::filesystem::remove_all("REELVOL/callers");
        std::filesystem::create_directories("REELVOL/callers");
        chmod("REELVOL/callers", 0);
        EXPECT_EQ(ReadOwnRequests("JOHN DOE", list), OwnRead::Unreadable);
        EXPECT_EQ(RequestNews(Call.caller), "");
        // The inner directory is opened again before the outer one is closed, because with REELVOL
        // at mode 0 nothing beneath it can be reached. Both end at 0755 so that the temporary tree
        // can be removed.
        chmod("REELVOL/callers", 0755);
        chmod("REELVOL", 0);
        EXPECT_EQ(ReadOwnRequests("JOHN DOE", list), OwnRead::Unreadable);
        chmod("REELVOL", 0755);
    }
}

TEST_F(OwnRequests, NewsSinceTheLatestRequest) {
    // The latest request is R3, queued at 09:00:01. Only events after that count: R2 done at 09:05
    // and R3 done at 09:06 make 2, while R1, done the day before, is left out.
    Index("JOHN DOE",
          "2026-12-20T10:00:00Z\tR1\tqueued\t3 A.ZIP\n2026-12-20T10:05:00Z\tR1\tdone\t1 restored\n"
          "2026-12-21T09:00:00Z\tR2\tqueued\t3 B.ZIP\n2026-12-21T09:05:00Z\tR2\tdone\t1 restored\n"
          "2026-12-21T09:00:01Z\tR3\tqueued\t3 C.ZIP\n2026-12-21T09:06:00Z\tR3\tdone\t1 restored\n");
    EXPECT_EQ(RequestNews(Call.caller), "2 of your requests have been restored: see (6) Your requests");
    // A kept request is news but not a restored one, hence the other wording; with nothing but the
    // queued event, as in the last index, there is no news and the text is empty.
    Index("JOHN DOE",
          "2026-12-21T09:00:00Z\tR2\tqueued\t3 B.ZIP\n2026-12-21T09:05:00Z\tR2\tkept\tsource\tx\n");
    EXPECT_EQ(RequestNews(Call.caller), "1 of your requests has news: see (6) Your requests");
    Index("JOHN DOE", "2026-12-21T09:00:00Z\tR2\tqueued\t3 B.ZIP\n");
    EXPECT_EQ(RequestNews(Call.caller), "");
}

}  // namespace
