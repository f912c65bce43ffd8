// The serial driver: the device backend on a real pty, the stdio backend
// over pipes and a socket pair, the socket backend's telnet filter, the
// fake line, port 0, and devices that cannot be opened.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/process.h"
#include "os/serial.h"
#include "os/serial_backend.h"
#include "os/wait.h"
#include "term/doserror.h"
#include "testenv.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_line.h"

using namespace std::string_literals;

namespace {

std::string Bytes(std::initializer_list<int> v) {
    std::string s;
    for (int c : v) s += static_cast<char>(c);
    return s;
}

bool Readable(int fd, int ms = 2000) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

// Reads from fd until n bytes came or nothing more arrives.
std::string ReadBytes(int fd, size_t n) {
    std::string got;
    char buf[4096];
    while (got.size() < n && Readable(fd)) {
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

bool SameFile(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void WriteBytes(int fd, const std::string& s) {
    ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// What the door reads, waiting on the driver's descriptor for n bytes.
std::string ReceiveFromLine(size_t n) {
    std::string got;
    while (got.size() < n) {
        if (ComBytesWaiting() > 0) {
            got += static_cast<char>(ComReadByte());
            continue;
        }
        if (ComFd() < 0 || !Readable(ComFd())) break;
    }
    return got;
}

int16_t OpenError(int16_t port) {
    try {
        ComOpen({.port = port});
    } catch (const DoorError& e) {
        return e.number;
    }
    return 0;
}

class LineTest : public DoorTest {
   protected:
    void TearDown() override {
        FakeLineReset();
        LineUseFake();
        LineResetSetup();
    }
};

// A pty whose slave end the door opens as COM1.
class SerialDeviceTest : public LineTest {
   protected:
    int master = -1, slave = -1;
    std::string name;
    void SetUp() override {
        LineTest::SetUp();
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        name = ttyname(slave);
        struct termios t;
        tcgetattr(slave, &t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(slave, TCSANOW, &t);
        ComMapDevice(1, name);
        LineUseDevice();
    }
    void TearDown() override {
        LineTest::TearDown();
        ComMapDevice(1, "/dev/ttyS0");
        if (master >= 0) close(master);
        close(slave);
    }
    struct termios Settings() const {
        struct termios t;
        tcgetattr(slave, &t);
        return t;
    }
};

TEST_F(SerialDeviceTest, BytesTravelBothWaysUntouched) {
    ComOpen({.port = 1});
    ASSERT_TRUE(ComIsOpen());
    ASSERT_GE(ComFd(), 0);
    EXPECT_EQ(ComCarrierLost(), 0);

    // Raw: LF is not made CR LF on the way out, CR is not made LF on the way in.
    const std::string out = "Hello\r\nA\nB\x1b[1m\xff\x00z"s;
    ComTransmit(out);
    ComSendPending();
    EXPECT_EQ(ReadBytes(master, out.size()), out);

    const std::string in = "x\ry\x03\x1a\xff\x7f"s;
    WriteBytes(master, in);
    EXPECT_EQ(ReceiveFromLine(in.size()), in);
    EXPECT_EQ(ComReadByte(), 0);
    EXPECT_EQ(ComBytesWaiting(), 0);
    EXPECT_FALSE(ComTakeCarrierEvent());
}

TEST_F(SerialDeviceTest, FlushEmptiesTheReceiveBuffer) {
    ComOpen({.port = 1});
    WriteBytes(master, "abc");
    ASSERT_TRUE(Readable(ComFd()));
    ComFlush();
    EXPECT_EQ(ComBytesWaiting(), 0);
    WriteBytes(master, "d");
    EXPECT_EQ(ReceiveFromLine(1), "d");
}

TEST_F(SerialDeviceTest, RunsRawWithTheDoorsSettings) {
    ComOpen({.port = 1});
    struct termios t = Settings();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CLOCAL | HUPCL), 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
}

TEST_F(SerialDeviceTest, CloseRestoresTheSettingsFoundButLeavesHupclOff) {
    struct termios before = Settings();
    before.c_cflag |= HUPCL;  // a BBS that wants a hang-up on its own last close
    tcsetattr(slave, TCSANOW, &before);
    before = Settings();

    ComOpen({.port = 1});
    ComClose();
    EXPECT_FALSE(ComIsOpen());
    EXPECT_EQ(ComFd(), -1);

    struct termios after = Settings();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // HUPCL stays off: with it on, the close of the last descriptor would
    // lower DTR and hang the caller up.
    EXPECT_EQ(after.c_cflag, before.c_cflag & ~HUPCL);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    for (int i = 0; i < NCCS; ++i) EXPECT_EQ(after.c_cc[i], before.c_cc[i]) << "c_cc " << i;

    // Close again, or after nothing was opened: nothing happens.
    ComClose();
    EXPECT_EQ(Settings().c_lflag, before.c_lflag);
}

TEST_F(SerialDeviceTest, EveryEndingPutsTheDeviceBack) {
    struct termios before = Settings();
    ComOpen({.port = 1});
    EXPECT_THROW(EndProcess(), DoorEnd);
    EXPECT_FALSE(ComIsOpen());
    EXPECT_EQ(Settings().c_lflag, before.c_lflag);
    EXPECT_EQ(Settings().c_iflag, before.c_iflag);
}

TEST_F(SerialDeviceTest, SpeedZeroKeepsTheLineSpeed) {
    struct Case {
        int32_t speed;
        speed_t expected;
    } cases[] = {{0, B9600}, {2400, B2400}, {115200, B115200}, {12345, B9600}};
    for (const Case& c : cases) {
        ComOpen({.port = 1, .speed = c.speed});
        struct termios open = Settings();
        EXPECT_EQ(cfgetospeed(&open), c.expected) << c.speed;
        ComClose();
        struct termios closed = Settings();
        EXPECT_EQ(cfgetospeed(&closed), static_cast<speed_t>(B9600)) << c.speed;
    }
}

TEST_F(SerialDeviceTest, HangupOfTheOtherEndIsALostCarrier) {
    ComOpen({.port = 1});
    EXPECT_EQ(ComCarrierLost(), 0);
    close(master);
    master = -1;

    EXPECT_EQ(ComCarrierLost(), 1);
    EXPECT_FALSE(ComTakeCarrierEvent());  // asking raises nothing
    EXPECT_EQ(ComBytesWaiting(), 0);
    EXPECT_TRUE(ComTakeCarrierEvent());
    EXPECT_FALSE(ComTakeCarrierEvent());
    ComTransmit("anyone there?");
    ComSendPending();
    EXPECT_TRUE(ComTakeCarrierEvent());
    EXPECT_EQ(ComFd(), -1);  // nothing left to wait on
    ComClose();
    EXPECT_EQ(ComCarrierLost(), 0);
}

// A delay on the real clock: bytes from the caller do not end it, the
// caller hanging up does, with the carrier-loss event raised.  The delay is
// long (about 99 s) so that a loaded machine cannot blur the two: ended by
// the hang-up it takes a fraction of a second, sat out it takes it all.
TEST_F(SerialDeviceTest, HangupEndsADelayBytesDoNot) {
    UseRealClock();
    ComOpen({.port = 1});
    ASSERT_EQ(write(master, "abc", 3), 3);
    int m = master;
    master = -1;
    std::thread hangUp([m] {
        usleep(300000);
        close(m);
    });
    int64_t t0 = MonoMillis();
    Delay(100);
    int64_t took = MonoMillis() - t0;
    hangUp.join();
    EXPECT_GE(took, 250);
    EXPECT_LT(took, 30000);
    EXPECT_TRUE(ComTakeCarrierEvent());
}

// The caller hangs up after the door's last look at the carrier and
// before its next read: that read finds the end, and from then on the
// line has no descriptor to wait on.  Neither wait may then sit out its
// deadline; the delay raises the carrier-loss event as it does when the
// hang-up comes during it.
TEST_F(SerialDeviceTest, ALineAReadFoundGoneKeepsNoWaitWaiting) {
    for (bool fakeClock : {true, false}) {
        SCOPED_TRACE(fakeClock ? "fake clock" : "real clock");
        if (!fakeClock) UseRealClock();
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ComMapDevice(1, ttyname(slave));
        ComOpen({.port = 1});
        EXPECT_EQ(ComCarrierLost(), 0);
        close(master);
        master = -1;
        ComLineWaited();              // as each wait tells the driver: something may have come
        EXPECT_EQ(ComReadByte(), 0);  // finds the end, raises nothing
        EXPECT_FALSE(ComTakeCarrierEvent());

        // On the fake clock a wait that would block moves the clock to its
        // deadline; on the real one the limits only stop a hanging test.
        int64_t t0 = MonoMillis();
        WaitForInput(t0 + 30000);
        EXPECT_LT(MonoMillis() - t0, fakeClock ? 1 : 10000);
        t0 = MonoMillis();
        Delay(30);
        EXPECT_LT(MonoMillis() - t0, fakeClock ? 1 : 10000);
        EXPECT_TRUE(ComTakeCarrierEvent());
        ComClose();
        close(slave);
    }
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);  // for TearDown
}

TEST_F(SerialDeviceTest, AStalledLineDropsTheRestWithoutHangingUp) {
    LineSetStallLimit(0);
    ComOpen({.port = 1, .handshake = Handshake::None});
    const std::string big(1 << 20, 'x');
    ComTransmit(big);  // nobody reads the other end
    ComSendPending();
    EXPECT_FALSE(ComTakeCarrierEvent());
    EXPECT_EQ(ComCarrierLost(), 0);
    std::string got;
    char buf[65536];
    while (Readable(master, 0)) {
        ssize_t r = read(master, buf, sizeof buf);
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), big.size());
}

TEST(SerialSettings, HandshakeParityAndDataBits) {
    struct Case {
        int16_t dataBits, parity, handshake;
        tcflag_t size, parityFlags;
        bool rtsCts, xonXoff;
    } cases[] = {
        {8, 0, 0, CS8, 0, false, false},
        {8, 0, 1, CS8, 0, false, true},
        {8, 0, 2, CS8, 0, true, false},
        {8, 0, 3, CS8, 0, true, true},
        {7, 1, 2, CS7, PARENB | PARODD, true, false},
        {7, 2, 2, CS7, PARENB, true, false},
    };
    for (const Case& c : cases) {
        struct termios t {};
        t.c_iflag = ICRNL | IXON | IXOFF;
        t.c_cflag = CS5 | PARENB | PARODD | CLOCAL | HUPCL | CRTSCTS;
        t.c_lflag = ICANON | ECHO | ISIG;
        t.c_oflag = OPOST | ONLCR;
        DeviceRawSettings(t, c.dataBits, c.parity, 0, c.handshake);
        SCOPED_TRACE(testing::Message() << c.dataBits << "/" << c.parity << "/" << c.handshake);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parityFlags);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
        EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonXoff);
        EXPECT_EQ(t.c_iflag & ICRNL, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | HUPCL), 0u);
    }
}

class SerialOpenTest : public LineTest {
   protected:
    void SetUp() override {
        LineTest::SetUp();
        LineUseDevice();
    }
    void TearDown() override {
        for (int16_t p = 1; p <= 4; ++p) ComMapDevice(p, "/dev/ttyS" + std::to_string(p - 1));
        LineTest::TearDown();
    }
};

TEST_F(SerialOpenTest, DevicesThatCannotBeOpenedRaiseAtOnce) {
    TempDir dir{TempDir::Enter};
    dir.Write("plain", "not a terminal");
    struct Case {
        const char* device;
        int16_t error;
    } cases[] = {
        {"/nonexistent/ttyUSB9", 68},
        {"", 68},
        {"plain", 68},  // not a terminal
        {"/tmp", 75},   // a directory where a device was wanted
    };
    for (const Case& c : cases) {
        ComMapDevice(2, c.device);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(OpenError(2), c.error) << c.device;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_FALSE(ComIsOpen());
        EXPECT_EQ(ComCarrierLost(), 0);
    }
    EXPECT_EQ(OpenError(9), 68);  // no device for an I/O base address
}

TEST_F(SerialOpenTest, ComPortsMapToTtySUnlessMapped) {
    EXPECT_EQ(ComDeviceName(1), "/dev/ttyS0");
    EXPECT_EQ(ComDeviceName(4), "/dev/ttyS3");
    EXPECT_EQ(ComDeviceName(5), "");
    ComMapDevice(3, "/dev/ttyUSB0");
    EXPECT_EQ(ComDeviceName(3), "/dev/ttyUSB0");
    EXPECT_EQ(ComDeviceName(2), "/dev/ttyS1");
}

// The backend a case runs on, by name.
class LinePortZeroTest : public LineTest, public testing::WithParamInterface<std::string> {};

TEST_P(LinePortZeroTest, OpensNothing) {
    if (GetParam() == "Device") {
        LineUseDevice();
        ComMapDevice(0, "/nonexistent");
    } else {
        LineUseFake();
    }
    FakeLineFeed("waiting");
    FakeLineDropCarrier();
    ComOpen({.port = 0});
    EXPECT_FALSE(ComIsOpen());
    ComTransmit("hello");
    ComSendPending();
    EXPECT_EQ(FakeLineSent(), "");
    EXPECT_EQ(ComBytesWaiting(), 0);
    EXPECT_EQ(ComReadByte(), 0);
    EXPECT_EQ(ComCarrierLost(), 0);
    EXPECT_FALSE(ComTakeCarrierEvent());
    EXPECT_FALSE(ComHasBuffered());
    EXPECT_EQ(ComFd(), -1);
    ComFlush();
    ComClose();
    EXPECT_FALSE(ComIsOpen());
}

INSTANTIATE_TEST_SUITE_P(Backends, LinePortZeroTest, testing::Values("Device", "Fake"),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

TEST_F(LineTest, FakeLineRecordsFeedsAndDropsTheCarrier) {
    EXPECT_EQ(&LineBackendInUse(), &FakeLine());
    FakeLineReset();  // closed, nothing counted
    FakeLineFeed("ab");
    EXPECT_FALSE(ComHasBuffered());  // nothing is open yet
    ComOpen({.port = 1});
    EXPECT_EQ(FakeLineOpenCount(), 1);
    EXPECT_EQ(ComFd(), -1);
    EXPECT_TRUE(ComHasBuffered());
    EXPECT_EQ(ComBytesWaiting(), 2);
    EXPECT_EQ(ComReadByte(), 'a');
    FakeLineFeed("c");
    EXPECT_EQ(ComReadByte(), 'b');
    EXPECT_EQ(ComReadByte(), 'c');
    EXPECT_EQ(ComReadByte(), 0);
    ComTransmit("one ");
    ComSendPending();
    ComTransmit("two");
    ComSendPending();
    EXPECT_EQ(FakeLineSent(), "one two");
    FakeLineFeed("zz");
    ComFlush();
    EXPECT_EQ(ComBytesWaiting(), 0);

    FakeLineFeed("q");
    FakeLineDropCarrier();
    EXPECT_EQ(ComCarrierLost(), 1);
    EXPECT_EQ(ComBytesWaiting(), 0);
    EXPECT_TRUE(ComTakeCarrierEvent());
    EXPECT_FALSE(ComTakeCarrierEvent());
    ComTransmit("lost");
    ComSendPending();
    EXPECT_EQ(FakeLineSent(), "one two");
    EXPECT_TRUE(ComTakeCarrierEvent());

    ComClose();
    ComOpen({.port = 1});  // a port reset
    ComClose();
    EXPECT_EQ(FakeLineOpenCount(), 2);
    EXPECT_EQ(FakeLineCloseCount(), 2);
    FakeLineReset();
    EXPECT_EQ(FakeLineOpenCount(), 0);
    EXPECT_EQ(FakeLineSent(), "");
    EXPECT_FALSE(ComIsOpen());
}

TEST_F(LineTest, CarrierEventIsTakenOncePerRaise) {
    EXPECT_FALSE(ComTakeCarrierEvent());
    ComRaiseCarrierEvent();
    ComRaiseCarrierEvent();
    EXPECT_TRUE(ComTakeCarrierEvent());
    EXPECT_FALSE(ComTakeCarrierEvent());
    ComRaiseCarrierEvent();
    EXPECT_TRUE(ComTakeCarrierEvent());
}

// The stdio backend over pipes: in[1] is the caller typing, out[0] what
// the caller sees.
class LineStdioTest : public LineTest {
   protected:
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    void (*oldPipe)(int) = nullptr;
    void SetUp() override {
        LineTest::SetUp();
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        oldPipe = signal(SIGPIPE, SIG_IGN);  // as the wait module has it
        LineUseStdioFds(in[0], out[1]);
    }
    void TearDown() override {
        LineTest::TearDown();
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0) close(fd);
        signal(SIGPIPE, oldPipe);
    }
    static bool StillOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }
};

TEST_F(LineStdioTest, BytesBothWaysAndCloseLeavesTheDescriptors) {
    ComOpen({.port = 1});
    EXPECT_STREQ(LineBackendInUse().Name(), "stdio");
    EXPECT_TRUE(SameFile(ComFd(), in[0]));  // a description of the door's own
    ComTransmit("Hi\r\n\xff");
    ComSendPending();
    EXPECT_EQ(ReadBytes(out[0], 5), "Hi\r\n\xff");
    EXPECT_EQ(ComBytesWaiting(), 0);  // nothing typed: no wait
    WriteBytes(in[1], "ok\r");
    EXPECT_EQ(ReceiveFromLine(3), "ok\r");
    ComClose();
    EXPECT_TRUE(StillOpen(in[0]));
    EXPECT_TRUE(StillOpen(out[1]));
    ComOpen({.port = 1});  // a port reset finds the caller still there
    ComTransmit("again");
    ComSendPending();
    EXPECT_EQ(ReadBytes(out[0], 5), "again");
}

TEST_F(LineStdioTest, EndOfInputIsALostCarrierAfterTheLastBytes) {
    ComOpen({.port = 1});
    WriteBytes(in[1], "bye");
    close(in[1]);
    in[1] = -1;
    EXPECT_EQ(ComReadByte(), 'b');
    EXPECT_EQ(ComCarrierLost(), 1);
    EXPECT_EQ(ComReadByte(), 'y');
    EXPECT_EQ(ComBytesWaiting(), 0);
    EXPECT_TRUE(ComTakeCarrierEvent());
}

TEST_F(LineStdioTest, ABrokenPipeIsALostCarrier) {
    ComOpen({.port = 1});
    close(out[0]);
    out[0] = -1;
    ComTransmit("nobody reads this");
    ComSendPending();
    EXPECT_TRUE(ComTakeCarrierEvent());
    EXPECT_EQ(ComCarrierLost(), 1);
}

TEST_F(LineStdioTest, PortZeroStillReachesTheCaller) {
    ComOpen({.port = 0});
    EXPECT_TRUE(ComIsOpen());
    ComTransmit("x");
    ComSendPending();
    EXPECT_EQ(ReadBytes(out[0], 1), "x");
}

TEST_F(LineTest, StdioOnATerminalRunsRawAndIsPutBack) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios before;
    tcgetattr(slave, &before);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    LineUseStdioFds(slave, slave);
    ComOpen({.port = 1});
    WriteBytes(master, "a\r");
    EXPECT_EQ(ReceiveFromLine(2), "a\r");  // CR stays CR, no line buffering
    ComTransmit("b\n");
    ComSendPending();
    EXPECT_EQ(ReadBytes(master, 2), "b\n");  // no echo of "a\r", no CR added
    ComClose();
    struct termios after;
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    close(master);
    close(slave);
}

TEST_F(LineTest, StdioOverASocketPair) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    LineUseStdioFds(sv[0], sv[0]);
    ComOpen({.port = 1});
    ComTransmit("\xff\xfb\x01");  // no telnet here: bytes pass as they are
    ComSendPending();
    EXPECT_EQ(ReadBytes(sv[1], 3), "\xff\xfb\x01");
    WriteBytes(sv[1], "\xff\xff");
    EXPECT_EQ(ReceiveFromLine(2), "\xff\xff");
    close(sv[1]);
    EXPECT_EQ(ComCarrierLost(), 1);
    ComClose();
    EXPECT_GE(fcntl(sv[0], F_GETFD), 0);
    close(sv[0]);
}

TEST(LineTelnet, CommandsNeverReachTheDoor) {
    struct Case {
        const char* what;
        std::string wire, data, reply;
    } cases[] = {
        {"plain text", "hello", "hello", ""},
        {"IAC IAC is 255",
         "a\xff\xff"
         "b",
         "a\xff"
         "b",
         ""},
        {"CR NUL is CR", "y\r\0n"s, "y\rn", ""},
        {"CR LF is CR", "y\r\n", "y\r", ""},
        {"CR CR LF is two CRs", "\r\r\n", "\r\r", ""},
        {"LF alone stays", "\n", "\n", ""},
        {"NUL alone stays", "\0"s, "\0"s, ""},
        {"a command between CR and LF", "\r\xff\xf1\n", "\r", ""},
        {"NOP, GA, AYT dropped",
         "a\xff\xf1"
         "b\xff\xf9"
         "c\xff\xf6",
         "abc", ""},
        {"subnegotiation dropped",
         "a\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
         "b"s,
         "ab", ""},
        {"255 inside a subnegotiation", "\xff\xfa\x18\xff\xff\x01\xff\xf0z", "z", ""},
        // The door has offered WILL ECHO, WILL SGA, WILL BINARY, DO BINARY.
        {"a client's answer to the offer",
         "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00\xff\xfb\x1f\xff\xfb\x18"s, "",
         "\xff\xfe\x1f\xff\xfe\x18"},
        {"DO ECHO agrees to the offer", "\xff\xfd\x01", "", ""},
        {"DO SGA agrees to the offer", "\xff\xfd\x03", "", ""},
        {"DO BINARY agrees to the offer", "\xff\xfd\x00"s, "", ""},
        {"WILL BINARY agrees to the request", "\xff\xfb\x00"s, "", ""},
        {"WILL SGA taken", "\xff\xfb\x03", "", "\xff\xfd\x03"},
        {"WILL SGA twice taken once", "\xff\xfb\x03\xff\xfb\x03", "", "\xff\xfd\x03"},
        {"DO TERMINAL-TYPE refused", "\xff\xfd\x18", "", "\xff\xfc\x18"},
        {"WILL NAWS refused", "\xff\xfb\x1f", "", "\xff\xfe\x1f"},
        {"WILL ECHO refused (two echoes would loop)", "\xff\xfb\x01", "", "\xff\xfe\x01"},
        {"WONT needs no answer", "\xff\xfc\x01", "", ""},
        {"WONT BINARY refuses the request", "\xff\xfc\x00"s, "", ""},
        {"WILL then WONT BINARY", "\xff\xfb\x00\xff\xfc\x00"s, "", "\xff\xfe\x00"s},
        {"DONT other needs no answer", "\xff\xfe\x05", "", ""},
        {"DONT ECHO refuses the offer, DO ECHO then agrees", "\xff\xfe\x01\xff\xfd\x01", "", "\xff\xfb\x01"},
        {"DONT ECHO twice", "\xff\xfe\x01\xff\xfe\x01", "", ""},
        {"DO ECHO then DONT ECHO", "\xff\xfd\x01\xff\xfe\x01", "", "\xff\xfc\x01"},
        {"DONT BINARY after DO BINARY", "\xff\xfd\x00\xff\xfe\x00"s, "", "\xff\xfc\x00"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, and one byte at a time (commands split across reads).
        for (bool split : {false, true}) {
            TelnetState s;
            std::string data, reply;
            const auto* p = reinterpret_cast<const unsigned char*>(c.wire.data());
            if (split)
                for (size_t i = 0; i < c.wire.size(); ++i) TelnetReceive(s, p + i, 1, data, reply);
            else
                TelnetReceive(s, p, c.wire.size(), data, reply);
            EXPECT_EQ(data, c.data) << "split " << split;
            EXPECT_EQ(reply, c.reply) << "split " << split;
        }
    }
    EXPECT_EQ(TelnetEscape("a\xff"
                           "b\xff"),
              "a\xff\xff"
              "b\xff\xff");
}

class LineSocketTest : public LineTest {
   protected:
    int sv[2] = {-1, -1};
    void SetUp() override {
        LineTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        LineUseSocket(sv[0]);
    }
    void TearDown() override {
        LineTest::TearDown();
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
};

TEST_F(LineSocketTest, TelnetIsHandledInsideTheDriver) {
    EXPECT_NE(fcntl(sv[0], F_GETFD) & FD_CLOEXEC, 0);
    ComOpen({.port = 1});
    EXPECT_STREQ(LineBackendInUse().Name(), "socket");
    // WILL ECHO, WILL SGA, WILL BINARY, DO BINARY
    EXPECT_EQ(ReadBytes(sv[1], 12), Bytes({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 0}));

    WriteBytes(sv[1],
               "a\xff\xfd\x18"
               "b\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
               "c\xff\xff\r\0d\r\ne"s);
    EXPECT_EQ(ReceiveFromLine(8), "abc\xff\rd\re");
    EXPECT_EQ(ReadBytes(sv[1], 3), Bytes({255, 252, 24}));  // WONT TERMINAL-TYPE

    ComTransmit("x\xffy");
    ComSendPending();
    EXPECT_EQ(ReadBytes(sv[1], 4), "x\xff\xffy");

    // A port reset keeps the connection and does not offer again.
    ComClose();
    EXPECT_GE(fcntl(sv[0], F_GETFD), 0);
    ComOpen({.port = 1});
    ComTransmit("z");
    ComSendPending();
    EXPECT_EQ(ReadBytes(sv[1], 1), "z");
}

TEST_F(LineSocketTest, CarrierLastsUntilThePeerCloses) {
    ComOpen({.port = 1});
    EXPECT_EQ(ComCarrierLost(), 0);
    close(sv[1]);
    sv[1] = -1;
    EXPECT_EQ(ComCarrierLost(), 1);
    EXPECT_EQ(ComBytesWaiting(), 0);
    EXPECT_TRUE(ComTakeCarrierEvent());
    ComTransmit("gone");
    ComSendPending();
    EXPECT_TRUE(ComTakeCarrierEvent());
}

TEST_F(LineTest, SocketBackendWithoutASocketRaises68) {
    LineUseSocket(-1);
    EXPECT_EQ(OpenError(1), 68);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    LineUseSocket(p[0]);
    EXPECT_EQ(OpenError(1), 68);
    close(p[0]);
    close(p[1]);
}

}  // namespace
