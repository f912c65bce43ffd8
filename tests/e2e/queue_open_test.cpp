// End-to-end tests of the restore queue in the open: two callers confirm
// requests at the door over a pty; status lists them; cancel, retry and
// restore --notify do what they say; the page is written, parses and holds
// the figures; expire removes only restored files past their age that
// nobody changed.  Also a request cancelled while in hand, hostile names on
// the page, and the bad input each command refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tests/e2e/doordir.h"
#include "tests/e2e/voldoor.h"
#include "tests/support/archives.h"
#include "tests/support/proc.h"
#include "tests/support/text.h"

namespace {

// reelvol status's exit bits, as reelvol(1) gives them.
constexpr int kKeptBit = 8, kBadBit = 16, kNoWorkerBit = 32, kUnreachableBit = 64;

// A minimal HTML check: every tag closed in order (void elements aside),
// attribute values quoted, nothing but text between tags, no script.
// Returns what is wrong, or "".
std::string HtmlFault(const std::string& page) {
    static const std::set<std::string> voids = {"meta", "br", "hr", "img", "link", "input"};
    std::vector<std::string> open;
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '>') return "a bare > at " + std::to_string(i);
        if (page[i] != '<') continue;
        size_t end = page.find('>', i);
        if (end == std::string::npos) return "a tag without its end at " + std::to_string(i);
        std::string tag = page.substr(i + 1, end - i - 1);
        if (tag.find('<') != std::string::npos) return "a < inside a tag at " + std::to_string(i);
        i = end;
        if (tag.rfind("!DOCTYPE", 0) == 0) continue;
        bool closing = !tag.empty() && tag[0] == '/';
        std::string name =
            tag.substr(closing ? 1 : 0, tag.find_first_of(" \t\n", closing ? 1 : 0) - (closing ? 1 : 0));
        if (name == "script") return "a script";
        size_t quotes = 0;
        for (char c : tag) quotes += c == '"';
        if (quotes % 2) return "an attribute quote not closed in <" + tag + ">";
        if (closing) {
            if (open.empty() || open.back() != name)
                return "</" + name + "> closes " + (open.empty() ? "nothing" : open.back());
            open.pop_back();
        } else if (!voids.count(name)) {
            open.push_back(name);
        }
    }
    return open.empty() ? "" : "<" + open.back() + "> never closed";
}

bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += n;
    }
    return true;
}

// A REELREQ.BAT that queues with the reelvol under test.
std::string QueueingBatch() {
    return std::string("#!/bin/sh\nexec '") + REELVOL_BIN + "' queue \"$REEL_DOORDIR\" \"$@\"\n";
}

// A --notify command that records the environment it was given, one block
// a run, and says something for the worker's log.
const char kNotifier[] =
    "#!/bin/sh\n"
    "{ echo \"ARG=$1\"; echo \"REEL_REQUEST=$REEL_REQUEST\"; echo \"REEL_RESULT=$REEL_RESULT\";\n"
    "  echo \"REEL_CALLER=$REEL_CALLER\"; echo \"REEL_NODE=$REEL_NODE\"; printf '%s' \"$REEL_FILES\"; echo "
    "---; }"
    " >> \"$(dirname \"$0\")/notes.txt\"\n"
    "echo \"told $REEL_CALLER\"\n";

// Blocks of the recorder's notes.
std::vector<std::string> Notes(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t end; (end = text.find("---\n", at)) != std::string::npos; at = end + 4)
        out.push_back(text.substr(at, end - at));
    return out;
}

// One caller's call: the door over a pty, the caller asking for GAME.ZIP
// and DOCS.TXT from the volume, confirming.
void CallAndRequest(AppDoor& door, const std::string& name, const std::string& node,
                    const std::string& volume) {
    std::vector<std::string> dropFile = DoorSysLines();
    dropFile[3] = node;
    dropFile[9] = name;
    door.NewCall(dropFile);
    RequestKeys keys;
    keys.volume = volume + "\r";
    RequestTwoNames(door, keys);
    EXPECT_EQ(door.End(), 254) << "a confirmed request";
}

TEST(QueueInTheOpen, TwoCallersStatusCancelRetryNotifyPageAndExpire) {
    AppDoor door;
    const std::string game = TestBytes(40000, 7), docs = "The documents\r\n";
    WriteTestArchive(door.dir.File("tape3.tgz"), "pax", "gzip",
                     {FileEntry("games/GAME.ZIP", game), FileEntry("games/docs.txt", docs)});
    mkdir(door.dir.File("vault4").c_str(), 0755);
    door.dir.Write("vault4/GAME.ZIP", "another game");
    door.dir.Write("vault4/DOCS.TXT", "other documents");
    ASSERT_EQ(Vol({"add", door.dir.path, "3", door.dir.File("tape3.tgz"), "Games"}).code, 0);
    ASSERT_EQ(Vol({"add", door.dir.path, "4", door.dir.File("vault4"), "The vault"}).code, 0);
    // Volume 4's disc is out of the drive.
    ASSERT_EQ(rename(door.dir.File("vault4").c_str(), door.dir.File("vault4.away").c_str()), 0);
    door.dir.Write("REELREQ.BAT", QueueingBatch());
    chmod(door.dir.File("REELREQ.BAT").c_str(), 0755);
    const std::string downloads = door.dir.File("downloads"), page = door.dir.File("www/status.html");
    mkdir(downloads.c_str(), 0755);
    mkdir(door.dir.File("www").c_str(), 0755);
    door.dir.Write("notify.sh", kNotifier);

    CallAndRequest(door, "JANE DOE", "1", "3");
    CallAndRequest(door, "JOHN SMITH", "2", "4");

    Ran st = Vol({"status", door.dir.path});
    EXPECT_EQ(st.code, kNoWorkerBit | kUnreachableBit) << st.out << st.err;
    EXPECT_TRUE(Has(st.out, "Worker: not running")) << st.out;
    EXPECT_TRUE(Has(st.out, "Queue: 2 waiting")) << st.out;
    EXPECT_TRUE(Has(st.out, "JANE DOE")) << st.out;
    EXPECT_TRUE(Has(st.out, "JOHN SMITH")) << st.out;
    EXPECT_TRUE(Has(st.out, "GAME.ZIP docs.txt")) << "the names as asked: " << st.out;
    EXPECT_TRUE(Has(st.out, "4      NOT READY")) << "the volume to mount next: " << st.out;
    std::vector<std::string> ids = DirNames(door.dir.File("REELVOL/queue"));
    ASSERT_EQ(ids.size(), 2u);

    // A third request, from outside the door, is cancelled by a prefix of its id.
    setenv("REEL_CALLER", "MARY ROE", 1);
    ASSERT_EQ(Vol({"queue", door.dir.path, "0", "3", "GAME.ZIP"}).code, 0);
    unsetenv("REEL_CALLER");
    std::vector<std::string> three = DirNames(door.dir.File("REELVOL/queue"));
    ASSERT_EQ(three.size(), 3u);
    std::string third = three[2];
    Ran ambiguous = Vol({"cancel", door.dir.path, third.substr(0, 4)});
    EXPECT_EQ(ambiguous.code, 3);
    EXPECT_TRUE(Has(ambiguous.err, "give more of it")) << ambiguous.err;
    EXPECT_EQ(DirNames(door.dir.File("REELVOL/queue")).size(), 3u) << "nothing changed";
    size_t unique = 0;
    while (unique < third.size() && third.compare(0, unique, ids[1], 0, unique) == 0) ++unique;
    Ran cancel = Vol({"cancel", door.dir.path, third.substr(0, unique)});
    EXPECT_EQ(cancel.code, 0) << cancel.err;
    EXPECT_TRUE(Has(cancel.out, third + ": cancelled")) << cancel.out;
    std::string cancelled = door.dir.Read("REELVOL/done/" + third);
    EXPECT_TRUE(Has(cancelled, "\nstate cancelled\n")) << cancelled;
    EXPECT_TRUE(Has(cancelled, "\nfile cancelled\tGAME.ZIP\tcancelled by the sysop\n")) << cancelled;

    Ran restore = Vol({"restore", door.dir.path, "--to", downloads, "--notify",
                       "sh " + door.dir.File("notify.sh") + " 'two words'", "--html", page});
    EXPECT_EQ(restore.code, 1) << "volume 4's request is kept: " << restore.err;
    EXPECT_TRUE(Has(restore.err, "notify sh: told JANE DOE"))
        << "the command's output in the log: " << restore.err;
    EXPECT_TRUE(ReadFileBytes(downloads + "/GAME.ZIP") == game);
    EXPECT_EQ(DirNames(door.dir.File("REELVOL/queue")), std::vector<std::string>{ids[1]});

    st = Vol({"status", door.dir.path});
    EXPECT_EQ(st.code, kKeptBit | kNoWorkerBit | kUnreachableBit) << st.out;
    EXPECT_TRUE(Has(st.out, "Queue: 1 waiting, 1 kept back")) << st.out;
    EXPECT_TRUE(Has(st.out, "source: GAME.ZIP: source of volume 4: ")) << st.out;
    EXPECT_TRUE(Has(st.out, "restored        GAME.ZIP")) << st.out;

    // The page: HTML that parses, the figures on it, no caller's name.
    std::string html = ReadFileBytes(page);
    EXPECT_EQ(HtmlFault(html), "") << html;
    EXPECT_TRUE(Has(html, "Waiting: <span class=\"n\">1</span>")) << html;
    EXPECT_TRUE(Has(html, "Finished: <span class=\"n\">2</span>")) << html;
    EXPECT_TRUE(Has(html, "kept back")) << html;
    EXPECT_FALSE(Has(html, "JANE DOE")) << "callers stay off a public page";
    EXPECT_EQ(Vol({"status", door.dir.path, "--html", page, "--show-callers"}).code,
              kKeptBit | kNoWorkerBit | kUnreachableBit);
    EXPECT_TRUE(Has(ReadFileBytes(page), "JANE DOE")) << "asked for";

    // The disc is back; the kept request is retried by its id and restored.
    ASSERT_EQ(rename(door.dir.File("vault4.away").c_str(), door.dir.File("vault4").c_str()), 0);
    Ran retry = Vol({"retry", door.dir.path, ids[1]});
    EXPECT_EQ(retry.code, 0) << retry.err;
    EXPECT_TRUE(Has(ReadFileBytes(door.dir.File("REELVOL/queue/" + ids[1])), "\nretried ")) << "at the head";
    restore = Vol({"restore", door.dir.path, "--to", downloads, "--notify",
                   "sh " + door.dir.File("notify.sh") + " 'two words'"});
    EXPECT_EQ(restore.code, 0) << restore.err;
    std::string second = door.dir.Read("REELVOL/done/" + ids[1]);
    EXPECT_TRUE(Has(second, "\nfile restored\tGAME.ZIP\t12 bytes from volume 4")) << second;
    EXPECT_TRUE(Has(second, "\nstate done\n")) << second;
    EXPECT_EQ(ReadFileBytes(downloads + "/GAME.ZIP"), "another game");

    // The notify command heard each end: the sysop's cancel (told by the
    // next worker), done, kept, done.
    std::vector<std::string> notes = Notes(door.dir.Read("notes.txt"));
    ASSERT_EQ(notes.size(), 4u) << door.dir.Read("notes.txt");
    EXPECT_TRUE(Has(notes[1], "ARG=two words\nREEL_REQUEST=" + ids[0] +
                                  "\nREEL_RESULT=done\nREEL_CALLER=JANE DOE\n"
                                  "REEL_NODE=1\nGAME.ZIP: restored (40000 bytes from volume 3)\n"
                                  "DOCS.TXT: restored"))
        << notes[1];
    EXPECT_TRUE(
        Has(notes[2], "REEL_REQUEST=" + ids[1] + "\nREEL_RESULT=kept\nREEL_CALLER=JOHN SMITH\nREEL_NODE=2\n"))
        << notes[2];
    EXPECT_TRUE(Has(notes[0], "REEL_REQUEST=" + third + "\nREEL_RESULT=cancelled\nREEL_CALLER=MARY ROE\n"))
        << notes[0];
    EXPECT_TRUE(Has(notes[3], "REEL_REQUEST=" + ids[1] + "\nREEL_RESULT=done\n")) << notes[3];

    // Each caller's index tells the door their requests' story.
    std::vector<std::string> john = TextLines(door.dir.Read("REELVOL/callers/4a4f484e20534d495448"));
    ASSERT_EQ(john.size(), 6u) << door.dir.Read("REELVOL/callers/4a4f484e20534d495448");
    EXPECT_EQ(john[1], "caller JOHN SMITH");
    EXPECT_TRUE(Has(john[2], "\t" + ids[1] + "\tqueued\t4 GAME.ZIP docs.txt")) << john[2];
    EXPECT_TRUE(Has(john[3], "\tkept\tsource\tGAME.ZIP: source of volume 4")) << john[3];
    EXPECT_TRUE(Has(john[4], "\tretried")) << john[4];
    EXPECT_TRUE(Has(john[5], "\tdone\t2 restored")) << john[5];

    // expire: a file the sysop put there and a restored file changed since
    // both stay; only the unchanged restored file past its age goes.
    door.dir.Write("downloads/HAND.TXT", "the sysop's own");
    door.dir.Write("downloads/DOCS.TXT", docs + "changed by the sysop");
    Ran young = Vol({"expire", door.dir.path, "--to", downloads, "--days", "1"});
    EXPECT_EQ(young.code, 0) << young.err;
    EXPECT_TRUE(Has(young.out, "nothing to remove")) << young.out;
    Ran dry = Vol({"expire", door.dir.path, "--to", downloads, "--days", "0", "--dry-run"});
    EXPECT_TRUE(Has(dry.out, "would remove GAME.ZIP")) << dry.out;
    EXPECT_TRUE(Has(dry.out, "kept DOCS.TXT: changed since it was restored")) << dry.out;
    EXPECT_EQ(DirNames(downloads), (std::vector<std::string>{"DOCS.TXT", "GAME.ZIP", "HAND.TXT"}));
    Ran expire = Vol({"expire", door.dir.path, "--to", downloads, "--days", "0"});
    EXPECT_EQ(expire.code, 0) << expire.err;
    EXPECT_TRUE(Has(expire.out, "removed GAME.ZIP")) << expire.out;
    EXPECT_EQ(DirNames(downloads), (std::vector<std::string>{"DOCS.TXT", "HAND.TXT"}));
    EXPECT_TRUE(Has(door.dir.Read("REELVOL/placed.log"), "removed\t")) << "the removal is recorded";
    EXPECT_TRUE(
        Has(Vol({"expire", door.dir.path, "--to", downloads, "--days", "0"}).out, "nothing to remove"));
}

// Names from callers and archives reach the page, the screen and JSON
// escaped: markup, quotes, control bytes and bytes that are not UTF-8.
TEST(QueueInTheOpen, HostileNamesArriveEscaped) {
    VolDoor d;
    WriteTestArchive(d.top.File("v.tar"), "ustar", "", {FileEntry("GAME.ZIP", "x")});
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    const std::string hostile = "<script>alert(\"x\")</script>' \x1b[2J\x01\xff\xfe";
    setenv("REEL_CALLER", hostile.c_str(), 1);
    ASSERT_EQ(d.Queue({"1", "3", hostile}).code, 0);
    ASSERT_EQ(d.Queue({"1", "3", "GAME.ZIP", "\"><img src=x>"}).code, 0);
    unsetenv("REEL_CALLER");
    d.top.Write("door/REELVOL/queue/20000101T000000.0-0-0.req", "reelvol request 2\nnonsense\n<b>\xff\n");
    Ran r = d.Restore();
    EXPECT_EQ(r.code, 0) << r.err;

    const std::string page = d.top.File("page.html");
    Ran st = Vol({"status", d.door, "--html", page, "--show-callers"});
    EXPECT_EQ(st.code, kNoWorkerBit | kBadBit) << st.err;
    std::string html = ReadFileBytes(page);
    EXPECT_EQ(HtmlFault(html), "") << html;
    EXPECT_TRUE(ValidUtf8(html));
    EXPECT_FALSE(Has(html, "<script")) << html;
    EXPECT_FALSE(Has(html, "<img")) << html;
    EXPECT_FALSE(Has(html, "\x1b")) << "no control byte on the page";
    EXPECT_TRUE(Has(html, "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#39; \\x1b[2J\\x01\\xff\\xfe"))
        << html;
    EXPECT_TRUE(Has(html, "no arguments")) << "the hand-edited file is listed as bad: " << html;

    st = Vol({"status", d.door});
    EXPECT_FALSE(Has(st.out, "\x1b")) << "the sysop's terminal gets no escape sequence";
    EXPECT_TRUE(ValidUtf8(st.out));
    EXPECT_TRUE(Has(st.out, "Bad: 1")) << st.out;
    Ran json = Vol({"status", d.door, "--json"});
    EXPECT_TRUE(ValidUtf8(json.out));
    EXPECT_TRUE(
        Has(json.out, "\"caller\":\"<script>alert(\\\"x\\\")</script>' \\u001b[2J\\u0001\\ufffd\\ufffd\""))
        << json.out;
    EXPECT_TRUE(Has(json.out, "\"done_total\":2,")) << json.out;
}

// Cancelled while in hand: the file being restored is finished and placed,
// the rest of the request is cancelled, never a file cut in the middle.
// strace stops the worker as it finishes FIRST.BIN (after its first
// utimensat), so the cancel comes while that file is in hand.
TEST(QueueInTheOpen, RequestInHandIsCancelledAfterItsCurrentFile) {
    if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    VolDoor d;
    const std::string first = TestBytes(3 << 20, 3), second = TestBytes(5000, 4);
    WriteTestArchive(d.top.File("v.tar"), "ustar", "",
                     {FileEntry("FIRST.BIN", first), FileEntry("SECOND.BIN", second)});
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    ASSERT_EQ(d.Queue({"0", "3", "FIRST.BIN", "SECOND.BIN"}).code, 0);
    std::string id = d.Queued().at(0);
    Spawn s;
    const std::string trace = d.top.File("strace.txt");
    // LeakSanitizer cannot run under ptrace; the leak check is the untraced runs'.
    s.argv = {"/usr/bin/strace",
              "-o",
              trace,
              "-E",
              "ASAN_OPTIONS=detect_leaks=0",
              "-e",
              "trace=utimensat",
              "-e",
              "inject=utimensat:signal=STOP:when=1",
              REELVOL_BIN,
              "restore",
              d.door,
              "--to",
              d.downloads};
    pid_t tracer = Start(s);
    ASSERT_GT(tracer, 0);
    auto state = [&] { return ReadFileBytes(d.door + "/REELVOL/worker.state"); };
    pid_t worker = 0;
    EXPECT_TRUE(Eventually([&] {
        std::string text = state();
        size_t at = text.find("\npid ");
        worker = at == std::string::npos ? 0 : static_cast<pid_t>(atol(text.c_str() + at + 5));
        // strace tells when the signal it sent has stopped the worker.
        return worker > 0 && Has(ReadFileBytes(trace), "--- stopped by SIGSTOP ---");
    })) << state();
    EXPECT_TRUE(Has(state(), "\nrequest " + id + "\n")) << state();
    EXPECT_TRUE(Has(state(), "\nfile FIRST.BIN\n")) << state();
    Ran status = Vol({"status", d.door, "--json"});
    EXPECT_TRUE(Has(status.out, "\"running\":true")) << status.out;
    EXPECT_TRUE(Has(status.out, "\"state\":\"in hand\"")) << status.out;
    Ran cancel = Vol({"cancel", d.door, id.substr(0, 20)});
    EXPECT_EQ(cancel.code, 0) << cancel.err;
    EXPECT_TRUE(Has(cancel.out, "in hand; cancelled once its current file is finished")) << cancel.out;
    ASSERT_GT(worker, 0);
    kill(worker, SIGCONT);
    int code = -1;
    ASSERT_TRUE(WaitEnd(tracer, 30000, code));
    EXPECT_EQ(code, 0);
    std::string done = d.Read("door/REELVOL/done/" + id);
    EXPECT_TRUE(Has(done, "\nstate cancelled\n")) << done;
    EXPECT_TRUE(Has(done, "\nfile restored\tFIRST.BIN\t")) << done;
    EXPECT_TRUE(Has(done, "\nfile cancelled\tSECOND.BIN\tcancelled by the sysop\n")) << done;
    EXPECT_TRUE(ReadFileBytes(d.downloads + "/FIRST.BIN") == first);
    EXPECT_FALSE(Exists(d.downloads + "/SECOND.BIN"));
    EXPECT_FALSE(Exists(d.door + "/REELVOL/worker.state")) << "the worker took its state away";
    EXPECT_EQ(DirNames(d.door + "/REELVOL/cancel"), std::vector<std::string>{});
}

// Files written by the reelvol before (the first form, no done index) are
// shown and taken as ever; the first request filed makes the index from
// done/ as it stands.
TEST(QueueInTheOpen, FilesOfTheFirstFormStayReadable) {
    VolDoor d;
    WriteTestArchive(d.top.File("v.tar"), "ustar", "", {FileEntry("GAME.ZIP", "the game")});
    ASSERT_EQ(d.Add("3", d.top.File("v.tar")).code, 0);
    const std::string head =
        "reelvol request 1\nqueued 2026-12-20T10:00:00Z\ncaller JOHN DOE\nnode 2\ndropfile /d\n"
        "doordir " +
        d.door + "\narg 1\narg 3\narg GAME.ZIP\n";
    mkdir((d.door + "/REELVOL/queue").c_str(), 0755);
    mkdir((d.door + "/REELVOL/done").c_str(), 0755);
    d.top.Write("door/REELVOL/done/20261220T100000.000000001-0000000001-0.req",
                head + "result 2026-12-20T10:05:00Z\nfile not found\tOLD.ZIP\tnot on volume 3\n");
    d.top.Write("door/REELVOL/queue/20261220T110000.000000001-0000000002-0.req",
                head + "kept 2026-12-20T11:01:00Z GAME.ZIP: source of volume 3: gone\n");
    Ran st = Vol({"status", d.door});
    EXPECT_TRUE(Has(st.out, "Queue: 1 waiting, 1 kept back")) << st.out;
    EXPECT_TRUE(Has(st.out, "other: GAME.ZIP: source of volume 3: gone")) << st.out;
    EXPECT_TRUE(Has(st.out, "failed 2026-12-20T10:05:00Z  JOHN DOE (node 2)")) << st.out;
    Ran r = d.Restore();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(d.Read("door/REELVOL/done.log"),
              "20261220T100000.000000001-0000000001-0.req\n20261220T110000.000000001-0000000002-0.req\n");
    std::string done = d.Read("door/REELVOL/done/20261220T110000.000000001-0000000002-0.req");
    EXPECT_EQ(done.rfind("reelvol request 2\n", 0), 0u) << done;
    EXPECT_TRUE(Has(done, "\nkept 2026-12-20T11:01:00Z other GAME.ZIP: source of volume 3: gone\n")) << done;
    st = Vol({"status", d.door, "--json"});
    EXPECT_TRUE(Has(st.out, "\"done_total\":2,")) << st.out;
    EXPECT_LT(st.out.find("20261220T110000"), st.out.find("20261220T100000")) << "the latest first";
}

// Bad input: a clear message, an exit code of reelvol(1)'s table, nothing changed.
TEST(QueueInTheOpen, BadInputChangesNothing) {
    VolDoor d;
    Ran none = Vol({"status", d.door});
    EXPECT_EQ(none.code, 3);
    EXPECT_TRUE(Has(none.err, "no queue")) << none.err;
    ASSERT_EQ(d.Queue({"1", "1", "BBSLIST.ZIP"}).code, 0);
    std::vector<std::string> before = d.Queued();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"cancel", d.door, "1999"}, 3, "no request in the queue has that id"},
        {{"retry", d.door, "1999"}, 3, "no request in the queue has that id"},
        {{"cancel", d.door, before[0], "1999"}, 3, "nothing was changed"},
        {{"cancel", d.door}, 2, "cancel needs request ids"},
        {{"retry", d.door, "--all"}, 2, "unknown option"},
        {{"status", d.door, "--html", d.top.File("no/such/dir/page.html")}, 3, "the page's directory"},
        {{"status", d.door, "--html", d.top.path}, 3, "not a page file"},
        {{"restore", d.door, "--to", d.downloads, "--html", d.top.File("no/page.html")},
         3,
         "the page's directory"},
        {{"restore", d.door, "--to", d.downloads, "--notify", "'unclosed"}, 2, "not closed"},
        {{"restore", d.door, "--to", d.downloads, "--notify-timeout", "soon"}, 2, "number of seconds"},
        {{"expire", d.door, "--to", d.downloads, "--days", "ten"}, 2, "--days takes a whole number"},
        {{"expire", d.door, "--to", d.downloads, "--days", "-1"}, 2, "--days takes a whole number"},
        {{"expire", d.door, "--to", d.top.File("nowhere"), "--days", "3"}, 3, "not a directory"},
        {{"status", d.door, "--done", "x"}, 2, "--done takes a number"},
    };
    for (const Case& c : cases) {
        Ran r = Vol(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args.back() << ": " << r.err;
        EXPECT_TRUE(Has(r.err, c.says)) << r.err;
    }
    EXPECT_EQ(d.Queued(), before);
    EXPECT_EQ(d.Done(), std::vector<std::string>{});
    EXPECT_FALSE(Exists(d.top.File("no")));
    // A queue nobody may write: cancel says so and the request stays.
    if (geteuid() != 0) {
        chmod((d.door + "/REELVOL/done").c_str(), 0555);
        Ran r = Vol({"cancel", d.door, before[0]});
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(Has(r.err, "Permission denied")) << r.err;
        chmod((d.door + "/REELVOL/done").c_str(), 0755);
        EXPECT_EQ(d.Queued(), before);
    }
}

}  // namespace
