#pragma once
// Wake-ups that a change calls: a thread that sleeps in poll() on a descriptor
// of its own subscribes a function that makes the descriptor readable, and the
// changing thread calls every subscribed function after the change. Any
// thread; the functions run on the changing thread and must not block.

#include <functional>
#include <list>
#include <mutex>

namespace quorvel::platform {

class WakeList {
public:
    // Ends its wake-up when destroyed; after that the function is never
    // called again (a call under way has returned).
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();

    private:
        friend class WakeList;
        WakeList* list_ = nullptr;
        std::list<std::function<void()>>::iterator entry_;
    };

    WakeList() = default;
    WakeList(const WakeList&) = delete;
    WakeList& operator=(const WakeList&) = delete;

    Subscription subscribe(std::function<void()> wake);
    // Calls every subscribed function.
    void wakeAll();

private:
    std::mutex mutex_;
    std::list<std::function<void()>> wakes_;
};

}  // namespace quorvel::platform
