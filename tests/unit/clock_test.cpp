// The clock and the tick-counted delays under the fake clock.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "os/clock.h"
#include "os/console.h"
#include "os/wait.h"
#include "testenv.h"
#include "tests/support/doubles/fake_clock.h"

namespace {

class Clock : public DoorTest {};

TEST_F(Clock, TextsAndMinuteOfDay) {
    ResetDoorForTest(ClockTime{1994, 12, 20, 9, 5, 3, 0});
    EXPECT_EQ(ClockTimeText(), "09:05:03");
    EXPECT_EQ(ClockDateText(), "12-20-1994");
    EXPECT_EQ(MinuteOfDay(), 545);
    EXPECT_DOUBLE_EQ(SecondsSinceMidnight(), 32703.0);
}

TEST_F(Clock, MidnightRollsTheDate) {
    ResetDoorForTest(ClockTime{1994, 12, 31, 23, 59, 50, 0});
    FakeClockAdvance(61000);
    EXPECT_EQ(ClockTimeText(), "00:00:51");
    EXPECT_EQ(ClockDateText(), "01-01-1995");
}

TEST_F(Clock, DelayCountsTicks) {
    int64_t t0 = MonoMillis();
    Delay(0);
    EXPECT_EQ(MonoMillis(), t0);
    Delay(2);
    // 36 ticks of 18.2065 Hz
    EXPECT_EQ(MonoMillis() - t0, 1977);
    EXPECT_EQ(DelayMillis(3), 2965);
}

TEST_F(Clock, HangupEndsDelaysAsOnTheRealClock) {
    // The real clock's sleep ends on the hang-up signal; the fake one too.
    int64_t t0 = MonoMillis();
    FakeClockAt(500, [] { RaiseHangup(); });
    Delay(2);
    EXPECT_EQ(MonoMillis() - t0, 500);
    Delay(2);  // still pending: no wait at all
    DelayOrKey(2);
    EXPECT_EQ(MonoMillis() - t0, 500);
    EXPECT_TRUE(TakeHangup());
    Delay(1);
    EXPECT_EQ(MonoMillis() - t0, 500 + DelayMillis(1));

    UseRealClock();
    RaiseHangup();
    int64_t r0 = MonoMillis();
    Delay(1);  // returns at once, as the fake one did
    EXPECT_LT(MonoMillis() - r0, 500);
    EXPECT_TRUE(TakeHangup());
}

// The real signal on the real clock: it wakes a long wait through the
// signal pipe, whichever thread it is delivered to.  Woken, the wait takes
// a fraction of a second; not woken, it would sit out its 100 s.
TEST_F(Clock, HangupSignalWakesARealWait) {
    struct sigaction before[3];
    const int kSignals[3] = {SIGHUP, SIGTERM, SIGINT};
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], nullptr, &before[i]);
    void (*pipeBefore)(int) = signal(SIGPIPE, SIG_IGN);
    InstallSignals();
    UseRealClock();
    std::thread signaller([] {
        usleep(300000);
        kill(getpid(), SIGHUP);
    });
    int64_t t0 = MonoMillis();
    WaitForInput(t0 + 100000);
    int64_t took = MonoMillis() - t0;
    signaller.join();
    EXPECT_LT(took, 30000);
    EXPECT_TRUE(TakeHangup());
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &before[i], nullptr);
    signal(SIGPIPE, pipeBefore);
}

TEST_F(Clock, KeyCutsDelayShort) {
    int64_t t0 = MonoMillis();
    FakeClockAt(500, [] { KeyPush(PcKey{' ', 57, 0}); });
    DelayOrKey(5);
    EXPECT_EQ(MonoMillis() - t0, 500);
    EXPECT_EQ(KeyQueue().size(), 1u);  // the key stays for whoever reads next
}

TEST_F(Clock, ActionsRunAtTheirMoment) {
    std::vector<int64_t> seen;
    int64_t t0 = MonoMillis();
    FakeClockAt(300, [&] { seen.push_back(MonoMillis() - t0); });
    FakeClockAt(100, [&] { seen.push_back(MonoMillis() - t0); });
    FakeClockAdvance(1000);
    EXPECT_EQ(seen, (std::vector<int64_t>{100, 300}));
}

}  // namespace
