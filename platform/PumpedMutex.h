#pragma once
// A recursive lock owned per thread that the user-interface thread takes
// without blocking its event loop: it waits in the pump, trying the lock after
// each event, while other threads simply block. Every unlock wakes the pump.

#include "platform/Pump.h"

#include <mutex>

namespace quorvel::platform {

class PumpedMutex {
public:
    explicit PumpedMutex(Pump& pump) : pump_(pump) {}

    void lock()
    {
        if (pump_.isUiThread()) {
            if (mutex_.try_lock())
                return;
            pump_.waitUntil([this] { return mutex_.try_lock(); });
        } else {
            VirtualClock::IdleScope idle(pump_.clock());
            mutex_.lock();
        }
    }
    void unlock()
    {
        mutex_.unlock();
        pump_.notify();
    }

private:
    Pump& pump_;
    std::recursive_mutex mutex_;
};

}  // namespace quorvel::platform
