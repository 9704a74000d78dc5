#pragma once
// A recursive lock, owned per thread, that serialises one character on the air:
// the five-bit encoder holds it for a whole character with its shifts, the Morse
// keyer for a whole character with its pauses.
//
// The owning thread may take it again (the encoder re-enters itself through macros
// and replacement texts, and the user-interface thread re-enters a sender from
// inside a pumping wait). Another thread waits, in one of two ways:
//  - a worker thread blocks in lock(); a thread that paces itself on a virtual
//    clock passes that clock, so it counts as idle while it waits;
//  - the user-interface thread must keep serving its event loop, so it loops
//    try_lock() inside its pumping wait. The release notifier (set once by the
//    owner of the event loop) runs every time the lock becomes free, so that wait
//    can sleep on its event queue instead of spinning.
//
// Any thread may call every member. unlock() must be called by the owning thread,
// once for every successful lock()/try_lock().

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace quorvel::codecs {

class SendLock {
public:
    SendLock() = default;
    SendLock(const SendLock&) = delete;
    SendLock& operator=(const SendLock&) = delete;

    // Blocks until the calling thread owns the lock (at once when it already does).
    void lock();
    // As lock(); while actually blocked the calling thread holds a
    // VirtualClock::IdleScope on `clock`. Only for threads registered as clock
    // participants.
    void lock(platform::Clock& clock);
    // Takes the lock when it is free or already owned by the calling thread.
    // Never blocks.
    bool try_lock();
    void unlock();

    // True when the calling thread owns the lock.
    bool heldByCurrentThread() const;

    // Called on the releasing thread, outside the lock, each time the lock becomes
    // free. Typically posts a wake-up to the user-interface thread's event queue.
    void setReleaseNotifier(std::function<void()> notify);

private:
    bool tryTakeLocked(std::thread::id self);  // mutex_ held

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;
    std::function<void()> notify_;
};

// How a caller waits for a SendLock that another thread holds. It must return with
// the lock owned by the calling thread. The user-interface thread passes its
// pumping wait:
//     [&](SendLock& l) { while (!l.try_lock()) pump.waitForEvents(); }
// A clock-participant worker passes [&](SendLock& l) { l.lock(clock); }.
// An empty LockWait means lock() (plain blocking).
using LockWait = std::function<void(SendLock&)>;

// Holds a SendLock for a scope; takes it through `wait` when it is busy.
class SendLockHold {
public:
    SendLockHold(SendLock& lock, const LockWait& wait);
    ~SendLockHold();
    SendLockHold(const SendLockHold&) = delete;
    SendLockHold& operator=(const SendLockHold&) = delete;

private:
    SendLock& lock_;
};

}  // namespace quorvel::codecs
