/*
 * Keeps wake functions in a mutex-guarded list; each Subscription holds its list iterator and
 * erases that entry under the same mutex when destroyed.
 */
#include "platform/WakeList.h"

#include <utility>

namespace quorvel::platform {

WakeList::Subscription WakeList::subscribe(std::function<void()> wake)
{
    Subscription subscription;
    std::lock_guard lock(mutex_);
    subscription.list_ = this;
    subscription.entry_ = wakes_.insert(wakes_.end(), std::move(wake));
    return subscription;
}

void WakeList::wakeAll()
{
    // Holding the mutex through the calls makes a destroying Subscription wait until they have
    // returned.
    std::lock_guard lock(mutex_);
    for (auto& wake : wakes_)
        wake();
}

WakeList::Subscription::Subscription(Subscription&& other) noexcept
    : list_(std::exchange(other.list_, nullptr)), entry_(other.entry_)
{
}

WakeList::Subscription& WakeList::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        // Moving the old registration into a temporary ends it when this block exits.
        Subscription old(std::move(*this));
        list_ = std::exchange(other.list_, nullptr);
        entry_ = other.entry_;
    }
    return *this;
}

WakeList::Subscription::~Subscription()
{
    if (!list_)
        return;
    std::lock_guard lock(list_->mutex_);
    list_->wakes_.erase(entry_);
}

}  // namespace quorvel::platform
