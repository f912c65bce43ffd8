// Events and check points: handlers run at check points, their own event
// held while they run, disabled events not recorded, the timer's period.
#include <gtest/gtest.h>

#include "lintel/errors.h"
#include "lintel/events.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/process.h"
#include "os/serial.h"
#include "os/wait.h"
#include "testenv.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/tempdir.h"

namespace {

int runs[EvCount];
int depth = 0, maxDepth = 0;

const PcKey F3{0, 61, 0}, F10{0, 68, 0}, AltX{0, 45, 8}, Up{0, 72, 0};

void CountF3() { ++runs[EvF3]; }
void CountTimer() { ++runs[EvTimer]; }
void CountCarrier() { ++runs[EvCarrier]; }
void CountAltX() { ++runs[EvAltX1]; }

// F10's handler presses F10 again and passes check points: it must not be
// re-entered, and runs once more afterwards.
void ReentrantF10() {
    ++runs[EvF10];
    ++depth;
    if (depth > maxDepth) maxDepth = depth;
    if (runs[EvF10] == 1) {
        KeyPush(F10);
        KeyPush(F3);
        CheckPoint();  // F3 runs inside, F10 is held
        EXPECT_EQ(runs[EvF3], 1);
    }
    --depth;
}

class Events : public DoorTest {
   protected:
    void SetUp() override {
        DoorTest::SetUp();
        for (int& r : runs) r = 0;
        depth = maxDepth = 0;
    }
};

TEST_F(Events, HotKeyRunsAtCheckPointAndLeavesTheBuffer) {
    EventBind(EvF3, CountF3);
    EventEnable(EvF3);
    KeyPush(Up);
    KeyPush(F3);
    KeyPush(PcKey{'a', 30, 0});
    EXPECT_EQ(runs[EvF3], 0);
    CheckPoint();
    EXPECT_EQ(runs[EvF3], 1);
    ASSERT_EQ(KeyQueue().size(), 2u);
    EXPECT_EQ(KeyQueue()[0].scan, 72);
    EXPECT_EQ(KeyQueue()[1].ascii, 'a');
}

TEST_F(Events, DisabledKeyIsDroppedAndNotRemembered) {
    EventBind(EvF3, CountF3);
    KeyPush(F3);
    CheckPoint();
    EventEnable(EvF3);
    CheckPoint();
    EXPECT_EQ(runs[EvF3], 0);
    EXPECT_TRUE(KeyQueue().empty());
}

TEST_F(Events, UnboundKeyStaysForLineInput) {
    KeyPush(PcKey{0, 59, 0});  // F1 is not bound
    CheckPoint();
    EXPECT_EQ(KeyQueue().size(), 1u);
}

TEST_F(Events, OwnEventHeldWhileRunningThenRunsOnceMore) {
    EventBind(EvF10, ReentrantF10);
    EventBind(EvF3, CountF3);
    EventEnable(EvF10);
    EventEnable(EvF3);
    KeyPush(F10);
    CheckPoint();
    EXPECT_EQ(runs[EvF10], 2);
    EXPECT_EQ(maxDepth, 1);
}

TEST_F(Events, AltKeysMatchTheirDefinitions) {
    DefineKey(15, 8, 45);
    EventBind(EvAltX1, CountAltX);
    EventEnable(EvAltX1);
    KeyPush(AltX);
    KeyPush(PcKey{0, 45, 0});  // no Alt: not the definition
    CheckPoint();
    EXPECT_EQ(runs[EvAltX1], 1);
    EXPECT_EQ(KeyQueue().size(), 1u);
}

TEST_F(Events, TimerFirstTickAfterItsPeriod) {
    EventBind(EvTimer, CountTimer);
    EventEnable(EvTimer);
    TimerStart(30);
    FakeClockAdvance(29999);
    CheckPoint();
    EXPECT_EQ(runs[EvTimer], 0);
    FakeClockAdvance(1);
    CheckPoint();
    EXPECT_EQ(runs[EvTimer], 1);
    FakeClockAdvance(95000);  // several periods late: one tick
    CheckPoint();
    EXPECT_EQ(runs[EvTimer], 2);
    EXPECT_EQ(TimerDeadline() - MonoMillis(), 25000);
}

TEST_F(Events, CarrierEventAndHangup) {
    EventBind(EvCarrier, CountCarrier);
    ComRaiseCarrierEvent();
    CheckPoint();
    EXPECT_EQ(runs[EvCarrier], 0);  // not enabled: not recorded
    EventEnable(EvCarrier);
    ComRaiseCarrierEvent();
    CheckPoint();
    EXPECT_EQ(runs[EvCarrier], 1);
    EventDisable(EvCarrier);
    RaiseHangup();  // a hang-up ends even a local call
    CheckPoint();
    EXPECT_EQ(runs[EvCarrier], 2);
}

TEST_F(Events, HotKeyReadByLineInputIsMarkedNotTyped) {
    EventBind(EvF3, CountF3);
    EventEnable(EvF3);
    EXPECT_TRUE(TakeHotKey(F3));
    EXPECT_FALSE(TakeHotKey(Up));
    EXPECT_EQ(runs[EvF3], 0);
    CheckPoint();
    EXPECT_EQ(runs[EvF3], 1);
}

TEST_F(Events, HangupBeforeTheHandlerIsBoundIsKept) {
    RaiseHangup();
    CheckPoint();
    EventBind(EvCarrier, CountCarrier);
    CheckPoint();
    EXPECT_EQ(runs[EvCarrier], 1);
}

TEST_F(Events, HoldStopsHandlers) {
    EventBind(EvF3, CountF3);
    EventEnable(EvF3);
    EventsHold(true);
    KeyPush(F3);
    CheckPoint();
    EXPECT_EQ(runs[EvF3], 0);
    EventsHold(false);
    CheckPoint();
    EXPECT_EQ(runs[EvF3], 1);
}

// Once an error is being reported no handler runs, even when a hold ends
// (the shell's, as the error leaves it).
TEST_F(Events, NoHandlerRunsOnceAnErrorIsReported) {
    TempDir dir{TempDir::Enter};  // for LINTEL.ERR
    EventBind(EvF3, CountF3);
    EventEnable(EvF3);
    EventsHold(true);
    int16_t number = 53, location = 10;
    EXPECT_THROW(ErrorMessage(number, location), DoorEnd);
    EventsHold(false);
    KeyPush(F3);
    CheckPoint();
    EXPECT_EQ(runs[EvF3], 0);
}

// --- Deadlines -------------------------------------------------------------

TEST_F(Events, WaitWakesAtTheNearestDeadlineAndEachFiresOnce) {
    Deadline late, early, unarmed;
    late.AfterMillis(5000);
    early.AfterMillis(2000);
    int64_t t0 = MonoMillis();
    WaitForEvents(WaitKeyboard);
    EXPECT_EQ(MonoMillis() - t0, 2000);
    EXPECT_FALSE(early.Armed());
    EXPECT_TRUE(early.Passed());
    EXPECT_TRUE(late.Armed());
    WaitForEvents(WaitKeyboard);
    EXPECT_EQ(MonoMillis() - t0, 5000);
    EXPECT_FALSE(late.Armed());
}

TEST_F(Events, InIsAMillisecondPastTheMoment) {
    Deadline d;
    int64_t t0 = MonoMillis();
    d.In(2.5);
    EXPECT_EQ(d.At() - t0, 2501);
    d.In(0);
    EXPECT_EQ(d.At() - t0, 1);
    d.Now();
    EXPECT_EQ(d.At(), t0);
}

TEST_F(Events, AGoneDeadlineNoLongerWakes) {
    int64_t t0 = MonoMillis();
    {
        Deadline gone;
        gone.AfterMillis(1000);
    }
    Deadline kept;
    kept.AfterMillis(3000);
    WaitForEvents(WaitKeyboard);
    EXPECT_EQ(MonoMillis() - t0, 3000);
}

// The timer's tick wakes a wait once; a loop that passes no check point
// (the ANSI probe) is not woken for it again and again.
TEST_F(Events, TheTimersTickWakesOnce) {
    EventBind(EvTimer, CountTimer);
    EventEnable(EvTimer);
    TimerStart(30);
    Deadline far;
    far.AfterMillis(40000);
    int64_t t0 = MonoMillis();
    WaitForEvents(WaitKeyboard);
    EXPECT_EQ(MonoMillis() - t0, 30000);
    WaitForEvents(WaitKeyboard);
    EXPECT_EQ(MonoMillis() - t0, 40000);
    EXPECT_EQ(runs[EvTimer], 0);  // only a check point runs it
    CheckPoint();
    EXPECT_EQ(runs[EvTimer], 1);
    far.AfterMillis(40000);
    WaitForEvents(WaitKeyboard);
    EXPECT_EQ(MonoMillis() - t0, 60000);  // the next tick wakes again
}

}  // namespace
