#pragma once
// The station's close request (the close question's Yes, SIGINT or SIGTERM),
// seen by every thread: waits test requested(), sockets poll on wakeFd(), which
// stays readable from the request on. Any thread.

#include "platform/EventFd.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace quorvel {

class ShutdownSignal {
public:
    // Marks the request, makes wakeFd() readable and calls the hook (once).
    void request();
    bool requested() const { return requested_.load(); }
    // Readable once the request has been made; never cleared.
    int wakeFd() const { return wake_.fd(); }
    // Called once, on the requesting thread, when the request is made (the
    // station wakes its pumping waits with it). Set before other threads start.
    void setHook(std::function<void()> hook);

private:
    std::atomic<bool> requested_{false};
    platform::EventFd wake_;
    std::mutex hookMutex_;
    std::function<void()> hook_;
};

}  // namespace quorvel
