/*
 * Tests SendLock. An owner may take it again and must release it as many times, and other threads
 * are refused meanwhile. A waiter that pumps an event queue is woken through the release notifier,
 * and a thread blocked in lock(clock) counts as idle for a virtual clock.
 */
#include "codecs/SendLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

using namespace quorvel::codecs;

TEST(SendLock, RecursiveForItsOwnerExclusiveForOthers)
{
    SendLock lock;
    ASSERT_TRUE(lock.try_lock());
    ASSERT_TRUE(lock.try_lock());
    EXPECT_TRUE(lock.heldByCurrentThread());
    std::thread([&] {
        EXPECT_FALSE(lock.try_lock());
        EXPECT_FALSE(lock.heldByCurrentThread());
    }).join();
    lock.unlock();
    // After one unlock of two nested try_locks the lock is still held, so another thread is
    // refused until the second unlock.
    std::thread([&] { EXPECT_FALSE(lock.try_lock()); }).join();
    lock.unlock();
    std::thread([&] {
        EXPECT_TRUE(lock.try_lock());
        lock.unlock();
    }).join();
}

// The user-interface thread takes the lock inside its event loop: it tries, and
// sleeps on its event queue until the release notifier posts a wake-up.
TEST(SendLock, PumpingWaiterIsWokenByTheReleaseNotifier)
{
    SendLock lock;
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    int wakeUps = 0;
    lock.setReleaseNotifier([&] {
        std::lock_guard g(queueMutex);
        ++wakeUps;
        queueChanged.notify_all();
    });
    // The waiter holds queueMutex from its failed try_lock until wait releases it, and the
    // notifier takes the same mutex, so a release between the two cannot be missed.
    const LockWait pumpingWait = [&](SendLock& l) {
        std::unique_lock g(queueMutex);
        while (!l.try_lock())
            queueChanged.wait(g);  // stands for "serve events until one arrives"
    };

    std::promise<void> holds, release;
    std::thread worker([&] {
        SendLockHold hold(lock, {});
        holds.set_value();
        release.get_future().wait();
    });
    // Waiting for holds makes sure the worker owns the lock before this thread tries, so the
    // pumping wait really has to sleep.
    holds.get_future().wait();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.set_value();
    });
    {
        SendLockHold hold(lock, pumpingWait);
        EXPECT_TRUE(lock.heldByCurrentThread());
    }
    releaser.join();
    worker.join();
    std::lock_guard g(queueMutex);
    EXPECT_GE(wakeUps, 1);
}

TEST(SendLock, ParticipantCountsAsIdleWhileBlocked)
{
    quorvel::platform::VirtualClock clock;
    SendLock lock;
    ASSERT_TRUE(lock.try_lock());
    std::atomic<bool> got{false};
    std::promise<void> registered;
    std::thread worker([&] {
        quorvel::platform::ClockParticipant p(clock);
        registered.set_value();
        lock.lock(clock);
        got = true;
        lock.unlock();
    });
    registered.get_future().wait();
    // The blocked worker lets the virtual clock move on.
    EXPECT_TRUE(clock.waitUntilParticipantsIdle(5 * quorvel::platform::kNanosPerSecond));
    // The worker is still blocked because this thread holds the lock.
    EXPECT_FALSE(got.load());
    lock.unlock();
    worker.join();
    EXPECT_TRUE(got.load());
}
