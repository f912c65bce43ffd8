// A UTF-8 caller: the driver's translation of the door's code page 437 to
// UTF-8 and of the caller's UTF-8 back, malformed input included, on the
// fake line, over a telnet socket, and as line input sees it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>

#include "lintel/call.h"
#include "lintel/input.h"
#include "lintel/record.h"
#include "os/serial.h"
#include "os/serial_backend.h"
#include "testenv.h"
#include "tests/support/doubles/fake_line.h"
#include "tests/support/proc.h"

using namespace std::string_literals;

namespace {

// The caller owns the decoder state, so a character left unfinished by one call can be completed
// by the next; the result holds what this call alone yielded.
std::string Received(Utf8InState& s, const std::string& wire) {
    std::string data;
    Utf8Receive(s, reinterpret_cast<const unsigned char*>(wire.data()), wire.size(), data);
    return data;
}

TEST(Utf8Out, CodePage437BecomesUtf8ControlsAndSequencesStay) {
    struct Case {
        const char* what;
        std::string door, wire;
    } cases[] = {
        {"ASCII", "Reelhouse", "Reelhouse"},
        {"a box", "\xc9\xcd\xbb", "╔═╗"},
        {"shades and blocks", "\xb0\xb1\xb2\xdb\xdc\xdf", "░▒▓█▄▀"},
        {"letters", "\x82\x80\x9a\xe1", "éÇÜß"},
        {"255 is the no-break space", "\xff", "\xc2\xa0"},
        {"a colour sequence around art", "\x1b[1;33;40m\xdb\x1b[0m", "\x1b[1;33;40m█\x1b[0m"},
        {"control bytes as they are", "\r\n\b \b\f\x07\x7f\0"s, "\r\n\b \b\f\x07\x7f\0"s},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8FromCp437(c.door), c.wire) << c.what;
}

// Passes each byte value through both directions, so two bytes sharing one UTF-8 form would fail
// here: 0x82 goes out as C3 A9 and must return as 0x82. The fresh state keeps one byte's result
// from leaning on the one before.
TEST(Utf8In, EveryByteComesBackAsItWasSent) {
    for (int b = 0; b < 256; ++b) {
        Utf8InState s;
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Received(s, Utf8FromCp437(one)), one) << b;
    }
}

TEST(Utf8In, DecodedToCodePage437AndTheRestDropped) {
    // Several literals are split before the letter b because a hex escape takes every hex digit
    // that follows: \xafb in one literal would be read as a single escape, too large for a char.
    struct Case {
        const char* what;
        std::string wire, door;
    } cases[] = {
        {"ASCII", "A", "A"},
        {"e acute is 130", "\xc3\xa9", "\x82"},
        {"a box corner", "╔", "\xc9"},
        {"no code page 437 form: the euro sign", "a€b", "ab"},
        {"no code page 437 form: a 4-byte emoji",
         "a\xf0\x9f\x98\x80"
         "b",
         "ab"},
        {"lone continuation bytes",
         "a\x80\xbf"
         "b",
         "ab"},
        {"over-long slash, 2 bytes",
         "a\xc0\xaf"
         "b",
         "ab"},
        {"over-long slash, 3 bytes",
         "a\xe0\x80\xaf"
         "b",
         "ab"},
        {"over-long CR, 3 bytes",
         "a\xe0\x80\x8d"
         "b",
         "ab"},
        {"over-long e acute, 4 bytes",
         "a\xf0\x80\x83\xa9"
         "b",
         "ab"},
        {"a surrogate",
         "a\xed\xa0\x80"
         "b",
         "ab"},
        {"past U+10FFFF",
         "a\xf4\x90\x80\x80"
         "b",
         "ab"},
        {"bytes that start nothing",
         "a\xfe\xff\xf8"
         "b",
         "ab"},
        {"a character cut by the next one",
         "\xe2\x95"
         "\xc3\xa9",
         "\x82"},
        {"a character cut by ASCII",
         "\xe2\x95"
         "x\r",
         "x\r"},
        {"control bytes pass", "\r\b\x1b", "\r\b\x1b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Utf8InState whole;
        EXPECT_EQ(Received(whole, c.wire), c.door);
        // One byte per read: a character cut by the end of a read is
        // completed by the next.
        Utf8InState split;
        std::string got;
        for (char ch : c.wire) got += Received(split, std::string(1, ch));
        EXPECT_EQ(got, c.door);
    }
}

// A damaged sequence must not turn into a key such as Enter or Escape. The fixed seed repeats the
// same 2000 strings of 12 bytes on each run of a build, so a failing round can be found again.
TEST(Utf8In, BytesAbove127NeverBecomeASCIIOrAControlByte) {
    std::mt19937 rng(1594);
    std::uniform_int_distribution<int> high(0x80, 0xff);
    for (int round = 0; round < 2000; ++round) {
        std::string wire;
        for (int i = 0; i < 12; ++i) wire += static_cast<char>(high(rng));
        Utf8InState s;
        // The cast matters where char is signed: 0x82 would compare as -126 and fail the check.
        for (char c : Received(s, wire)) ASSERT_GE(static_cast<unsigned char>(c), 0x80) << round;
    }
}

class Utf8LineTest : public DoorTest {
   protected:
    void SetUp() override {
        DoorTest::SetUp();
        LineUseUtf8(true);
        ComClose();
        ComOpen({.port = 1});
    }
};

TEST_F(Utf8LineTest, TheFakeLineCarriesUtf8BothWays) {
    ComTransmit("\xda\xc4\xbf OK");
    EXPECT_EQ(FakeLineSent(), "┌─┐ OK");
    FakeLineFeed("A\xc3");
    EXPECT_EQ(ComReadByte(), 65);
    EXPECT_EQ(ComReadByte(), 0);  // the rest of é is still to come
    FakeLineFeed(
        "\xa9\xe2\x82\xac"
        "B");
    // A9 joins the C3 fed earlier to give é, 130 in code page 437, so the half character has to
    // survive the empty read between them.
    EXPECT_EQ(ComReadByte(), 130);
    EXPECT_EQ(ComReadByte(), 'B');  // the euro sign has no form: dropped
    EXPECT_EQ(ComReadByte(), 0);
}

TEST_F(Utf8LineTest, OffByDefaultAndAfterTheReset) {
    // The fixture turned UTF-8 on; after the reset DB leaves as one raw byte instead of E2 96 88,
    // without the port being reopened.
    LineResetSetup();
    ComTransmit("\xdb");
    EXPECT_EQ(FakeLineSent(), "\xdb");
}

TEST_F(Utf8LineTest, OverTelnetNoByteNeedsDoubling) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ComClose();
    LineUseSocket(sv[0]);
    ComOpen({.port = 1});
    EXPECT_EQ(ReadCount(sv[1], TelnetOffer().size()), TelnetOffer());
    ComTransmit("\xff\xdb");
    ComSendPending();
    // 0xFF is the telnet command byte and as data would have to be sent twice; in UTF-8 it leaves
    // as C2 A0. Six bytes are requested although five are expected, so a stray extra one would
    // show.
    EXPECT_EQ(ReadCount(sv[1], 6), "\xc2\xa0█");
    // Telnet first, then UTF-8: a command between the bytes of a character
    // does not cut it.
    ASSERT_EQ(write(sv[1], "\xc3\xff\xf1\xa9\r\n", 6), 6);
    struct pollfd p = {sv[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(ComReadByte(), 130);
    // CR LF reaches the door as a lone CR: the next read finds nothing.
    EXPECT_EQ(ComReadByte(), '\r');
    EXPECT_EQ(ComReadByte(), 0);
    // The port is closed and the fake line put back before the descriptors go, so the line is off
    // the socket by the time it closes.
    ComClose();
    LineUseFake();
    close(sv[0]);
    close(sv[1]);
}

TEST_F(Utf8LineTest, LineInputSeesTheCodePage437Bytes) {
    Call.caller.LocalMode = false;
    Call.caller.ComPort = 1;
    struct Case {
        const char* what;
        std::string typed, buffer;
    } cases[] = {
        {"A arrives as 65", "A\r", "A"},
        {"e acute arrives as 130, which line input ignores", "\xc3\xa9x\r", "x"},
        {"no code page 437 form: dropped", "a€b\r", "ab"},
        {"malformed bytes never reach the buffer",
         "\x80\xc0\xaf\xe0\x80\x8d\xed\xa0\x80\xe2\x95"
         "1\r",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLineFeed(c.typed);
        // Each typed string ends in CR, which ends the input. In the malformed case E0 80 8D is an
        // over-long CR; decoded as one, it would end the line before the 1 and leave the buffer
        // empty.
        GetInput({.fg = 14});
        EXPECT_EQ(Call.input.InputBuffer, c.buffer);
    }
}

}  // namespace
