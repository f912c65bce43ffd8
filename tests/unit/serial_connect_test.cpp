// --connect: the address forms, connecting to listeners on loopback and a
// Unix-domain socket, the failures a host's listener can give, the stream
// as the caller's line (raw, or telnet with --telnet), and the options on
// the command line.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "lintel/commandline.h"
#include "os/serial.h"
#include "os/serial_backend.h"
#include "testenv.h"
#include "tests/support/doubles/fake_line.h"
#include "tests/support/listen.h"
#include "tests/support/proc.h"

namespace {

// Checks connecting out from address text to a working caller line, with the test itself playing
// the host on real sockets. This helper joins the first two stages and keeps their failures apart:
// -2 means the text did not parse, while a descriptor or -1 comes from the connecting. The line
// tests skip both stages and hand one end of a socket pair to the driver, then compare the bytes
// seen at each end. The command line cases stand apart and open nothing.
int Connect(const std::string& text, std::string& why) {
    ConnectAddress a;
    if (!ParseConnectAddress(text, a, why)) return -2;
    return ConnectStream(a, why);
}

TEST(ConnectAddressTest, TheThreeFormsAndTheirFaults) {
    struct Case {
        const char* text;
        bool unixSocket;
        // The port stays text, an IPv6 host loses its brackets, and the unix: form leaves host and
        // port empty. Its path is taken as written, so a relative one stays relative.
        const char *host, *port, *path;
    } good[] = {
        {"127.0.0.1:2323", false, "127.0.0.1", "2323", ""},
        {"localhost:23", false, "localhost", "23", ""},
        {"[::1]:65535", false, "::1", "65535", ""},
        {"unix:/tmp/wwiv/node1.sock", true, "", "", "/tmp/wwiv/node1.sock"},
        {"unix:relative.sock", true, "", "", "relative.sock"},
    };
    for (const Case& c : good) {
        ConnectAddress a;
        std::string why;
        ASSERT_TRUE(ParseConnectAddress(c.text, a, why)) << c.text << ": " << why;
        EXPECT_EQ(a.unixSocket, c.unixSocket) << c.text;
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
        EXPECT_EQ(a.path, c.path) << c.text;
    }
    // Ports run from 1 to 65535, so 0 and 65536 fall just outside. The zero-padded port is refused
    // although its value would be 2323.
    const char* bad[] = {
        "unix:",
        "127.0.0.1",
        "127.0.0.1:",
        ":2323",
        "127.0.0.1:0",
        "127.0.0.1:65536",
        "127.0.0.1:23x",
        "127.0.0.1:-1",
        "127.0.0.1:0000002323",
        "::1:2323",  // an IPv6 address needs its brackets
        "[::1]2323",
        "[::1]:",
        "[::1",
        "[]:23",
        "",
    };
    for (const char* text : bad) {
        ConnectAddress a;
        std::string why;
        EXPECT_FALSE(ParseConnectAddress(text, a, why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

// One thread can play both ends: the kernel completes a connection to a listening socket from its
// backlog, so connecting returns before the accept below.
TEST(ConnectStreamTest, ReachesListenersOnLoopbackAndAUnixSocket) {
    TempDir dir;
    struct Listener {
        int fd;
        std::string address;
    } listeners[3];
    listeners[0].fd = ListenLoopback(AF_INET, listeners[0].address);
    listeners[1].fd = ListenLoopback(AF_INET6, listeners[1].address);
    listeners[2].fd = ListenUnix(dir.File("node1.sock"), listeners[2].address);
    // The IPv6 listener is not asserted, since a machine may lack that loopback; the loop then
    // skips it.
    ASSERT_GE(listeners[0].fd, 0);
    ASSERT_GE(listeners[2].fd, 0);
    for (const Listener& l : listeners) {
        if (l.fd < 0) continue;  // no IPv6 loopback here
        std::string why;
        int fd = Connect(l.address, why);
        ASSERT_GE(fd, 0) << l.address << ": " << why;
        // Close-on-exec keeps the connection out of programs the process starts. The descriptor
        // must also be blocking, so that a plain read waits instead of failing with EAGAIN.
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << l.address;
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << l.address;
        int peer = AcceptWithin(l.fd, 2000);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(write(peer, "hi", 2), 2);
        EXPECT_EQ(ReadCount(fd, 2), "hi") << l.address;
        close(peer);
        close(fd);
        close(l.fd);
    }
}

TEST(ConnectStreamTest, FailuresAreReportedAtOnce) {
    TempDir dir;
    dir.Write("plain", "not a socket");
    std::string refused, stale;
    // Listening first yields an address with a real port; closing the listener then makes that
    // port refuse.
    close(ListenLoopback(AF_INET, refused));           // nobody listens there now
    close(ListenUnix(dir.File("stale.sock"), stale));  // the socket file stays, its listener is gone
    struct Case {
        std::string text, why;
    } cases[] = {
        {refused, "Connection refused"},
        {stale, "Connection refused"},
        {"unix:" + dir.File("plain"), "not a socket"},
        {"unix:" + dir.File(""), "not a socket"},  // a directory
        {"unix:" + dir.File("missing.sock"), "No such file or directory"},
        {"unix:/" + std::string(200, 'x'), "the socket path is longer than"},
    };
    for (const Case& c : cases) {
        std::string why;
        // Exactly -1 is wanted: -2 would mean the parser had refused the text. Even the overlong
        // path, 201 characters, must parse and fail only on connecting.
        EXPECT_EQ(Connect(c.text, why), -1) << c.text;
        // A search that may match only at position 0 is a prefix test, so the message may go on
        // after the expected words.
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.text << ": " << why;
    }
}

class ConnectLineTest : public DoorTest {
   protected:
    // The driver gets sv[0] and the test plays the far end on sv[1]. A value of -1 marks an end
    // that TearDown must not close.
    int sv[2] = {-1, -1};
    void SetUp() override {
        DoorTest::SetUp();
        ComClose();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    void TearDown() override {
        // The driver lets go of the line before its descriptor is closed below.
        ComClose();
        LineUseFake();
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
};

TEST_F(ConnectLineTest, RawBytesBothWaysAndThePeerClosingIsALostCarrier) {
    LineUseConnected(sv[0], false);
    ComOpen({.port = 1});
    EXPECT_STREQ(LineBackendInUse().Name(), "connect");
    ComTransmit("a\xff\xfb\x01");
    ComSendPending();
    // The read starts at the first byte ever sent, so an offer would show up ahead of the "a".
    EXPECT_EQ(ReadCount(sv[1], 4), "a\xff\xfb\x01");  // no offer, nothing doubled
    // As telnet these six bytes would be a DO ECHO command and then "z" with CR LF, and only "z\r"
    // would reach the door. Raw, all six must arrive.
    ASSERT_EQ(write(sv[1], "\xff\xfd\x01z\r\n", 6), 6);
    std::string got;
    struct pollfd p = {sv[0], POLLIN, 0};
    // ComBytesWaiting does not wait for input, so without this poll the loop could end before
    // anything arrived.
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    while (ComBytesWaiting() > 0) got += static_cast<char>(ComReadByte());
    EXPECT_EQ(got, "\xff\xfd\x01z\r\n");
    EXPECT_EQ(ComCarrierLost(), 0);
    close(sv[1]);
    // Forgetting the number keeps TearDown from closing it a second time.
    sv[1] = -1;
    EXPECT_EQ(ComCarrierLost(), 1);
}

// An inherited socket the host has already telnet-decoded (Synchronet's
// Socket I/O) with --raw: no offer, a 0xFF the caller types arrives as
// itself and the door's own 0xFF goes out once.  Without it the socket
// speaks telnet.
TEST_F(ConnectLineTest, InheritedSocketRawWhenAsked) {
    LineUseSocket(sv[0], false);
    ComOpen({.port = 1});
    EXPECT_STREQ(LineBackendInUse().Name(), "socket");
    ComTransmit("\x1b[6n\xff");
    ComSendPending();
    EXPECT_EQ(ReadCount(sv[1], 5), "\x1b[6n\xff");
    // The literal is split because a hex escape takes in every hex digit after it: "\xffCD" would
    // be read as one escape.
    ASSERT_EQ(write(sv[1],
                    "AB\xff"
                    "CD",
                    5),
              5);
    struct pollfd p = {sv[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    std::string got;
    while (ComBytesWaiting() > 0) got += static_cast<char>(ComReadByte());
    EXPECT_EQ(got,
              "AB\xff"
              "CD");
    ComClose();
    // The same descriptor serves again, so ComClose must have left the socket open. With the
    // second argument left out, telnet is on.
    LineUseSocket(sv[0]);
    ComOpen({.port = 1});
    EXPECT_EQ(ReadCount(sv[1], TelnetOffer().size()), TelnetOffer());
}

TEST_F(ConnectLineTest, TelnetWhenAsked) {
    LineUseConnected(sv[0], true);
    ComOpen({.port = 1});
    // Taking the offer off the stream first lets the later reads start at the door's own bytes.
    EXPECT_EQ(ReadCount(sv[1], TelnetOffer().size()), TelnetOffer());
    ComTransmit("a\xff");
    ComSendPending();
    EXPECT_EQ(ReadCount(sv[1], 3), "a\xff\xff");
    ASSERT_EQ(write(sv[1], "\xff\xfb\x1fz\r\n", 6), 6);
    struct pollfd p = {sv[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    std::string got;
    while (ComBytesWaiting() > 0) got += static_cast<char>(ComReadByte());
    // The command is filtered out and CR LF becomes a lone CR, so six bytes on the wire leave two
    // for the door.
    EXPECT_EQ(got, "z\r");
    EXPECT_EQ(ReadCount(sv[1], 3), "\xff\xfe\x1f");  // DONT NAWS
    // A port reset keeps the stream and does not offer again.
    ComClose();
    ComOpen({.port = 1});
    ComTransmit("b");
    ComSendPending();
    // A repeated offer would put 0xFF here in place of "b".
    EXPECT_EQ(ReadCount(sv[1], 1), "b");
}

TEST(CommandLineConnect, OptionsAndTheirCombinations) {
    struct Case {
        std::vector<std::string> args;
        std::string connect;
        bool telnet, utf8;
    } good[] = {
        {{"reelhous", "--connect", "127.0.0.1:2323", "REEL.CFG"}, "127.0.0.1:2323", false, false},
        {{"reelhous", "--connect=unix:/tmp/n1", "--telnet", "--utf8", "REEL.CFG"},
         "unix:/tmp/n1",
         true,
         true},
        {{"reelhous", "--stdio", "--utf8", "REEL.CFG"}, "", false, true},
        // --telnet goes with every line option.
        {{"reelhous", "--socket", "3", "--telnet", "REEL.CFG"}, "", true, false},
        {{"reelhous", "--stdio", "--telnet", "REEL.CFG"}, "", true, false},
    };
    for (const Case& c : good) {
        ParsedCommandLine p = ParseDoorCommandLine(c.args);
        // Failure messages are labelled with args[1], so each row needs at least two entries.
        ASSERT_EQ(p.action, CommandLineAction::Run) << c.args[1] << ": " << p.error;
        EXPECT_EQ(p.options.connect, c.connect) << c.args[1];
        EXPECT_EQ(p.options.telnet, c.telnet) << c.args[1];
        EXPECT_EQ(p.options.utf8, c.utf8) << c.args[1];
        EXPECT_EQ(p.options.commandTail, "REEL.CFG") << c.args[1];
    }
    // These rows cover a missing or empty value, --telnet with no line option or together with
    // --raw, unknown options, values given to plain switches, and two line options at once.
    std::vector<std::string> bad[] = {
        {"reelhous", "--connect"},
        {"reelhous", "--connect=", "REEL.CFG"},
        {"reelhous", "--telnet", "REEL.CFG"},
        {"reelhous", "--socket", "3", "--telnet", "--raw", "REEL.CFG"},
        {"reelhous", "-h"},
        {"reelhous", "-x", "REEL.CFG"},
        {"reelhous", "--quiet=yes", "REEL.CFG"},
        {"reelhous", "--connect", "h:1", "--stdio", "REEL.CFG"},
        {"reelhous", "--connect", "h:1", "--socket", "3", "REEL.CFG"},
        {"reelhous", "--utf8=yes", "REEL.CFG"},
    };
    for (const auto& args : bad) {
        ParsedCommandLine p = ParseDoorCommandLine(args);
        EXPECT_EQ(p.action, CommandLineAction::Error) << args[1];
        EXPECT_FALSE(p.error.empty()) << args[1];
    }
}

}  // namespace
