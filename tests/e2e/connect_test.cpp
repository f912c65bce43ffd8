// End-to-end tests of the caller's line as hosts hand it over today: the
// door connecting to a listener the test opens (TCP on IPv4 and IPv6
// loopback, a Unix-domain socket; raw, and telnet with --telnet) for a
// whole call; the connections that fail and touch nothing; --check; a
// caller who goes away; and a UTF-8 caller on a pty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "doordir.h"
#include "tests/support/listen.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

using namespace std::string_literals;

namespace {

// A listener the test opens; address is what --connect is given.
struct Listener {
    int fd = -1;
    std::string address;
    ~Listener() {
        if (fd >= 0) close(fd);
    }
    int Accept() { return AcceptWithin(fd, kPatienceMs); }
};

// WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO BINARY.
const std::string kOffer = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s;
// What a telnet client answers: it agrees to all four and offers window
// size and terminal type, which the door refuses.
const std::string kClientAnswer = "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00\xff\xfb\x1f\xff\xfb\x18"s;
const std::string kRefusals = "\xff\xfe\x1f\xff\xfe\x18"s;

enum class Via { Tcp4, Tcp6, Unix };
struct CallCase {
    const char* name;
    Via via;
    bool telnet;
    bool localDropFile;  // the drop file says COM0: (a local caller)
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class ConnectCall : public testing::TestWithParam<CallCase> {};

// The same call as a --com caller's: a request of two names, the log line,
// the batch's arguments, exit 254 and the drop file written back.
TEST_P(ConnectCall, AWholeCall) {
    const CallCase& c = GetParam();
    AppDoor door;
    if (c.localDropFile) {
        std::vector<std::string> lines = DoorSysLines();
        lines[0] = "COM0:";
        door.dir.Write("DOOR.SYS", JoinCrLf(lines));
    }
    Listener l;
    l.fd = c.via == Via::Unix ? ListenUnix(door.dir.File("node1.sock"), l.address)
                              : ListenLoopback(c.via == Via::Tcp4 ? AF_INET : AF_INET6, l.address);
    if (l.fd < 0 && c.via == Via::Tcp6) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_GE(l.fd, 0);
    std::vector<std::string> options = {"--connect", l.address};
    if (c.telnet) options.push_back("--telnet");
    door.LaunchWith(options);
    int fd = l.Accept();
    ASSERT_GE(fd, 0) << "the door did not connect: " << door.dir.Read("stderr.txt");
    door.line = fd;
    // Telnet line ends come as CR NUL and CR LF; a raw stream's as CR.
    std::string cr = c.telnet ? "\r\0"s : "\r";
    std::string crlf = c.telnet ? "\r\n" : "\r";
    if (c.telnet) {
        ASSERT_TRUE(door.Until(kOffer));
        EXPECT_EQ(door.seen.rfind(kOffer, 0), 0u);
        door.Send(kClientAnswer);
    }
    door.ToMainMenu(true);
    if (c.telnet) {
        EXPECT_TRUE(Has(door.seen, kRefusals)) << "window size and terminal type refused";
    } else {
        EXPECT_FALSE(Has(door.seen, "\xff\xfb")) << "no telnet on a raw stream";
    }
    RequestTwoNames(door, {.volume = "3" + cr,
                           .first = "game.zip" + crlf,
                           .second = "docs.txt" + cr,
                           .done = "r" + crlf,
                           .proceed = cr,
                           .confirm = "y" + cr});
    // A line end given twice (CR LF, CR NUL) would have ended a second
    // entry: the names are exactly the two typed.
    ExpectTwoNamesRequested(door);
    if (c.localDropFile) {
        EXPECT_EQ(TextLines(door.dir.Read("DOOR.SYS"))[0], "COM0:");
    }
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Connect, ConnectCall,
                         testing::Values(CallCase{"Tcp4Raw", Via::Tcp4, false, false},
                                         CallCase{"Tcp6Raw", Via::Tcp6, false, false},
                                         CallCase{"UnixRaw", Via::Unix, false, false},
                                         CallCase{"Tcp4Telnet", Via::Tcp4, true, false},
                                         CallCase{"UnixTelnetDropFileSaysLocal", Via::Unix, true, true}),
                         [](const testing::TestParamInfo<CallCase>& i) { return std::string(i.param.name); });

// A listener the door cannot reach, or an address it cannot read: a report
// on standard error, exit 251, and nothing read or written.
TEST(ConnectFails, ReportedWith251AndNothingTouched) {
    std::string refused;
    close(ListenLoopback(AF_INET, refused));  // nobody listens there now
    struct Case {
        std::string address, why;
    } cases[] = {
        {refused, "Connection refused"},
        {"unix:DOOR.SYS", "not a socket"},
        {"unix:missing.sock", "No such file or directory"},
        {"nowhere", "HOST:PORT or unix:PATH expected"},
        {"::1:23", "an IPv6 address is written [ADDRESS]:PORT"},
        {"127.0.0.1:99999", "the port is a number from 1 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        AppDoor door;
        const std::string dropFile = door.dir.Read("DOOR.SYS");
        door.LaunchWith({"--connect", c.address});
        ASSERT_TRUE(door.ended = WaitEnd(door.pid, kPatienceMs, door.exitCode));
        EXPECT_EQ(door.exitCode, 251);
        EXPECT_EQ(door.dir.Read("stderr.txt"), "reelhous: --connect " + c.address + ": " + c.why + "\n");
        EXPECT_EQ(door.dir.Read("DOOR.SYS"), dropFile);
        EXPECT_EQ(door.dir.Read("log.inf"), "");
        EXPECT_EQ(door.dir.Read("LINTEL.ERR"), "");
        EXPECT_FALSE(door.BatchRan());
    }
}

// --check connects to nothing (it touches nothing) but still reads the
// address, and lists the call as the remote one --connect makes it.
TEST(ConnectCheck, ListsARemoteCallWithoutConnecting) {
    Listener l;
    l.fd = ListenLoopback(AF_INET, l.address);
    ASSERT_GE(l.fd, 0);
    for (const std::string& address : {l.address, "nowhere"s}) {
        SCOPED_TRACE(address);
        AppDoor door;
        std::vector<std::string> lines = DoorSysLines();
        lines[0] = "COM0:";
        door.dir.Write("DOOR.SYS", JoinCrLf(lines));
        const std::string dropFile = door.dir.Read("DOOR.SYS");
        int out = open(door.dir.File("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Spawn s;
        s.argv = {REELHOUS_BIN, "--check", "--connect", address, "REEL.CFG"};
        s.cwd = door.dir.path;
        s.out = out;
        door.pid = Start(s);
        close(out);
        ASSERT_TRUE(door.ended = WaitEnd(door.pid, kPatienceMs, door.exitCode));
        std::string listing = door.dir.Read("stdout.txt");
        if (address == "nowhere") {
            EXPECT_EQ(door.exitCode, 251);
            EXPECT_EQ(listing, "");
        } else {
            EXPECT_EQ(door.exitCode, 0);
            EXPECT_TRUE(Has(listing, "\nLocalMode=0\n")) << listing;
            EXPECT_TRUE(Has(listing, "\nComPort=1\n")) << listing;
        }
        EXPECT_EQ(door.dir.Read("DOOR.SYS"), dropFile);
    }
    EXPECT_EQ(AcceptWithin(l.fd, 0), -1) << "--check connected";
}

// The host's end going away is a lost carrier: the door ends by itself with
// the drop file written back.  On a pipe, where writing to a reader that is
// gone raises SIGPIPE, the signal does not end the door either.
TEST(ConnectPeerGone, IsALostCarrier) {
    AppDoor door;
    Listener l;
    l.fd = ListenLoopback(AF_INET, l.address);
    ASSERT_GE(l.fd, 0);
    door.LaunchWith({"--connect", l.address});
    door.line = l.Accept();
    ASSERT_GE(door.line, 0);
    door.ToMainMenu(true);
    close(door.line);
    door.line = -1;
    ASSERT_TRUE(door.ended = WaitEnd(door.pid, kHangUpEndMs, door.exitCode));
    EXPECT_EQ(door.exitCode, 0);
    door.ExpectDropFileWrittenBack();
}

TEST(StdioPipeGone, SigpipeNeverEndsTheDoor) {
    AppDoor door;
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Spawn s;
    s.argv = {REELHOUS_BIN, "--headless", "--stdio", "REEL.CFG"};
    s.cwd = door.dir.path;
    s.in = in[0];
    s.out = out[1];
    door.pid = Start(s);
    ASSERT_GT(door.pid, 0);
    close(in[0]);
    close(out[1]);
    door.line = out[0];
    ASSERT_TRUE(door.Until("\x1b[6n"));
    ASSERT_TRUE(WriteAllTo(in[1], "\x1b[24;80R"));
    ASSERT_TRUE(door.Until("Enter your selection "));
    close(out[0]);  // the reader goes; the caller's keys still come
    door.line = -1;
    ASSERT_TRUE(WriteAllTo(in[1], "1"));  // the help text, written to nobody
    ASSERT_TRUE(door.ended = WaitEnd(door.pid, kHangUpEndMs, door.exitCode));
    EXPECT_EQ(door.exitCode, 0) << "128 + 13 would be SIGPIPE";
    door.ExpectDropFileWrittenBack();
    close(in[1]);
}

// A UTF-8 caller on a pty: the title's art arrives as UTF-8, keys typed in
// UTF-8 reach line input as code page 437, and what is logged and handed to
// REELREQ.BAT is what a code page 437 caller's call gives.
TEST(Utf8Caller, ArtAsUtf8AndKeysBackToCodePage437) {
    AppDoor door;
    door.Start(true, {"--utf8"});
    // The frame, the cassette's shades and blocks, the version's guillemets.
    for (const char* glyphs : {"╔══════════", "═╗", "╚══════════", "▒▒▒▒", "█████", "▄▄▄▄", "«« Ver 4.2 »»"})
        EXPECT_TRUE(Has(door.seen, glyphs)) << glyphs;
    // Every byte the caller received is UTF-8, and none is a code page 437 byte.
    std::string_view rest = door.seen;
    while (!rest.empty()) {
        auto lead = static_cast<unsigned char>(rest[0]);
        size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : 0;
        ASSERT_NE(n, 0u) << "not UTF-8 at " << door.seen.size() - rest.size();
        ASSERT_LE(n, rest.size());
        for (size_t i = 1; i < n; ++i) ASSERT_EQ(static_cast<unsigned char>(rest[i]) & 0xC0, 0x80);
        rest.remove_prefix(n);
    }
    // The euro sign has no code page 437 form and is dropped; é becomes 130,
    // which line input ignores like every byte above 127; a character cut
    // short by the next is dropped.
    RequestTwoNames(door, {.first = "g€ame.zip\r", .second = "dé\xe2\x82ocs.txt\r"});
    ExpectTwoNamesRequested(door);
}

}  // namespace
