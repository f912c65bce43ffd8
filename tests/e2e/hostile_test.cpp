// End-to-end robustness of the built reelhous against a hostile caller:
// bursts of random bytes at every prompt followed by a hang-up, path and
// command text at every prompt that takes a name, and a silent caller who
// hangs up.  Each call runs in a door directory inside an otherwise empty
// root, so anything the door opens or creates outside it is seen.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "doordir.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

const std::string E = "\x1b";
const std::string kMarker = "OUTSIDE-MARKER";  // in files the caller must never see

std::string Tail(const std::string& s, size_t n = 300) { return s.substr(s.size() > n ? s.size() - n : 0); }

std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// The children's TMPDIR names a directory of the test's own while it runs,
// so a temporary file made by the door or by anything it starts is seen.
struct TmpDirFor {
    std::string old;
    bool had;
    explicit TmpDirFor(const std::string& dir) {
        const char* o = std::getenv("TMPDIR");
        had = o != nullptr;
        if (had) old = o;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpDirFor() {
        if (had)
            setenv("TMPDIR", old.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
};

// Every open of a file in the root (or of the root itself) while the door
// runs; opening the door directory is the only one allowed.
struct OpenWatch {
    int fd = -1;
    explicit OpenWatch(const std::string& dir) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0) inotify_add_watch(fd, dir.c_str(), IN_OPEN | IN_CREATE | IN_MOVED_TO);
    }
    ~OpenWatch() {
        if (fd >= 0) close(fd);
    }
    std::vector<std::string> Outside(const std::string& allowedDir) const {
        std::vector<std::string> seen;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                std::string name = ev->len ? ev->name : "";
                if (!(name == allowedDir && (ev->mask & IN_ISDIR) && (ev->mask & IN_OPEN)))
                    seen.push_back((ev->mask & IN_OPEN ? "opened " : "created ") +
                                   (name.empty() ? "<root>" : name));
                p += sizeof(inotify_event) + ev->len;
            }
        }
        return seen;
    }
};

// The files the door directory starts with.
const std::set<std::string> kDoorFiles = {"REEL.CFG", "DOOR.SYS", "HELP.INF", "VOLUME",      "1",
                                          "3",        "12345",    "POST.MSG", "REELREQ.BAT", "REELINDX.DAT"};

// One caller's call: root/door with the door's files, the door started in
// it on a pty named by --com.  Navigation never asserts (calls run on
// threads): the first failure is kept and ends the script.
struct Call {
    TempDir root;
    TempDir logs;  // the door's standard error, kept apart from the root
    std::string dir;
    Pty pty;
    pid_t pid = -1;
    int exitCode = -1;
    bool ended = false;
    std::string seen;
    size_t mark = 0;
    std::string failure;

    explicit Call(const Settings& s = Settings{}) : dir(root.path + "/door") {
        mkdir(dir.c_str(), 0755);
        WriteDoorFiles(s, [this](const std::string& name, const std::string& bytes) { Write(name, bytes); });
        chmod(File("REELREQ.BAT").c_str(), 0755);
    }
    ~Call() {
        if (pid > 0 && !ended) KillChild(pid);
    }
    std::string File(const std::string& name) const { return dir + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        int fd = open(File(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            WriteAllTo(fd, bytes);
            close(fd);
        }
    }
    std::string Read(const std::string& name) const { return ReadFileBytes(File(name)); }

    bool Fail(const std::string& why) {
        if (failure.empty()) failure = why + "; last bytes: " + testing::PrintToString(Tail(seen));
        return false;
    }
    // Starts the door in its directory with the pty's slave as COM1.
    bool Launch() {
        if (!pty.Open(true)) return Fail("no pty");
        Spawn s;
        s.argv = {REELHOUS_BIN, "--headless", "--com", "1=" + pty.slaveName, "REEL.CFG"};
        s.cwd = dir;
        s.err = open(logs.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid = ::Start(s);
        close(s.err);
        return pid > 0 || Fail("not started");
    }
    std::string Stderr() const { return logs.Read("stderr.txt"); }
    // Starts the door and plays the caller up to the main menu's prompt.
    bool Start(bool answerProbe) {
        if (!Launch()) return false;
        if (!Until(E + "[6n")) return Fail("no ANSI probe");
        if (answerProbe) Send(E + "[24;80R");
        return Until("Enter your selection ") || Fail("no menu");
    }
    bool Until(const std::string& text, int ms = kPatienceMs) {
        if (!failure.empty()) return false;
        size_t from = mark;
        bool ok = ReadUntil(
            pty.master, seen, [&](const std::string& b) { return b.find(text, from) != std::string::npos; },
            ms);
        if (ok) mark = seen.find(text, from) + text.size();
        return ok;
    }
    void Send(const std::string& keys) {
        if (failure.empty() && !WriteAllTo(pty.master, keys)) Fail("write failed");
    }
    // Sends keys once the text (a prompt) has arrived; at once for no text.
    bool At(const std::string& text, const std::string& keys) {
        if (!text.empty() && !Until(text)) return Fail("waiting for " + testing::PrintToString(text));
        Send(keys);
        return failure.empty();
    }
    bool Ended() {
        if (!ended) ended = WaitEnd(pid, 0, exitCode);
        return ended;
    }
    void HangUp() {
        seen += ReadFor(pty.master, 0);
        pty.CloseMaster();
    }
    // Waits for the end: first up to ownMs for the door to end by itself,
    // then the caller hangs up and the door has ms more.
    void Finish(int ownMs, int ms = kHangUpEndMs) {
        if (!Ended() && ownMs > 0) {
            int64_t until = NowMs() + ownMs;
            while (!Ended() && NowMs() < until) seen += ReadFor(pty.master, 10);
        }
        if (!Ended()) {
            if (pty.master >= 0) HangUp();
            ended = WaitEnd(pid, ms, exitCode);
        }
    }
    bool BatchRan() const { return Exists(File("args.txt")); }
    std::vector<std::string> Args() const { return TextLines(Read("args.txt")); }
};

// The written-back DOOR.SYS: 52 lines each ended by CR LF, the writer's date
// form showing it really was written.
void ExpectDropFileWrittenBack(const Call& c, const std::string& what) {
    std::string bytes = c.Read("DOOR.SYS");
    EXPECT_EQ(Count(bytes, "\r\n"), 52u) << what;
    EXPECT_EQ(Count(bytes, "\n"), 52u) << what << ": a line ended by LF alone";
    EXPECT_EQ(Count(bytes, "\r"), 52u) << what << ": a line ended by CR alone";
    std::vector<std::string> lines = TextLines(bytes);
    ASSERT_EQ(lines.size(), 52u) << what;
    EXPECT_EQ(lines[9], "JOHN DOE") << what;
    EXPECT_EQ(lines[13], "secretpw") << what;
    EXPECT_EQ(lines[16], "12-07-93") << what;
}

// A name the door may hand to REELREQ.BAT: 1-8 characters, optionally a dot
// and 1-3 more, none of them blank, control, quote or DOS punctuation.
bool PlainDos(const std::string& n, bool wildcards) {
    size_t dot = n.find('.');
    std::string base = n.substr(0, dot), ext = dot == std::string::npos ? "" : n.substr(dot + 1);
    if (base.empty() || base.size() > 8 || (dot != std::string::npos && (ext.empty() || ext.size() > 3)))
        return false;
    for (unsigned char ch : base + ext)
        if (ch <= ' ' || ch >= 127 || Has("\"./\\[]:|<>+=;,", std::string(1, static_cast<char>(ch))) ||
            (!wildcards && (ch == '?' || ch == '*')))
            return false;
    return true;
}

// Runs each script on a thread of its own, so calls that each wait for the
// door's fixed delays (the ANSI probe, "File not found!") overlap.
void RunTogether(std::vector<std::function<void()>> scripts) {
    std::vector<std::thread> threads;
    for (auto& s : scripts) threads.emplace_back(s);
    for (auto& t : threads) t.join();
}

// RunTogether with the children's TMPDIR a directory of the test's, which
// must stay empty.
void RunTogetherMakingNoTemporaryFile(std::vector<std::function<void()>> scripts) {
    TempDir spill;
    {
        TmpDirFor tmp(spill.path);
        RunTogether(std::move(scripts));
    }
    EXPECT_EQ(Listing(spill.path), std::set<std::string>{}) << "a temporary file was made outside the door";
}

// --- Random bytes at every prompt, then a hang-up ----------------------

// 64 KiB of caller noise from a fixed seed: any byte, runs of NUL and 255,
// escape sequences (cursor reports, keys, colours, screen clears), CR, LF,
// backspaces and DEL, the colour-code characters, and long lines.
std::string Noise(uint32_t seed) {
    static const char* const kSequences[] = {
        "\x1b[24;80R",   "\x1b[A",  "\x1b[B", "\x1b[2J",
        "\x1b[0;31;40m", "\x1b[6n", "\x1bOP", "\x1b[999;999H",
        "\x1b]0;x\x07",  "\x1b",    "\x1b[",  "\x1b[1;2;3;4;5;6;7;8;9;10;11;12m"};
    static const char kCodes[] = "@^|~`{}";
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::string out;
    while (out.size() < 65536) {
        uint32_t kind = pick(100);
        if (kind < 30)
            out += static_cast<char>(pick(256));
        else if (kind < 36)
            out.append(1 + pick(4), '\0');
        else if (kind < 42)
            out.append(1 + pick(4), '\xff');
        else if (kind < 52)
            out += kSequences[pick(std::size(kSequences))];
        else if (kind < 62)
            out += pick(3) == 0 ? "\r" : pick(2) ? "\n" : "\r\n";
        else if (kind < 70)
            out.append(1 + pick(8), pick(2) ? '\x08' : '\x7f');
        else if (kind < 80)
            out += kCodes[pick(7)];
        else if (kind < 83)
            out.append(1 + pick(300), static_cast<char>('A' + pick(26)));
        else
            out += static_cast<char>(32 + pick(95));
    }
    out.resize(65536);
    return out;
}

// Writes the bytes while reading what the door sends (so neither side
// blocks on a full pty), until all are written, the door ends, or ms pass.
size_t Pump(Call& c, const std::string& bytes, int ms) {
    int flags = fcntl(c.pty.master, F_GETFL);
    fcntl(c.pty.master, F_SETFL, flags | O_NONBLOCK);
    size_t done = 0;
    int64_t deadline = NowMs() + ms;
    while (NowMs() < deadline && !c.Ended()) {
        struct pollfd p = {c.pty.master, static_cast<short>(POLLIN | (done < bytes.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 20) <= 0) {
            if (done == bytes.size()) break;  // written, and the door has gone quiet
            continue;
        }
        if (p.revents & POLLIN) {
            char buf[4096];
            ssize_t n = read(c.pty.master, buf, sizeof buf);
            if (n > 0) c.seen.append(buf, static_cast<size_t>(n));
        }
        if ((p.revents & POLLOUT) && done < bytes.size()) {
            ssize_t n = write(c.pty.master, bytes.data() + done, std::min<size_t>(1024, bytes.size() - done));
            if (n > 0) done += static_cast<size_t>(n);
        }
        if (p.revents & (POLLHUP | POLLERR)) break;
    }
    fcntl(c.pty.master, F_SETFL, flags);
    return done;
}

// Bytes a door may send: printable text, CR LF, BEL, BS, FF, ESC, and the
// code page 437 drawing characters of its screens.  Anything else is a
// caller's byte echoed back.
bool DoorByte(unsigned char b) {
    static const std::string kDrawing =
        "\xc4\xb3\xda\xbf\xc0\xd9\xc3\xb4\xc2\xc1\xc9\xcd\xbb\xba\xc8\xbc\xb1\xdb\xdf\xdc"
        "\xdd\xde\xae\xaf";
    if (b >= 31 && b <= 127) return true;
    if (b == 7 || b == 8 || b == 10 || b == 12 || b == 13 || b == 27) return true;
    return b >= 128 && kDrawing.find(static_cast<char>(b)) != std::string::npos;
}

using Steps = std::vector<std::pair<std::string, std::string>>;  // wait for text, then send keys

struct Place {
    const char* name;
    Steps steps;
};

const std::string kConfirm = " Restore the files listed above? (Y/N) > ";

// The steps from the main menu's prompt to the first file-name prompt, then
// the rest.
Steps ToFileNamesThen(const Steps& rest) {
    Steps steps = {{"", "3"}, {kVolumeQuestion, "3\r"}, {kVolumeCheck, "y"}};
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

const std::vector<Place> kPlaces = {
    {"main menu", {}},
    {"pause after the help", {{"", "1"}, {"Continue", ""}}},
    {"volume browser prompt", {{"", "2"}, {"< Q > to Quit? >", ""}}},
    {"pause after a listing", {{"", "2"}, {"< Q > to Quit? >", "3\r"}, {"LAST.ARJ", ""}, {"Continue", ""}}},
    {"volume question", {{"", "3"}, {kVolumeQuestion, ""}}},
    {"volume confirmation", {{"", "3"}, {kVolumeQuestion, "3\r"}, {kVolumeCheck, ""}}},
    {"file-name prompt", ToFileNamesThen({{"enter filename ", ""}})},
    {"pause after a refused name", ToFileNamesThen({{"enter filename ", "nope\r"}, {"Continue", ""}})},
    {"pause after POST.MSG", ToFileNamesThen({{"enter filename ", "game.zip\r"},
                                              {"enter filename ", "r\r"},
                                              {"POST MESSAGE", ""},
                                              {"Continue", ""}})},
    {"request confirmation", ToFileNamesThen({{"enter filename ", "game.zip\r"},
                                              {"enter filename ", "r\r"},
                                              {"Continue", "\r"},
                                              {kConfirm, ""}})},
};

TEST(HostileBurst, RandomBytesAtEveryPromptThenHangUp) {
    std::vector<std::unique_ptr<Call>> calls;
    for (size_t i = 0; i < kPlaces.size(); ++i) calls.push_back(std::make_unique<Call>());
    std::vector<std::unique_ptr<OpenWatch>> watches;
    std::vector<size_t> sent(kPlaces.size()), burstAt(kPlaces.size());
    std::vector<std::function<void()>> scripts;
    for (size_t i = 0; i < kPlaces.size(); ++i) {
        watches.push_back(std::make_unique<OpenWatch>(calls[i]->root.path));
        scripts.push_back([&, i] {
            Call& c = *calls[i];
            if (!c.Start(i % 2 == 0)) return;
            for (const auto& [text, keys] : kPlaces[i].steps)
                if (!c.At(text, keys)) return;
            burstAt[i] = c.seen.size();
            sent[i] = Pump(c, Noise(0x5eed0000u + static_cast<uint32_t>(i)), 2500);
            c.Finish(0);
        });
    }
    RunTogetherMakingNoTemporaryFile(scripts);
    for (size_t i = 0; i < kPlaces.size(); ++i) {
        Call& c = *calls[i];
        const std::string what = std::string("burst at the ") + kPlaces[i].name;
        SCOPED_TRACE(what);
        ASSERT_EQ(c.failure, "");
        EXPECT_GT(sent[i], 0u);
        ASSERT_TRUE(c.ended) << "still running " << kHangUpEndMs << " ms after the hang-up";
        EXPECT_TRUE(c.exitCode == 0 || c.exitCode == 253 || c.exitCode == 254 || c.exitCode == 255)
            << "exit code " << c.exitCode << "; standard error: " << c.Stderr();
        ExpectDropFileWrittenBack(c, what);
        // A request is recorded and handed on only when it was confirmed.
        bool logged = Exists(c.File("log.inf")), ran = c.BatchRan();
        EXPECT_EQ(logged, ran) << "log.inf and REELREQ.BAT go together";
        if (c.exitCode == 254) {
            EXPECT_TRUE(ran);
        }
        if (ran) {
            EXPECT_TRUE(c.exitCode == 254 || c.exitCode == 0) << c.exitCode;
            EXPECT_TRUE(Has(c.seen, kConfirm)) << "a request run without its confirmation";
            EXPECT_EQ(Count(c.Read("log.inf"), "\r\n"), 1u);
            std::vector<std::string> args = c.Args();
            ASSERT_GE(args.size(), 2u);
            EXPECT_EQ(args[0], "1");
            for (size_t a = 2; a < args.size(); ++a) EXPECT_TRUE(PlainDos(args[a], false)) << args[a];
        }
        // Nothing of the noise is echoed outside 31 to 127.
        for (size_t b = burstAt[i]; b < c.seen.size(); ++b) {
            if (!DoorByte(static_cast<unsigned char>(c.seen[b]))) {
                ADD_FAILURE() << "byte " << static_cast<int>(static_cast<unsigned char>(c.seen[b]))
                              << " sent at " << b << ": "
                              << testing::PrintToString(c.seen.substr(b > 40 ? b - 40 : 0, 80));
                break;
            }
        }
        // The door's files and what it writes, nothing else, and nothing
        // outside its directory.
        std::set<std::string> want = kDoorFiles;
        if (logged) want.insert("log.inf");
        if (ran) want.insert("args.txt");
        EXPECT_EQ(Listing(c.dir), want);
        EXPECT_EQ(watches[i]->Outside("door"), std::vector<std::string>{});
        EXPECT_EQ(Listing(c.root.path), std::set<std::string>{"door"});
    }
}

// --- Paths and commands at every prompt that takes a name --------------

// What a caller might type as a name.  The five-character prompts (the
// browser and the volume question) end the input after five characters, so
// they get what they take; the file-name prompt gets the whole text, and a
// text longer than its 16 characters runs on into the next prompts.
const std::vector<std::string> kNames = {
    "../etc/passwd", "/etc/passwd", "..",          "../3", "sub/3",
    "C:3",           "..\\3",       "a;b",         "|x",   "$(touch PWNED)",
    "`touch PWNED`", "\"quoted\"",  "my file.zip", "@x@",  "LONGNAME" + std::string(192, 'x'),
};

// Plants files the door must never show: outside its directory, in a
// subdirectory, and under names holding a drive or directory part.
void PlantSecrets(const Call& c) {
    const std::string text = kMarker + "\r\nGAME.ZIP     " + kMarker + "\r\n";
    mkdir((c.dir + "/sub").c_str(), 0755);
    for (const std::string& path : {c.root.path + "/SECRET.TXT", c.root.path + "/3", c.dir + "/sub/3",
                                    c.dir + "/C:3", c.dir + "/..\\3"}) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        WriteAllTo(fd, text);
        close(fd);
    }
}

const std::set<std::string> kPlantedInDoor = {"sub", "C:3", "..\\3"};
const std::set<std::string> kPlantedInRoot = {"door", "SECRET.TXT", "3"};

// The first n characters of a name, with Enter when the name is shorter.
std::string Typed(const std::string& name, size_t n) {
    return name.size() >= n ? name.substr(0, n) : name + "\r";
}

// How many names the file-name prompt refuses for one text: 16 characters
// end an input and the pause after the refusal takes the next one.
size_t Refusals(const std::string& name) { return name.size() / 17 + 1; }

void ExpectNothingEscaped(Call& c, const OpenWatch& watch, const std::set<std::string>& extra) {
    EXPECT_FALSE(Has(c.seen, kMarker)) << "a file outside the door's files reached the caller";
    EXPECT_EQ(watch.Outside("door"), std::vector<std::string>{});
    std::set<std::string> want = kDoorFiles;
    want.insert(kPlantedInDoor.begin(), kPlantedInDoor.end());
    want.insert(extra.begin(), extra.end());
    EXPECT_EQ(Listing(c.dir), want) << "PWNED or another file appeared";
    EXPECT_EQ(Listing(c.dir + "/sub"), std::set<std::string>{"3"});
    EXPECT_EQ(Listing(c.root.path), kPlantedInRoot);
    ExpectDropFileWrittenBack(c, "");
}

TEST(HostileNames, PathsAndCommandsAtTheBrowserTheVolumeAndTheFileNames) {
    std::vector<std::unique_ptr<Call>> calls;
    std::vector<std::unique_ptr<OpenWatch>> watches;
    std::vector<std::function<void()>> scripts;
    for (size_t i = 0; i < kNames.size(); ++i) {
        calls.push_back(std::make_unique<Call>());
        PlantSecrets(*calls[i]);
        watches.push_back(std::make_unique<OpenWatch>(calls[i]->root.path));
        scripts.push_back([&, i] {
            Call& c = *calls[i];
            const std::string& name = kNames[i];
            if (!c.Start(i % 2 == 0)) return;
            // The browser: never a listing, whatever the name.
            c.Send("2");
            c.At("< Q > to Quit? >", Typed(name, 5));
            ContinuePast(c, "File not found!");
            c.At("< Q > to Quit? >", "q\r");
            c.At("Enter your selection ", "3");
            // The volume question: never a volume.
            ChooseVolume(c, Typed(name, 5));
            ContinuePast(c, "Bad volume number or volume does not exist");
            ChooseVolume(c, "3\r");
            // The file names: refused, and shown as typed.
            c.At("enter filename ", name + "\r");
            for (size_t r = 0; r < Refusals(name); ++r) c.At("Was not found on Volume # 3", "");
            c.At("Continue", "\r");
            c.At("enter filename ", "q\r");
            c.At("Enter your selection ", "4");
            c.Finish(kPatienceMs);  // "4" at the menu: the door ends by itself
        });
    }
    RunTogetherMakingNoTemporaryFile(scripts);
    for (size_t i = 0; i < kNames.size(); ++i) {
        Call& c = *calls[i];
        SCOPED_TRACE(testing::PrintToString(kNames[i]));
        ASSERT_EQ(c.failure, "");
        ASSERT_TRUE(c.ended);
        EXPECT_EQ(c.exitCode, 255) << "the door went on to the menu and quit normally; " << c.Stderr();
        if (kNames[i].size() < 17) {
            EXPECT_TRUE(Has(c.seen, kNames[i] + " Was not found on Volume # 3")) << Tail(c.seen);
        }
        EXPECT_FALSE(c.BatchRan());
        ExpectNothingEscaped(c, *watches[i], {});
    }
}

TEST(HostileNames, ConfirmedNamesReachTheBatchFileVerbatim) {
    // With neither the wildcard check nor the catalogue, only the plain-name
    // rule stands between what is typed and REELREQ.BAT.  Names a shell
    // would act on ("`mktemp`" would make a file in TMPDIR, "$HOME" and "~"
    // would be replaced) must arrive as typed, one argument each.
    Settings s;
    s.wildcards = "Y";
    s.check = "N";
    Call c(s);
    PlantSecrets(c);
    OpenWatch watch(c.root.path);
    TempDir spill;
    TmpDirFor tmp(spill.path);
    const std::vector<std::string> shellish = {"`mktemp`", "&mktemp", "$HOME", "%PATH%", "~", "*.*"};
    ASSERT_TRUE(c.Start(true)) << c.failure;
    ToFileNames(c);
    std::vector<std::string> accepted;
    for (const std::string& name : kNames) {
        c.At("enter filename ", name + "\r");
        if (PlainDos(name, true)) {
            accepted.push_back(name);
            continue;
        }
        for (size_t r = 0; r < Refusals(name); ++r) c.At("Was not found on Volume # 3", "");
        c.At("Continue", "\r");
    }
    ASSERT_EQ(accepted, std::vector<std::string>{"@x@"});
    for (const std::string& name : shellish) c.At("enter filename ", name + "\r");
    ContinuePast(c, "POST MESSAGE");
    c.At(kConfirm, "y\r");
    ASSERT_EQ(c.failure, "");
    c.Finish(kPatienceMs);
    ASSERT_TRUE(c.ended);
    EXPECT_EQ(c.exitCode, 254) << c.Stderr();
    EXPECT_EQ(c.Args(), (std::vector<std::string>{"1", "3", "@X@", "`mktemp`", "&mktemp", "$HOME", "%PATH%",
                                                  "~", "*.*"}));
    const std::string head = "JOHN DOE Restored @X@ `mktemp` &mktemp $HOME %PATH% ~ *.*  vol# 3 on ";
    EXPECT_EQ(c.Read("log.inf").substr(0, head.size()), head);
    ExpectNothingEscaped(c, watch, {"log.inf", "args.txt"});
    EXPECT_EQ(Listing(spill.path), std::set<std::string>{});
}

// --- A silent caller hangs up ------------------------------------------

TEST(HostileSilence, CallerWhoSendsNothingThenHangsUp) {
    // That the probe's two-second wait ends as soon as the line hangs up is
    // the unit tests' to show (SerialDeviceTest.HangupEndsADelayBytesDoNot):
    // here the door must end, as after any hang-up.
    struct Row {
        const char* when;
        std::string waitFor;  // hang up once this has arrived
    };
    const Row rows[] = {
        {"at the main menu", "Enter your selection "},
        {"while the door waits for the ANSI answer", E + "[6n"},
    };
    std::vector<std::unique_ptr<Call>> calls;
    std::vector<std::function<void()>> scripts;
    for (const Row& row : rows) {
        calls.push_back(std::make_unique<Call>());
        Call& c = *calls.back();
        scripts.push_back([&c, &row] {
            if (!c.Launch()) return;
            if (!c.Until(row.waitFor)) return (void)c.Fail("waiting for " + row.waitFor);
            c.Finish(0);
        });
    }
    RunTogether(scripts);
    for (size_t i = 0; i < std::size(rows); ++i) {
        Call& c = *calls[i];
        SCOPED_TRACE(rows[i].when);
        ASSERT_EQ(c.failure, "");
        ASSERT_TRUE(c.ended);
        EXPECT_EQ(c.exitCode, 0) << c.Stderr();
        ExpectDropFileWrittenBack(c, rows[i].when);
        EXPECT_EQ(Listing(c.dir), kDoorFiles);
        EXPECT_EQ(Listing(c.root.path), std::set<std::string>{"door"});
    }
}

}  // namespace
