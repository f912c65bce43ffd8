// --connect: the address forms, connecting to listeners on loopback and a
// Unix-domain socket, the failures a host's listener can give, the stream
// as the caller's line (raw, or telnet with --telnet), and the options on
// the command line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "lintel/startup.h"
#include "platform/serial.h"
#include "platform/serial_backend.h"
#include "testenv.h"

namespace {

std::string ReadWithin(int fd, size_t n) {
    std::string got;
    char buf[256];
    struct pollfd p = {fd, POLLIN, 0};
    while (got.size() < n && poll(&p, 1, 2000) == 1) {
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

// A listening socket on loopback (family AF_INET or AF_INET6); -1 when the
// family is not there.  port receives the port it got.
int ListenLoopback(int family, int& port) {
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_storage ss {};
    socklen_t len;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<struct sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<struct sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    }
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&ss), len) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    getsockname(fd, reinterpret_cast<struct sockaddr*>(&ss), &len);
    port = ntohs(family == AF_INET ? reinterpret_cast<struct sockaddr_in*>(&ss)->sin_port
                                   : reinterpret_cast<struct sockaddr_in6*>(&ss)->sin6_port);
    return fd;
}

int ListenUnix(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un sa {};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int Connect(const std::string& text, std::string& why) {
    ConnectAddress a;
    if (!ParseConnectAddress(text, a, why)) return -2;
    return ConnectStream(a, why);
}

TEST(ConnectAddressTest, TheThreeFormsAndTheirFaults) {
    struct Case {
        const char* text;
        bool unixSocket;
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
    const char* bad[] = {
        "unix:", "127.0.0.1", "127.0.0.1:", ":2323", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:23x",
        "127.0.0.1:-1", "127.0.0.1:0000002323",
        "::1:2323",  // an IPv6 address needs its brackets
        "[::1]2323", "[::1]:", "[::1", "[]:23", "",
    };
    for (const char* text : bad) {
        ConnectAddress a;
        std::string why;
        EXPECT_FALSE(ParseConnectAddress(text, a, why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

TEST(ConnectStreamTest, ReachesListenersOnLoopbackAndAUnixSocket) {
    TempDir dir;
    std::string sock = dir.File("node1.sock");
    int port4 = 0, port6 = 0;
    int l4 = ListenLoopback(AF_INET, port4);
    int l6 = ListenLoopback(AF_INET6, port6);
    int lu = ListenUnix(sock);
    ASSERT_GE(l4, 0);
    ASSERT_GE(lu, 0);
    struct Case {
        std::string text;
        int listener;
    } cases[] = {
        {"127.0.0.1:" + std::to_string(port4), l4},
        {"[::1]:" + std::to_string(port6), l6},
        {"unix:" + sock, lu},
    };
    for (const Case& c : cases) {
        if (c.listener < 0) continue;  // no IPv6 loopback here
        std::string why;
        int fd = Connect(c.text, why);
        ASSERT_GE(fd, 0) << c.text << ": " << why;
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.text;
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.text;
        int peer = accept(c.listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(write(peer, "hi", 2), 2);
        EXPECT_EQ(ReadWithin(fd, 2), "hi") << c.text;
        close(peer);
        close(fd);
    }
    for (int fd : {l4, l6, lu})
        if (fd >= 0) close(fd);
}

TEST(ConnectStreamTest, FailuresAreReportedAtOnce) {
    TempDir dir;
    dir.Write("plain", "not a socket");
    int port = 0;
    int gone = ListenLoopback(AF_INET, port);
    ASSERT_GE(gone, 0);
    close(gone);  // nobody listens there now: refused
    std::string stale = dir.File("stale.sock");
    close(ListenUnix(stale));  // the socket file stays, its listener is gone
    struct Case {
        std::string text, why;
    } cases[] = {
        {"127.0.0.1:" + std::to_string(port), "Connection refused"},
        {"unix:" + stale, "Connection refused"},
        {"unix:" + dir.File("plain"), "not a socket"},
        {"unix:" + dir.File(""), "not a socket"},  // a directory
        {"unix:" + dir.File("missing.sock"), "No such file or directory"},
        {"unix:/" + std::string(200, 'x'), "the socket path is longer than"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(Connect(c.text, why), -1) << c.text;
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.text << ": " << why;
    }
}

class ConnectLineTest : public DoorTest {
protected:
    int sv[2] = {-1, -1};
    void SetUp() override {
        DoorTest::SetUp();
        ComClose();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    void TearDown() override {
        ComClose();
        LineUseFake();
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
};

TEST_F(ConnectLineTest, RawBytesBothWaysAndThePeerClosingIsALostCarrier) {
    LineUseConnected(sv[0], false);
    ComOpen(1, 0, 8, 0, 0, 2);
    EXPECT_EQ(LineBackendInUse(), LineBackend::Connect);
    ComTransmit("a\xff\xfb\x01");
    EXPECT_EQ(ReadWithin(sv[1], 4), "a\xff\xfb\x01");  // no offer, nothing doubled
    ASSERT_EQ(write(sv[1], "\xff\xfd\x01z\r\n", 6), 6);
    std::string got;
    struct pollfd p = {sv[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    while (ComBytesWaiting() > 0) got += static_cast<char>(ComReadByte());
    EXPECT_EQ(got, "\xff\xfd\x01z\r\n");
    EXPECT_EQ(ComCarrierLost(), 0);
    close(sv[1]);
    sv[1] = -1;
    EXPECT_EQ(ComCarrierLost(), 1);
}

TEST_F(ConnectLineTest, TelnetWhenAsked) {
    LineUseConnected(sv[0], true);
    ComOpen(1, 0, 8, 0, 0, 2);
    EXPECT_EQ(ReadWithin(sv[1], TelnetOffer().size()), TelnetOffer());
    ComTransmit("a\xff");
    EXPECT_EQ(ReadWithin(sv[1], 3), "a\xff\xff");
    ASSERT_EQ(write(sv[1], "\xff\xfb\x1fz\r\n", 6), 6);
    struct pollfd p = {sv[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    std::string got;
    while (ComBytesWaiting() > 0) got += static_cast<char>(ComReadByte());
    EXPECT_EQ(got, "z\r");
    EXPECT_EQ(ReadWithin(sv[1], 3), "\xff\xfe\x1f");  // DONT NAWS
    // A port reset keeps the stream and does not offer again.
    ComClose();
    ComOpen(1, 0, 8, 0, 0, 2);
    ComTransmit("b");
    EXPECT_EQ(ReadWithin(sv[1], 1), "b");
}

TEST(CommandLineConnect, OptionsAndTheirCombinations) {
    struct Case {
        std::vector<std::string> args;
        std::string connect;
        bool telnet, utf8;
    } good[] = {
        {{"reelhous", "--connect", "127.0.0.1:2323", "REEL.CFG"}, "127.0.0.1:2323", false, false},
        {{"reelhous", "--connect=unix:/tmp/n1", "--telnet", "--utf8", "REEL.CFG"}, "unix:/tmp/n1", true,
         true},
        {{"reelhous", "--stdio", "--utf8", "REEL.CFG"}, "", false, true},
    };
    for (const Case& c : good) {
        ParsedCommandLine p = ParseDoorCommandLine(c.args);
        ASSERT_EQ(p.action, CommandLineAction::Run) << c.args[1] << ": " << p.error;
        EXPECT_EQ(p.options.connect, c.connect) << c.args[1];
        EXPECT_EQ(p.options.telnet, c.telnet) << c.args[1];
        EXPECT_EQ(p.options.utf8, c.utf8) << c.args[1];
        EXPECT_EQ(p.options.commandTail, "REEL.CFG") << c.args[1];
    }
    std::vector<std::string> bad[] = {
        {"reelhous", "--connect"},
        {"reelhous", "--connect=", "REEL.CFG"},
        {"reelhous", "--telnet", "REEL.CFG"},
        {"reelhous", "--socket", "3", "--telnet", "REEL.CFG"},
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
