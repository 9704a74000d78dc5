#include "codecs/SendLock.h"

#include <cassert>

namespace quorvel::codecs {

bool SendLock::tryTakeLocked(std::thread::id self)
{
    if (depth_ == 0) {
        owner_ = self;
        depth_ = 1;
        return true;
    }
    if (owner_ == self) {
        ++depth_;
        return true;
    }
    return false;
}

void SendLock::lock()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock guard(mutex_);
    released_.wait(guard, [&] { return tryTakeLocked(self); });
}

void SendLock::lock(platform::Clock& clock)
{
    const auto self = std::this_thread::get_id();
    std::unique_lock guard(mutex_);
    if (tryTakeLocked(self))
        return;
    // Idle only while really blocked, so a virtual clock may move on meanwhile.
    guard.unlock();
    platform::VirtualClock::IdleScope idle(clock);
    guard.lock();
    released_.wait(guard, [&] { return tryTakeLocked(self); });
}

bool SendLock::try_lock()
{
    std::lock_guard guard(mutex_);
    return tryTakeLocked(std::this_thread::get_id());
}

void SendLock::unlock()
{
    std::function<void()> notify;
    {
        std::lock_guard guard(mutex_);
        assert(depth_ > 0 && owner_ == std::this_thread::get_id());
        if (depth_ == 0 || owner_ != std::this_thread::get_id())
            return;  // not ours: a caller bug; never corrupt the owner's hold
        if (--depth_ > 0)
            return;
        owner_ = std::thread::id();
        notify = notify_;
    }
    released_.notify_all();
    if (notify)
        notify();
}

bool SendLock::heldByCurrentThread() const
{
    std::lock_guard guard(mutex_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

void SendLock::setReleaseNotifier(std::function<void()> notify)
{
    std::lock_guard guard(mutex_);
    notify_ = std::move(notify);
}

SendLockHold::SendLockHold(SendLock& lock, const LockWait& wait) : lock_(lock)
{
    if (lock_.try_lock())
        return;
    if (wait)
        wait(lock_);
    // A wait that gave up without the lock would let this character interleave
    // with another thread's: block instead.
    if (!lock_.heldByCurrentThread())
        lock_.lock();
}

SendLockHold::~SendLockHold()
{
    lock_.unlock();
}

}  // namespace quorvel::codecs
