#include "platform/Pump.h"
#include "platform/PumpedMutex.h"

#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// The user-interface thread takes a PumpedMutex that a worker of the virtual
// clock holds for a while (real time: the worker computes, it does not sleep on
// the clock), and gives it back with one unlock. A third thread must get it
// afterwards: a wait that evaluated its try_lock twice would leave it held.
TEST(Pump, ALockTakenThroughAPumpingWaitIsTakenOnce)
{
    for (const int holdMs : {5, 50, 200}) {
        SCOPED_TRACE("worker holds the lock " + std::to_string(holdMs) + " ms");
        VirtualClock clock;
        Pump pump(clock);
        PumpedMutex mutex(pump);
        std::atomic<bool> workerHolds{false};
        clock.addParticipant();
        std::thread worker([&] {
            mutex.lock();
            workerHolds = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            mutex.unlock();
            clock.removeParticipant();
        });
        while (!workerHolds)
            std::this_thread::yield();

        mutex.lock();
        mutex.unlock();

        std::atomic<bool> thirdGotIt{false};
        std::thread third([&] {
            mutex.lock();
            thirdGotIt = true;
            mutex.unlock();
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!thirdGotIt && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(thirdGotIt.load()) << "the user-interface thread still holds the lock";
        if (!thirdGotIt)
            mutex.unlock();  // the surplus hold, so that the thread can end
        third.join();
        worker.join();
    }
}

// A waiter on another thread that is notified while it evaluates its condition
// looks again at once instead of sleeping on: ten such waits take a moment.
TEST(Pump, ANotifyDuringTheConditionIsNotLost)
{
    RealClock clock;
    Pump pump(clock);
    std::chrono::steady_clock::duration took{};
    std::thread waiter([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < 10; ++round) {
            int evaluations = 0;
            pump.waitUntil([&] {
                if (++evaluations == 1) {
                    pump.notify();  // the change this wait is waiting for
                    return false;
                }
                return true;
            });
        }
        took = std::chrono::steady_clock::now() - start;
    });
    waiter.join();
    EXPECT_LT(took, std::chrono::milliseconds(100));
}

// Nothing wakes a wait on another thread but a notification or its deadline:
// over a third of a second it looks at its condition when it starts and when
// the deadline has come, not in between.
TEST(Pump, AWaitOnAnotherThreadSleepsUntilItsDeadlineWithoutPolling)
{
#ifdef QUORVEL_WAIT_PROBE
    GTEST_SKIP() << "the wait probe polls on purpose";
#endif
    RealClock clock;
    Pump pump(clock);
    std::atomic<int> evaluations{0};
    bool held = true;
    Nanos start = 0, end = 0;
    std::thread waiter([&] {
        start = clock.monotonicNs();
        held = pump.waitUntil([&] {
            ++evaluations;
            return false;
        }, start + 300 * kNanosPerMs);
        end = clock.monotonicNs();
    });
    waiter.join();
    EXPECT_FALSE(held);
    EXPECT_GE(end - start, 300 * kNanosPerMs);
    EXPECT_LE(evaluations.load(), 3) << "the wait woke without being told";
}

// On a virtual clock the deadline of a wait on another thread is one of the
// deadlines the pump moves time to: the wait ends at its own deadline, not at
// the next tick of a timer, and an advance is what wakes it.
TEST(Pump, AnotherThreadsDeadlineIsWhereTheVirtualClockStops)
{
    VirtualClock clock;
    Pump pump(clock);
    pump.startTimer(5, kNanosPerSecond, [](unsigned) {});
    std::atomic<bool> done{false};
    std::atomic<Nanos> endedAt{-1};
    clock.addParticipant();  // so that time waits for the thread to reach its wait
    std::thread waiter([&] {
        pump.waitUntil([] { return false; }, 30 * kNanosPerMs);
        endedAt = clock.monotonicNs();
        done = true;
        clock.removeParticipant();
        pump.notify();
    });
    EXPECT_TRUE(pump.waitUntil([&] { return done.load(); }, 5 * kNanosPerSecond));
    waiter.join();
    EXPECT_EQ(endedAt.load(), 30 * kNanosPerMs);
}
