#include "platform/Pump.h"

#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quorvel::platform;

// A tick handler that waits for further ticks of its own timer: the station runs
// a whole transmission inside its one-second tick.
template <class ClockT>
void expectNestedTicks(ClockT& clock, Nanos period)
{
    Pump pump(clock);
    int ticks = 0;
    int nestedSeen = -1;
    bool inHandler = false;
    pump.startTimer(5, period, [&](unsigned) {
        ++ticks;
        if (inHandler)
            return;
        inHandler = true;
        const int start = ticks;
        pump.waitUntil([&] { return ticks - start >= 3; });
        nestedSeen = ticks - start;
        inHandler = false;
    });
    pump.waitUntil([&] { return nestedSeen >= 0; }, clock.monotonicNs() + 50 * period);
    EXPECT_EQ(nestedSeen, 3);
}

TEST(Pump, TickIsDeliveredInsideANestedWaitStartedFromATick_VirtualClock)
{
    VirtualClock clock;
    expectNestedTicks(clock, kNanosPerSecond);
    EXPECT_LE(clock.monotonicNs(), 5 * kNanosPerSecond);
}

TEST(Pump, TickIsDeliveredInsideANestedWaitStartedFromATick_RealClock)
{
    RealClock clock;
    expectNestedTicks(clock, 10 * kNanosPerMs);
}

TEST(Pump, TicksRunInsideAModalMessageBox)
{
    RealClock clock;
    Pump pump(clock);
    QMessageBox box;
    int ticks = 0;
    pump.startTimer(6, 10 * kNanosPerMs, [&](unsigned) {
        if (++ticks == 5)
            box.done(0);
    });
    QTimer::singleShot(5000, &box, [&] { box.done(1); });  // safety net
    EXPECT_EQ(box.exec(), 0);
    EXPECT_GE(ticks, 5);
}

TEST(Pump, LateTickIsDeliveredOnceNotQueuedUp)
{
    VirtualClock clock;
    Pump pump(clock);
    int ticks = 0;
    pump.startTimer(5, kNanosPerSecond, [&](unsigned) { ++ticks; });
    clock.advanceBy(10 * kNanosPerSecond + 1);
    pump.drain();
    pump.drain();
    EXPECT_EQ(ticks, 1);
    pump.runFor(kNanosPerSecond);
    EXPECT_EQ(ticks, 2);
}

TEST(Pump, PostFromAnotherThreadRunsOnTheUserInterfaceThreadAndWakesAWait)
{
    RealClock clock;
    Pump pump(clock);
    std::atomic<bool> ranOnUi{false};
    std::thread worker([&] {
        pump.post([&] { ranOnUi = pump.isUiThread(); });
    });
    EXPECT_TRUE(pump.waitUntil([&] { return ranOnUi.load(); }, clock.monotonicNs() + 5 * kNanosPerSecond));
    worker.join();
}

TEST(Pump, WaitOnAnotherThreadEndsWhenTheUserInterfaceThreadNotifies)
{
    VirtualClock clock;
    Pump pump(clock);
    std::atomic<int> counter{0};
    std::atomic<bool> done{false};
    pump.startTimer(5, kNanosPerSecond, [&](unsigned) {
        ++counter;
        pump.notify();
    });
    std::thread session([&] {
        pump.waitUntil([&] { return counter.load() >= 3; });
        done = true;
    });
    pump.waitUntil([&] { return done.load(); });
    session.join();
    EXPECT_GE(counter.load(), 3);
}

TEST(Pump, StoppedTimerDeliversNoFurtherTick)
{
    VirtualClock clock;
    Pump pump(clock);
    int ticks = 0;
    pump.startTimer(5, kNanosPerSecond, [&](unsigned id) {
        ++ticks;
        pump.stopTimer(id);
    });
    pump.runFor(5 * kNanosPerSecond);
    EXPECT_EQ(ticks, 1);
}
