// The door directory the application's end-to-end tests run in: the
// configuration with the door's six settings, a 52-line DOOR.SYS on COM1,
// the text files, three listings, REELINDX.DAT and a REELREQ.BAT that
// records its arguments; and the door started in it with a caller who
// reads and types on the line.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

// Configuration lines 5 to 10, and lines 11 and 12 when given.
struct Settings {
    std::string log = "Y", askVolume = "Y", wholeVolume = "N", maxFiles = "7", wildcards = "N", check = "Y";
    std::string extensions = "", downloadArea = "";
};

inline std::vector<std::string> DoorSysLines() {
    std::vector<std::string> l(52, "0");
    l[0] = "COM1:";
    l[1] = "38400";
    l[4] = "38400";
    l[5] = "Y";
    l[6] = l[7] = l[8] = "N";
    l[9] = "JOHN DOE";
    l[10] = "Springfield";
    l[13] = "secretpw";
    l[14] = "100";
    l[16] = "12/07/93";
    l[18] = "90";
    l[19] = "GR";
    l[20] = "23";
    l[43] = "14:00";
    return l;
}

inline const std::vector<std::string> kVolume3 = {
    "GAME.ZIP           A game of skill                 120k",
    "DOCS.TXT           Documents for it                 18k",
    "LAST.ARJ           The last one                      9k",
};

// A REELREQ.BAT that records its arguments, one a line, in args.txt.
inline const char* kRecorder = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n";

// Writes the door's files into dir with write(name, bytes).
template <typename Write>
void WriteDoorFiles(const Settings& s, Write write) {
    std::vector<std::string> config = {"DOOR.SYS",  "The Reel Board", "Jane",     "Sysop",     s.log,
                                       s.askVolume, s.wholeVolume,    s.maxFiles, s.wildcards, s.check};
    if (!s.extensions.empty()) config.push_back(s.extensions);
    if (!s.downloadArea.empty()) config.push_back(s.downloadArea);
    write("REEL.CFG", JoinCrLf(config));
    write("DOOR.SYS", JoinCrLf(DoorSysLines()));
    write("HELP.INF", "HELP TEXT OF THE DOOR\r\n");
    write("VOLUME", "LIST OF VOLUMES\r\n");
    write("1", "ONE.ZIP            volume one\r\n");
    write("3", JoinCrLf(kVolume3));
    write("12345", "LISTING 12345\r\n");
    write("REELINDX.DAT", "INDEXED.ZIP  in the index\r\nGAME.ZIP     volume 3\r\n");
    write("POST.MSG", "POST MESSAGE\r\n");
    write("REELREQ.BAT", kRecorder);
}

// The ANSI probe the door sends, and a caller's answer (row 24, column 80).
inline const std::string kProbe = "\x1b[6n";
inline const std::string kProbeAnswer = "\x1b[24;80R";

// The caller's end of a call: the door's process, what the caller has
// received, and the dialogue's waits and keys.  A missed prompt stops the
// test at once (PromptMissed) instead of letting it wait at every later one.
struct CallerEnd {
    int line = -1;  // the caller's end: a pty's master side, or a socket
    pid_t pid = -1;
    int exitCode = -1;
    bool ended = false;
    std::string seen;  // everything the caller received
    size_t mark = 0;   // where the next Until starts looking

    // Reads until text arrives after the mark; the mark moves behind it.
    bool Until(const std::string& text, int ms = kPatienceMs) {
        size_t from = mark;
        bool ok = ReadUntil(
            line, seen, [&](const std::string& b) { return b.find(text, from) != std::string::npos; }, ms);
        if (ok) mark = seen.find(text, from) + text.size();
        return ok;
    }
    // Waits for the text (a prompt); stops the test when it never comes.
    void Wait(const std::string& text) {
        if (!Until(text))
            throw PromptMissed("waiting for " + testing::PrintToString(text) + " after " + Tail());
    }
    void Send(const std::string& keys) { ASSERT_TRUE(WriteAllTo(line, keys)); }
    // Sends keys once the text (a prompt) has arrived.
    void At(const std::string& text, const std::string& keys) {
        Wait(text);
        Send(keys);
    }
    // The caller's side from the ANSI probe to the main menu's prompt.
    void ToMainMenu(bool answerProbe) {
        Wait(kProbe);
        if (answerProbe) Send(kProbeAnswer);
        Wait("Enter your selection ");
        Wait(" ? ");
    }
    // Waits for the door to end by itself.
    int End(int ms = kPatienceMs) {
        if (!ended) {
            ended = WaitEnd(pid, ms, exitCode);
            seen += ReadFor(line, 50);
        }
        return ended ? exitCode : -1;
    }
    // The last bytes received, for a failure's message.
    std::string Tail(size_t n = 400) const {
        return testing::PrintToString(seen.substr(seen.size() > n ? seen.size() - n : 0));
    }
    // Ends a door that is still running.
    void Kill() {
        if (pid > 0 && !ended) KillChild(pid);
    }
};

// The door directory with its files, and the door started in it.
struct AppDoor : CallerEnd {
    TempDir dir;
    Pty pty;

    explicit AppDoor(const Settings& s = Settings{}) {
        WriteDoorFiles(s,
                       [this](const std::string& name, const std::string& bytes) { dir.Write(name, bytes); });
        chmod(dir.File("REELREQ.BAT").c_str(), 0755);
    }
    ~AppDoor() { Kill(); }

    // Starts the door, its caller on the pty given as COM1, with any other
    // options.
    void Launch(const std::vector<std::string>& options = {}) {
        ASSERT_TRUE(pty.Open(true));
        line = pty.master;
        std::vector<std::string> all = {"--com", "1=" + pty.slaveName};
        all.insert(all.end(), options.begin(), options.end());
        LaunchWith(all);
    }
    // Starts the door and plays the caller up to the main menu's prompt.
    void Start(bool answerProbe, const std::vector<std::string>& options = {}) {
        ASSERT_NO_FATAL_FAILURE(Launch(options));
        ToMainMenu(answerProbe);
    }
    // Another call in the same door directory, by the caller of this
    // DOOR.SYS: the last call's door and pty go, the new one plays up to the
    // main menu's prompt.
    void NewCall(const std::vector<std::string>& dropFile) {
        Kill();
        pty.CloseMaster();
        pty.CloseSlave();
        pid = -1;
        ended = false;
        seen.clear();
        mark = 0;
        dir.Write("DOOR.SYS", JoinCrLf(dropFile));
        Start(true);
    }
    // Starts the door headless with these options only (the test sets the
    // line); stderr goes to stderr.txt in the door directory.
    void LaunchWith(const std::vector<std::string>& options) {
        Spawn s;
        s.argv = {REELHOUS_BIN, "--headless"};
        s.argv.insert(s.argv.end(), options.begin(), options.end());
        s.argv.push_back("REEL.CFG");
        s.cwd = dir.path;
        int err = open(dir.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        s.err = err;
        pid = ::Start(s);
        if (err >= 0) close(err);
        ASSERT_GT(pid, 0);
    }

    std::vector<std::string> Args() const { return TextLines(dir.Read("args.txt")); }
    bool BatchRan() const {
        struct stat st;
        return stat(dir.File("args.txt").c_str(), &st) == 0;
    }
    void ExpectDropFileWrittenBack() const {
        std::vector<std::string> lines = TextLines(dir.Read("DOOR.SYS"));
        ASSERT_EQ(lines.size(), 52u);
        EXPECT_EQ(lines[9], "JOHN DOE");
        EXPECT_EQ(lines[16], "12-07-93") << "the writer's date form shows the file was written back";
    }
};

// The log line up to its date and time, then the date and time themselves.
inline void ExpectLogged(const AppDoor& door, const std::string& head) {
    std::string log = door.dir.Read("log.inf");
    ASSERT_EQ(log.substr(0, head.size() + 4), head + " on ") << testing::PrintToString(log);
    std::string when = log.substr(head.size() + 4);
    ASSERT_EQ(when.size(), 21u) << testing::PrintToString(log);
    EXPECT_EQ(when[2], '-');
    EXPECT_EQ(when[5], '-');
    EXPECT_EQ(when[10], ' ');
    EXPECT_EQ(when[13], ':');
    EXPECT_EQ(when.substr(19), "\r\n");
}

// What a confirmed request of GAME.ZIP and docs.txt from volume 3 leaves:
// exit 254, its log.inf line, REELREQ.BAT's arguments (exactly the two
// names typed) and the drop file written back.
inline void ExpectTwoNamesRequested(AppDoor& door) {
    EXPECT_EQ(door.End(), 254) << door.dir.Read("stderr.txt");
    ExpectLogged(door, "JOHN DOE Restored GAME.ZIP docs.txt  vol# 3");
    EXPECT_EQ(door.Args(), (std::vector<std::string>{"1", "3", "GAME.ZIP", "docs.txt"}));
    door.ExpectDropFileWrittenBack();
}

// The request dialogue's prompts, as a code page 437 caller receives them.
inline const std::string kVolumeQuestion = "<Q>uit \xaf";
inline const std::string kVolumeCheck = "(Y/N)> ";
inline const std::string kNamePrompt = "enter filename ";
inline const std::string kConfirmPrompt = "(Y/N) > ";

// The helpers below play a part of the dialogue on any caller's end with
// At and Send: each waits for the same prompts in the same order as a
// dialogue written out would, and stops where its At stops.

// At the volume question: the volume typed (keys with their line end),
// then "y" to the question whether it is the one.
template <typename Door>
void ChooseVolume(Door& door, const std::string& volume) {
    door.At(kVolumeQuestion, volume);
    door.At(kVolumeCheck, "y");
}

// From the main menu's prompt to the first file-name prompt: choice 3 and
// the volume.
template <typename Door>
void ToFileNames(Door& door, const std::string& volume = "3\r") {
    door.Send("3");
    ChooseVolume(door, volume);
}

// From a file-name prompt to the request's confirmation prompt: each name
// (with its line end) at a file-name prompt, "r" to end the list, and Enter
// at the pause.
template <typename Door>
void ListNames(Door& door, const std::vector<std::string>& names) {
    for (const std::string& name : names) door.At(kNamePrompt, name);
    door.At(kNamePrompt, "r\r");
    door.At("Continue", "\r");
}

// From the main menu's prompt to the request's confirmation prompt: the
// volume, then the names.
template <typename Door>
void RequestNames(Door& door, const std::string& volume, const std::vector<std::string>& names) {
    ToFileNames(door, volume);
    ListNames(door, names);
}

// From the main menu's prompt to the door's end: the names requested and
// the request confirmed with "y".
template <typename Door>
void RequestAndConfirm(Door& door, const std::string& volume, const std::vector<std::string>& names) {
    RequestNames(door, volume, names);
    door.At(kConfirmPrompt, "y\r");
}

// Waits for the text, then for the pause after it, and ends the pause with
// Enter.
template <typename Door>
void ContinuePast(Door& door, const std::string& text) {
    door.At(text, "");
    door.At("Continue", "\r");
}

// What the caller types for a request of two names from volume 3, each
// with its line end.
struct RequestKeys {
    std::string volume = "3\r", first = "game.zip\r", second = "docs.txt\r", done = "r\r", proceed = "\r",
                confirm = "y\r";
};

// From the main menu's prompt to the request's confirmation: volume 3, two
// names, R, the post message, the list of names and "Y".
inline void RequestTwoNames(AppDoor& door, const RequestKeys& k) {
    door.Send("3");
    door.At("<Q>uit ", k.volume);
    door.At("(Y/N)> ", "y");
    door.At("enter filename ", k.first);
    door.At("enter filename ", k.second);
    door.At("enter filename ", k.done);
    door.At("Continue", k.proceed);
    door.At("(1) GAME.ZIP ", "");
    door.At("(2) DOCS.TXT ", "");
    door.At("(Y/N) > ", k.confirm);
}
