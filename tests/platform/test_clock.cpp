/*
 * Tests the virtual clock. A thread registered with ClockParticipant sleeps until a deadline and
 * is released only once advanceTo reaches it, wall time moves with monotonic time, and an earlier
 * target leaves time unchanged.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quorvel::platform;

TEST(VirtualClock, SleeperWakesOnlyWhenTimeReachesItsDeadline)
{
    VirtualClock clock(1'000'000);
    std::atomic<bool> woke{false};
    std::thread t([&] {
        ClockParticipant p(clock);
        clock.sleepUntil(5 * kNanosPerSecond);
        woke = true;
    });
    // Waits until the thread's sleep is registered, so that the advances below cannot happen
    // before it sleeps.
    while (clock.nextSleeperDeadline() == kForever)
        std::this_thread::yield();
    EXPECT_EQ(clock.nextSleeperDeadline(), 5 * kNanosPerSecond);
    clock.advanceTo(4 * kNanosPerSecond);
    EXPECT_FALSE(woke.load());
    clock.advanceTo(5 * kNanosPerSecond);
    t.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(clock.wallMs(), 1'000'000 + 5000);
}

TEST(VirtualClock, NeverMovesBackward)
{
    VirtualClock clock;
    clock.advanceTo(10);
    clock.advanceTo(5);
    EXPECT_EQ(clock.monotonicNs(), 10);
}
