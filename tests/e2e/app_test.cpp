// End-to-end tests of the door's own dialogue in the built reelhous: a
// temporary door directory with a 52-line DOOR.SYS naming COM1, the caller
// on a pty given with --com; the title screen's bytes for ANSI and plain
// callers, the menu, the browser, requests with their log.inf line, the
// arguments REELREQ.BAT received and the exit codes; hostile input; and
// the demo run in a terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "doordir.h"
#include "tests/support/archives.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

// Being a std::string and not a char array, it lets E + "[1m" concatenate; two plain literals
// could not be joined with +.
const std::string E = "\x1b";

// --- The title screen and the menu, byte by byte -----------------------

const char kFrameTop[] =
    "\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
    "\xcd\xcd\xcd\xcd\xbb";
const char kFrameBottom[] =
    "\xc8\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
    "\xcd\xcd\xcd\xcd\xbc";
// The cassette's inside on rows 7 to 11: code character, 29 visible, code character.
const std::string kCassette[5] = {
    "@" + std::string(20, '\xb1') + "*" + std::string(8, '\xb1') + "@",
    "}" + std::string(5, '\xdb') + " " + std::string(18, '\xdb') + " " + std::string(4, '\xdb') + "}",
    "}" + std::string(5, '\xdb') + " \xdf" + std::string(16, '\xdb') + "\xdf " + std::string(4, '\xdb') + "}",
    "}" + std::string(5, '\xdb') + std::string(20, '\xdc') + std::string(4, '\xdb') + "}",
    "@" + std::string(29, '\xb1') + "@",
};
// The title is 23 + 14 + 24 = 61 characters wide, the same as 30 columns of name art plus the 31
// of the frame. Written from column 9 it ends in column 69, as do the inner rows, which start at
// column 8 with 31 + 1 + 29 + 1 = 62 characters.
const std::string kTitle = std::string(23, ' ') + " \xae\xae Ver 4.2 \xaf\xaf" + std::string(24, ' ');

// Walks the received bytes: literal pieces must follow each other exactly;
// the name art is taken by width and checked to be box characters.
struct Walk {
    // A reference, so the walked string must outlive the Walk and should not grow between taking
    // the position and comparing it with the size.
    const std::string& s;
    // Index of the next byte not yet accounted for; it equals s.size() once the whole output has
    // been matched.
    size_t at;
    // ASSERT_EQ leaves this function but not the test that called it. After a mismatch the
    // position stays where it was, so later pieces fail too and the first reported failure is the
    // one to read. Moving on only after a match also keeps the position within the string, which
    // substr needs in order not to throw.
    void Lit(const std::string& want) {
        ASSERT_EQ(s.substr(at, want.size()), want) << "at byte " << at;
        at += want.size();
    }
    // Too few bytes left stops the step before the position moves; a wrong character in the art is
    // reported, but the walk goes on behind it.
    void Art(size_t width) {
        std::string art = s.substr(at, width);
        ASSERT_EQ(art.size(), width);
        EXPECT_EQ(art.find_first_not_of(std::string(" \xc4\xb3\xda\xbf\xc0\xd9\xc3\xb4\xc2\xc1")),
                  std::string::npos)
            << testing::PrintToString(art);
        // A run of blanks would pass the character check above, so at least one drawn character is
        // required as well.
        EXPECT_NE(art.find_first_not_of(' '), std::string::npos);
        at += width;
    }
};

// Drops the code character at both ends, 31 characters to 29. The argument must have at least two
// characters, or the size calculation wraps round.
std::string Plain(const std::string& cassette) { return cassette.substr(1, cassette.size() - 2); }

TEST(AppScreens, AnsiCallerTitleAndMenuBytes) {
    AppDoor door;
    door.Start(true);
    const std::string& s = door.seen;
    // The screen is looked for from the ANSI probe onwards, so a clear-screen sent before it does
    // not count. Without a probe the inner find gives npos, the outer search then starts past the
    // end and also gives npos, and the assertion below catches both cases.
    size_t start = s.find(E + "[1;37;40m" + E + "[2J", s.find(E + "[6n"));
    ASSERT_NE(start, std::string::npos);
    Walk w{s, start};
    const std::string red = E + "[1;31;40m";
    w.Lit(E + "[1;37;40m" + E + "[2J" + "\r\n\r\n\r\n\r\n");
    w.Lit(E + "[5;9f" + E + "[1;37;44m" + kTitle + "\r\n");
    w.Lit(E + "[6;9f" + red + std::string(30, ' ') + kFrameTop + "\r\n");
    for (int i = 0; i < 5; ++i) {
        const std::string& c = kCassette[i];
        // The leading code character picks the colour of the inside: rows 7 and 11 start with @
        // and are expected in 1;36;40, the three rows between start with } and are expected in
        // 1;37;40. The codes themselves must not reach the caller.
        const std::string inner = c[0] == '@' ? E + "[1;36;40m" : E + "[1;37;40m";
        w.Lit(E + "[" + std::to_string(7 + i) + ";8f" + red);
        // The art takes columns 8 to 38 here, so the cassette's left edge falls in column 39,
        // under the frame's corner at 9 + 30 = 39.
        w.Art(31);
        w.Lit("\xba" + inner + Plain(c) + E + "[0m" + red + "\xba\r\n");
    }
    w.Lit(E + "[12;9f" + red);
    w.Art(30);
    w.Lit(std::string(kFrameBottom) + "\r\n");
    w.Lit(E + "[15;24f" + E + "[1;35;40m" + E + "[1;33;40m(1)" + E + "[0m" + E +
          "[1;35;40m Help with Reelhouse 4.2 ");
    w.Lit(E + "[16;24f" + E + "[1;31;40m" + E + "[1;33;40m(2)" + E + "[0m" + E +
          "[1;31;40m View files stored on tape ");
    w.Lit(E + "[17;24f" + E + "[1;37;40m" + E + "[1;33;40m(3)" + E + "[0m" + E +
          "[1;37;40m Restore files for download ");
    w.Lit(E + "[18;24f" + E + "[1;34;40m" + E + "[1;33;40m(4)" + E + "[0m" + E +
          "[1;34;40m Quit back to the bbs");
    // The 53 blanks go to row 19 in black on black; the plain caller gets the same blanks, with no
    // position or colour.
    w.Lit(E + "[19;11f" + E + "[0;30;40m" + std::string(53, ' '));
    w.Lit(E + "[20;23f" + E + "[1;33;40mEnter your selection " + E + "[1;32;40m1,2,3 or 4" + E + "[0m" + E +
          "[1;33;40m ? ");
    EXPECT_EQ(w.at, s.size()) << "nothing else before the caller's key";
    door.Send("4");
    // The exit code tells how a call ended: 255 for quitting from the menu, 254 for a confirmed
    // request, 253 for a refused one, and 0 for a lost carrier, expired time or a configuration
    // error.
    EXPECT_EQ(door.End(), 255);
    EXPECT_TRUE(Has(door.seen, "Thank you for using "));
    door.ExpectDropFileWrittenBack();
}

TEST(AppScreens, PlainCallerTitleAndMenuBytes) {
    AppDoor door;
    door.Start(false);
    const std::string& s = door.seen;
    size_t probe = s.find(E + "[6n");
    ASSERT_NE(probe, std::string::npos);
    // Before the probe the door does not know what the terminal can do, and the one byte sent by
    // then is a form feed.
    EXPECT_EQ(s.substr(0, probe), "\x0c");
    // Four is the length of the probe, ESC [ 6 n, so the walk begins at the first byte after it.
    Walk w{s, probe + 4};
    w.Lit("\x0c\r\n\r\n\r\n\r\n" + kTitle + "\r\n" + std::string(30, ' ') + kFrameTop + "\r\n");
    for (int i = 0; i < 5; ++i) {
        w.Art(31);
        w.Lit("\xba" + Plain(kCassette[i]) + "\xba\r\n");
    }
    w.Art(30);
    w.Lit(std::string(kFrameBottom) + "\r\n");
    // The four choices follow one another on one line: for the ANSI caller it is cursor
    // positioning that puts them on rows 15 to 18, and a plain caller gets none.
    w.Lit(
        "(1) Help with Reelhouse 4.2 (2) View files stored on tape (3) Restore files for download (4) Quit "
        "back to "
        "the bbs" +
        std::string(53, ' ') + "Enter your selection 1,2,3 or 4 ? ");
    EXPECT_EQ(w.at, s.size());
    door.Send("4");
    EXPECT_EQ(door.End(), 255);
    // The probe is an escape sequence itself, so the search starts behind it.
    EXPECT_FALSE(Has(door.seen.substr(probe + 4), E)) << "no escape sequence reaches a plain caller";
}

// --- The menu and the browser ------------------------------------------

TEST(AppMenu, ChoicesOneToFour) {
    AppDoor door;
    door.Start(true);
    door.Send("1");
    ContinuePast(door, "HELP TEXT OF THE DOOR");
    door.At("Enter your selection ", "2");
    door.At("LIST OF VOLUMES", "");
    door.At("< Q > to Quit? >", "3\r");
    ContinuePast(door, "LAST.ARJ");
    door.At("LIST OF VOLUMES", "");
    door.At("< Q > to Quit? >", "q\r");
    door.At("Enter your selection ", "3");
    door.At("volume number", "q\r");
    // An x is not a choice. The door answers by going to row 20, column 58 and writing two blanks,
    // then accepts the next key without drawing the title again.
    door.At("Enter your selection ", "x");
    door.At(E + "[20;58f" + E + "[1;33;40m  ", "");
    door.At("Enter your selection ", "4");
    EXPECT_EQ(door.End(), 255);
    // One title at the start and one after each return to the menu, from the help, from the
    // browser and from Q at the volume prompt, make four; the x adds none.
    EXPECT_EQ(Count(door.seen, "Ver 4.2"), 4u) << "the menu is redrawn after help, browser and Q";
    EXPECT_FALSE(door.BatchRan());
    EXPECT_EQ(door.dir.Read("log.inf"), "");
    door.ExpectDropFileWrittenBack();
}

TEST(AppBrowser, MissingVolumeFiveCharactersDirectoriesAndQ) {
    AppDoor door;
    mkdir(door.dir.File("sub").c_str(), 0755);
    // A listing that exists but lies below the door directory. Its path, sub/3, has exactly five
    // characters and so fits the browser's input; if paths were followed, the text SECRET would
    // appear.
    door.dir.Write("sub/3", "SECRET LISTING\r\n");
    door.Start(false);
    door.Send("2");
    door.At("< Q > to Quit? >", "9\r");
    ContinuePast(door, "File not found!");
    door.At("< Q > to Quit? >", "12345");  // five characters end the input
    ContinuePast(door, "LISTING 12345");
    // Sent without Enter, because the fifth character already ends the input; an extra one would
    // be left over for the next prompt.
    door.At("< Q > to Quit? >", "sub/3");
    ContinuePast(door, "File not found!");
    // A directory can be present under the name typed and still has to be answered like a missing
    // file.
    door.At("< Q > to Quit? >", "sub\r");
    ContinuePast(door, "File not found!");
    door.At("< Q > to Quit? >", "\r");  // Enter alone: the prompt again
    door.At("< Q > to Quit? >", "q\r");
    door.At("Enter your selection ", "4");
    EXPECT_EQ(door.End(), 255);
    EXPECT_FALSE(Has(door.seen, "SECRET"));
    EXPECT_EQ(door.dir.Read("LINTEL.ERR"), "");
}

// --- Requests ----------------------------------------------------------

// The caller asks for game.zip and docs.txt from volume 3 and confirms.
void RequestTwoNamesFromVolume3(AppDoor& door) {
    door.Start(true);
    ToFileNames(door);
    door.At("enter filename ", "game.zip\r");
    // Waiting for the next file number shows that the first name was accepted before the second is
    // typed.
    door.At("Enter file # ", "");
    door.At("enter filename ", "docs.txt\r");
    // With fewer names than the limit allows, r closes the list.
    door.At("enter filename ", "r\r");
    ContinuePast(door, "POST MESSAGE");
    door.At("(1) GAME.ZIP ", "");
    door.At("(2) DOCS.TXT ", "");
    door.At("(Y/N) > ", "y\r");
}

TEST(AppRequest, TwoNamesFromVolume3) {
    AppDoor door;
    RequestTwoNamesFromVolume3(door);
    ExpectTwoNamesRequested(door);
    EXPECT_FALSE(Has(door.seen, "Thank you for using")) << "no goodbye after a request";
}

TEST(AppRequest, RefusedGives253) {
    AppDoor door;
    door.Start(true);
    // The caller gets as far as the confirmation, so the checks below show that neither the log
    // line nor the batch comes before the answer.
    RequestNames(door, "3\r", {"game.zip\r"});
    door.At("(Y/N) > ", "ye");  // neither yes nor no: asked again
    door.At("(Y/N) > ", "n\r");
    EXPECT_EQ(door.End(), 253);
    EXPECT_EQ(door.dir.Read("log.inf"), "");
    EXPECT_FALSE(door.BatchRan());
    door.ExpectDropFileWrittenBack();
}

TEST(AppRequest, YeThenYesSubmits) {
    AppDoor door;
    door.Start(false);
    RequestNames(door, "3\r", {"last.arj\r"});
    // YE goes out without Enter and the question still comes back, so what follows is a fresh
    // answer and not the rest of this one.
    door.At("(Y/N) > ", "YE");
    door.At("(Y/N) > ", "Y\r");
    EXPECT_EQ(door.End(), 254);
    EXPECT_EQ(door.Args(), (std::vector<std::string>{"1", "3", "LAST.ARJ"}));
}

TEST(AppRequest, WholeVolume) {
    Settings s;
    s.wholeVolume = "Y";
    AppDoor door(s);
    door.Start(true);
    ToFileNames(door);
    door.At("Continue", "\r");
    door.At("Files in volume # 3", "");
    door.At("(Y/N) > ", "y\r");
    EXPECT_EQ(door.End(), 254);
    EXPECT_FALSE(Has(door.seen, "Enter file # "));
    ExpectLogged(door, "JOHN DOE Restored *.* vol# 3");
    // For a whole volume *.* takes the place of the names. The batch must receive it literally; a
    // shell expanding it would pass the door directory's file names instead.
    EXPECT_EQ(door.Args(), (std::vector<std::string>{"1", "3", "*.*"}));
}

TEST(AppRequest, NoVolumeAskedUsesTheIndex) {
    Settings s;
    s.askVolume = "N";
    AppDoor door(s);
    door.Start(true);
    door.Send("3");
    door.At("enter filename ", "nope.zip\r");
    // No volume was asked for, so the message ends right after the number sign, where other calls
    // show the volume.
    ContinuePast(door, "nope.zip Was not found on Volume #\r\n");
    ListNames(door, {"indexed.zip\r"});
    door.At("(Y/N) > ", "y\r");
    EXPECT_EQ(door.End(), 254);
    EXPECT_FALSE(Has(door.seen, "volume number"));
    ExpectLogged(door, "JOHN DOE Restored INDEXED.ZIP  vol#");
    // The volume argument is left out, not passed empty: the name moves up to second place.
    EXPECT_EQ(door.Args(), (std::vector<std::string>{"1", "INDEXED.ZIP"}));
}

TEST(AppRequest, MaxFilesOne) {
    Settings s;
    s.maxFiles = "1";
    AppDoor door(s);
    door.Start(true);
    ToFileNames(door);
    door.At("1 of 1", "");
    // Closing the list while it is still empty is refused and the filename prompt returns, so a
    // request holds at least one name.
    door.At("enter filename ", "r\r");
    ContinuePast(door, "a filename!!");
    door.At("enter filename ", "game.zip\r");
    // One name fills a list of one, so the door moves on by itself with no r typed.
    door.At("Continue", "\r");
    door.At("(Y/N) > ", "y\r");
    EXPECT_EQ(door.End(), 254);
    EXPECT_EQ(door.Args(), (std::vector<std::string>{"1", "3", "GAME.ZIP"}));
}

TEST(AppRequest, MaxFilesThreeNeedsNoR) {
    Settings s;
    s.maxFiles = "3";
    AppDoor door(s);
    door.Start(true);
    ToFileNames(door);
    for (const char* name : {"game.zip\r", "DOCS.TXT\r", "Last.Arj\r"}) door.At("enter filename ", name);
    door.At("Continue", "\r");
    door.At("(3) LAST.ARJ ", "");
    door.At("(Y/N) > ", "y\r");
    EXPECT_EQ(door.End(), 254);
    EXPECT_FALSE(Has(door.seen, "4 of 3"));
    // The two blanks before vol# belong to the line when names are listed; the whole-volume line
    // has one.
    ExpectLogged(door, "JOHN DOE Restored GAME.ZIP DOCS.TXT Last.Arj  vol# 3");
    // The first name reaches the batch in capitals, game.zip as GAME.ZIP, while later ones keep
    // the caller's spelling, here Last.Arj. The list shown to the caller has LAST.ARJ all the
    // same, so the screen cannot stand in for the arguments.
    EXPECT_EQ(door.Args(), (std::vector<std::string>{"1", "3", "GAME.ZIP", "DOCS.TXT", "Last.Arj"}));
}

TEST(AppRequest, HangUpAtTheConfirmationRecordsNothing) {
    AppDoor door;
    door.Start(true);
    RequestNames(door, "3\r", {"game.zip\r"});
    ASSERT_TRUE(door.Until("(Y/N) > "));
    // The door may be anywhere between its last byte and its input's wait.
    door.pty.CloseMaster();
    door.ended = WaitEnd(door.pid, kHangUpEndMs, door.exitCode);
    ASSERT_TRUE(door.ended) << "still running " << kHangUpEndMs << " ms after the hang-up";
    // A hang-up at the question is not a refusal, which would give 253.
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_EQ(door.dir.Read("log.inf"), "");
    EXPECT_FALSE(door.BatchRan());
    door.ExpectDropFileWrittenBack();
}

// A caller with no minutes left hears so right after the ANSI probe and is
// sent back with the goodbye: no menu, nothing to request.
TEST(AppTime, NoMinutesLeftEndsBeforeTheMenu) {
    AppDoor door;
    std::vector<std::string> lines = DoorSysLines();
    // Counted from zero, this is the nineteenth line of the drop file, the minutes left.
    lines[18] = "0";
    door.dir.Write("DOOR.SYS", JoinCrLf(lines));
    // A failed ASSERT inside a helper returns from the helper alone; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(door.Launch());
    ASSERT_TRUE(door.Until(E + "[6n"));
    // The test answers the probe itself, as a terminal with its cursor at row 24, column 80, which
    // makes this an ANSI caller.
    door.Send(E + "[24;80R");
    ASSERT_TRUE(door.Until("Sorry, but your time has expired!"));
    ASSERT_TRUE(door.Until("Thank you for using"));
    EXPECT_EQ(door.End(), 0);
    EXPECT_FALSE(Has(door.seen, "Enter your selection"));
    door.ExpectDropFileWrittenBack();
}

// --- Hostile input -----------------------------------------------------

TEST(AppHostile, NothingLeavesTheDirectoryOrRuns) {
    Settings s;
    s.wildcards = "Y";  // names taken as typed: only the plain-name rule stands
    AppDoor door(s);
    mkdir(door.dir.File("sub").c_str(), 0755);
    door.dir.Write("sub/3", "GAME.ZIP\r\n");
    door.Start(true);
    // At the menu: a flood of junk, control bytes, high bytes and codes.
    // (No 1 to 4 among them: those are choices.)
    door.Send(std::string(300, 'x') + "\x01\x02\x1b[K\xff\xfe@x@^y^|z|;$(touch pwned)`touch pwned`");
    door.At("Enter your selection ", "3");
    // At the volume: paths and shell text are bad volumes.
    for (const char* vol : {"../3\r", "sub/3", "/etc\r", "$(id)", "3;ls\r", "@3@\r"}) {
        // Entries of five characters, sub/3 and $(id), carry no Enter because the input ends by
        // itself at that length; the shorter ones need it.
        ChooseVolume(door, vol);
        ContinuePast(door, "does not exist");
    }
    ChooseVolume(door, "3\r");
    // At the names: shell and path characters are refused like unknown names.
    for (const char* name : {"a;touch pwned\r", "a|touch pwned\r", "a>pwned\r", "../../x\r", "\"q\"\r",
                             "a b\r", "..\\x\r", "c:pwned\r"}) {
        door.At("enter filename ", name);
        ContinuePast(door, "Was not found on Volume # 3");
    }
    // What is a plain DOS name passes, as one argument each, never expanded.
    ListNames(door, {"$(touch)\r", "`touch`\r", "*.*\r", "@x@\r", "-rf\r"});
    door.At("(Y/N) > ", "y\r");
    EXPECT_EQ(door.End(), 254);
    // In a shell $(touch) and the backquotes would run a command and *.* would become file names.
    // Five separate, unchanged arguments show that none of this happened, apart from the capitals
    // given to the first name.
    EXPECT_EQ(door.Args(), (std::vector<std::string>{"1", "3", "$(TOUCH)", "`touch`", "*.*", "@x@", "-rf"}));
    struct stat st;
    // A non-zero result from stat means that the file does not exist, so no touch pwned typed by
    // the caller was run.
    EXPECT_NE(stat(door.dir.File("pwned").c_str(), &st), 0);
    EXPECT_NE(stat(door.dir.File("touch").c_str(), &st), 0);
    EXPECT_EQ(door.dir.Read("LINTEL.ERR"), "");
    // The caller's "@3@" is shown as typed, never as a colour change.
    EXPECT_TRUE(Has(door.seen, E + "[1;34;40m@3@"));
    // As in the cassette rows, @ is the code for 1;36;40, so an interpreted @3@ would arrive as
    // that sequence followed by 3.
    EXPECT_FALSE(Has(door.seen, E + "[1;36;40m3"));
}

// --- Configuration faults ----------------------------------------------

TEST(AppConfig, MissingSixthSettingIsReportedBeforeTheCallerSeesAnything) {
    AppDoor door;
    // Nine lines: the drop file, three lines of names and five settings, so the file ends where
    // the sixth setting should be read.
    door.dir.Write("REEL.CFG",
                   JoinCrLf({"DOOR.SYS", "The Reel Board", "Jane", "Sysop", "Y", "Y", "N", "7", "N"}));
    ASSERT_NO_FATAL_FAILURE(door.Launch());
    EXPECT_EQ(door.End(), 0);
    std::string err = door.dir.Read("LINTEL.ERR");
    // rfind with position 0 tests for a prefix; what follows ON is left open.
    EXPECT_EQ(err.rfind("Lintel: ERROR #  62  in Line 10  ON ", 0), 0u) << err;
    EXPECT_FALSE(Has(door.seen, E + "[6n"));
    EXPECT_FALSE(Has(door.seen, "Ver 4.2"));
    EXPECT_EQ(door.dir.Read("DOOR.SYS"), JoinCrLf(DoorSysLines())) << "no write-back after an error";
}

// --- The demo in a terminal --------------------------------------------

std::string Shell(const std::string& cmd) {
    // Collects standard output until end of file. A command that cannot be started gives an empty
    // string, and the exit status is not passed on.
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A command run in a tmux session of its own, 100 by 30, its screen read back.
struct Tmux {
    // The socket lives in a directory of this object's own, so the server is separate from one the
    // user may be running and kill-server ends just this one. Members are destroyed after the
    // destructor's body, so the server is told to stop before the directory goes.
    TempDir scratch;
    std::string session, tmux;
    bool started = false;
    Tmux(const std::string& name, const std::string& cmd) {
        session = name + std::to_string(getpid());
        tmux = "tmux -S '" + scratch.File("tmux.sock") + "' ";
        // The command is placed between double quotes for the shell, so it must not contain a
        // double quote, and a dollar sign or backquote in it would be expanded before tmux sees
        // it.
        started =
            system((tmux + "new-session -d -s " + session + " -x 100 -y 30 \"" + cmd + "\"").c_str()) == 0;
    }
    ~Tmux() { End(); }
    std::string Pane() const { return Shell(tmux + "capture-pane -p -t " + session); }
    // The screen once the text is on it (or once the patience has run out).
    std::string WaitFor(const std::string& text) const {
        // Looks ten times a second at most. Running out of time is not a failure here: the last
        // screen is returned, and the caller's own check fails with that screen in its message.
        for (int64_t until = NowMs() + kPatienceMs; NowMs() < until; usleep(100000)) {
            std::string pane = Pane();
            if (Has(pane, text)) return pane;
        }
        return Pane();
    }
    // The keys are not quoted, so blanks separate them: "3 Enter" is the key 3 and then the Enter
    // key.
    void Keys(const std::string& keys) const {
        (void)system((tmux + "send-keys -t " + session + " " + keys).c_str());
    }
    void End() {
        if (started) (void)!system((tmux + "kill-server 2>/dev/null").c_str());
        // Makes a second call harmless, since a test may call End itself before the destructor
        // does.
        started = false;
    }
};

TEST(AppDemo, RunsInATerminalAndRestoresIt) {
    if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const std::string demo = std::string(SOURCE_DIR) + "/examples/demo";
    const std::string before = ReadFileBytes(demo + "/DOOR.SYS");
    // The pane's shell outlives every wait below; the server goes at the end
    // however the test leaves.
    Tmux term("reelapp", "REELHOUS='" + std::string(REELHOUS_BIN) + "' sh '" + SOURCE_DIR +
                             "/examples/run-demo.sh'; echo DEMO-DONE; stty -a; echo STTY-DONE; sleep 300");
    ASSERT_TRUE(term.started);
    std::string pane = term.WaitFor("Enter your selection");
    EXPECT_TRUE(Has(pane, "Ver 4.2")) << pane;
    EXPECT_TRUE(Has(pane, "(4) Quit back to the bbs")) << pane;
    EXPECT_TRUE(Has(pane, "\xe2\x95\x94")) << "the cassette frame in UTF-8: " << pane;
    term.Keys("4");
    // STTY-DONE is printed after stty has finished, so its whole report is there to be checked.
    pane = term.WaitFor("STTY-DONE");
    EXPECT_TRUE(Has(pane, "exit code 255")) << pane;
    // The terminal is back in its ordinary mode.
    EXPECT_TRUE(Has(pane, " icanon")) << pane;
    // The blanks on both sides matter: they keep -echo, and longer words such as echoe, from
    // matching.
    EXPECT_TRUE(Has(pane, " echo ")) << pane;
    EXPECT_FALSE(Has(pane, "-icanon")) << pane;
    EXPECT_EQ(ReadFileBytes(demo + "/DOOR.SYS"), before) << "the demo ran on a copy";
    struct stat st;
    EXPECT_NE(stat((demo + "/log.inf").c_str(), &st), 0);
}

// The example REELREQ.BAT queues the confirmed request with who asked and
// from where, and reelvol restores it: the files in the download directory
// are the archive's members byte for byte.
TEST(AppRestore, ConfirmedRequestIsQueuedAndRestored) {
    AppDoor door;
    const std::string game = TestBytes(40000, 7), docs = "The documents\r\n";
    const std::string tape = door.dir.File("tape3.tgz");
    WriteTestArchive(
        tape, "pax", "gzip",
        {FileEntry("games/GAME.ZIP", game), FileEntry("games/docs.txt", docs), FileEntry("LAST.ARJ", "x")});
    std::string out, err;
    ASSERT_EQ(RunCaptured({REELVOL_BIN, "add", door.dir.path, "3", tape, "Games"}, out, err), 0) << err;
    door.dir.Write("REELREQ.BAT", ReadFileBytes(std::string(SOURCE_DIR) + "/examples/volumes/REELREQ.BAT"));
    chmod(door.dir.File("REELREQ.BAT").c_str(), 0755);
    std::vector<std::string> dropFile = DoorSysLines();
    dropFile[3] = "2";  // the node
    door.dir.Write("DOOR.SYS", JoinCrLf(dropFile));
    // A process copies its environment when it starts, so this must be set before the door is
    // launched; once it runs, the variable can be removed again so that later tests do not inherit
    // it.
    setenv("REELVOL", REELVOL_BIN, 1);
    RequestTwoNamesFromVolume3(door);
    unsetenv("REELVOL");
    ASSERT_EQ(door.End(), 254);

    std::string queue = door.dir.File("REELVOL/queue");
    std::vector<std::string> queued;
    for (const auto& e : std::filesystem::directory_iterator(queue)) queued.push_back(e.path().filename());
    ASSERT_EQ(queued.size(), 1u);
    std::vector<std::string> request = TextLines(ReadFileBytes(queue + "/" + queued[0]));
    ASSERT_GE(request.size(), 10u);
    EXPECT_EQ(request[2], "caller JOHN DOE");
    EXPECT_EQ(request[3], "node 2");
    EXPECT_EQ(request[4], "dropfile " + door.dir.File("DOOR.SYS"));
    EXPECT_EQ(request[5], "doordir " + door.dir.path);
    // The first argument stays 1 although the node is 2, so the two must not be confused. The
    // first name is in capitals and the second as typed.
    EXPECT_EQ(std::vector<std::string>(request.begin() + 6, request.begin() + 10),
              (std::vector<std::string>{"arg 1", "arg 3", "arg GAME.ZIP", "arg docs.txt"}));

    mkdir(door.dir.File("downloads").c_str(), 0755);
    ASSERT_EQ(
        RunCaptured({REELVOL_BIN, "restore", door.dir.path, "--to", door.dir.File("downloads")}, out, err), 0)
        << err;
    EXPECT_TRUE(ReadFileBytes(door.dir.File("downloads/GAME.ZIP")) == game);
    // The member stored and requested as docs.txt is written under its name in capitals.
    EXPECT_EQ(ReadFileBytes(door.dir.File("downloads/DOCS.TXT")), docs);
    // A restored request leaves the queue, so another run would not restore it again.
    EXPECT_TRUE(std::filesystem::is_empty(queue));
}

// Without REELHOUS the demo builds the door first, and says so before the
// build's own progress lines, which reach the terminal as they come; a
// build that fails is shown and stops the demo.  A stand-in cmake builds
// a stand-in door, in a build directory of the test's.
TEST(AppDemo, BuildSaysWhatItDoesAndShowsItsProgressFirst) {
    struct Case {
        bool builds;
        std::vector<std::string> said;  // in this order
        int code;
    } cases[] = {
        {true,
         {"run-demo.sh: checking the packages the build needs", "run-demo.sh: building reelhous in ",
          "[ 50%] Building CXX object door/main.cpp.o\n", "[100%] Linking CXX executable reelhous\n",
          "run-demo.sh: built\n", "THE DOOR RAN REEL.CFG\n", "Reelhouse ended with exit code 255"},
         0},
        {false,
         {"run-demo.sh: building reelhous in ", "[ 50%] Building CXX object door/main.cpp.o\n",
          "main.cpp:1: error: stand-in failure\n", "run-demo.sh: building in "},
         1},
    };
    for (const Case& c : cases) {
        TempDir scratch;
        mkdir(scratch.File("bin").c_str(), 0755);
        // A call without --build first counts as the configure step and succeeds. With it, the
        // good variant writes a small script as reelhous into the build directory; that script
        // prints its arguments, which proves that the demo started it with REEL.CFG.
        scratch.Write("bin/cmake",
                      std::string("#!/bin/sh\n"
                                  "[ \"$1\" = --build ] || { echo '-- Configuring done'; exit 0; }\n"
                                  "echo '[ 50%] Building CXX object door/main.cpp.o'\n") +
                          (c.builds ? "echo '[100%] Linking CXX executable reelhous'\n"
                                      "printf '#!/bin/sh\\necho THE DOOR RAN \"$*\"\\nexit 255\\n' "
                                      ">\"$2/reelhous\"\n"
                                      "chmod +x \"$2/reelhous\"\n"
                                    : "echo 'main.cpp:1: error: stand-in failure' >&2; exit 2\n"));
        chmod(scratch.File("bin/cmake").c_str(), 0755);
        mkdir(scratch.File("build").c_str(), 0755);
        std::string out, err;
        // REELHOUS is removed so that the demo has to build, and the scratch bin directory leads
        // the PATH so that its cmake is found first. Standard error is joined to standard output
        // before the script starts, because the order of the lines is what is tested; inside sh -c
        // the script's path is $0.
        int code = RunCaptured(
            {"/usr/bin/env", "-u", "REELHOUS", "PATH=" + scratch.File("bin") + ":" + getenv("PATH"),
             "DEMO_BUILD=" + scratch.File("build"), "sh", "-c", "exec 2>&1; exec sh \"$0\"",
             std::string(SOURCE_DIR) + "/examples/run-demo.sh"},
            out, err);
        EXPECT_EQ(code, c.code) << out;
        size_t at = 0;
        for (const std::string& s : c.said) {
            size_t found = out.find(s, at);
            EXPECT_NE(found, std::string::npos) << "not said, or not in this order: " << s << "\n" << out;
            // The next text is searched for behind this one, which enforces the order. If one is
            // missing the position stays, so the remaining texts are still checked.
            if (found != std::string::npos) at = found + s.size();
        }
        EXPECT_EQ(out.rfind("run-demo.sh: checking the packages", 0), 0u) << "the first line: " << out;
    }
}

TEST(AppDemo, VolumesDemoRestoresARequest) {
    if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    Tmux term("reelvols", "REELHOUS='" + std::string(REELHOUS_BIN) + "' REELVOL='" + REELVOL_BIN + "' sh '" +
                              SOURCE_DIR + "/examples/run-volumes-demo.sh'; echo DEMO-DONE; sleep 300");
    ASSERT_TRUE(term.started);
    EXPECT_TRUE(Has(term.WaitFor("Enter your selection"), "Ver 4.2"));
    term.Keys("3");
    term.WaitFor("uit");
    term.Keys("3 Enter");
    term.WaitFor("(Y/N)");
    term.Keys("y");
    term.WaitFor("enter filename");
    term.Keys("gameof~1.txt Enter");
    // The prompt for a second file shows that the short name typed was found on the volume.
    term.WaitFor("Enter file # 2");
    term.Keys("r Enter");
    term.WaitFor("Continue");
    term.Keys("Enter");
    term.WaitFor("Restore the files listed above");
    term.Keys("y Enter");
    // The screen is kept before End, since it cannot be read once the server is gone.
    std::string pane = term.WaitFor("DEMO-DONE");
    term.End();
    EXPECT_TRUE(Has(pane, "exit code 254")) << pane;
    EXPECT_TRUE(Has(pane, "GAMEOF~1.TXT: restored")) << pane;
}

}  // namespace
