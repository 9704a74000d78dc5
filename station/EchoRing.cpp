#include "station/EchoRing.h"

#include <utility>

namespace quorvel {

void EchoRing::write(unsigned char c)
{
    {
        std::lock_guard lock(mutex_);
        ring_[write_] = c;
        write_ = std::uint8_t(write_ + 1);
    }
    std::lock_guard lock(wakeMutex_);
    for (auto& wake : wakes_)
        wake();
}

std::uint8_t EchoRing::writeIndex() const
{
    std::lock_guard lock(mutex_);
    return write_;
}

std::string EchoRing::readFrom(std::uint8_t& readIndex) const
{
    std::lock_guard lock(mutex_);
    std::string out;
    for (std::uint8_t at = readIndex; at != write_; ++at)
        out.push_back(char(ring_[at]));
    readIndex = write_;
    return out;
}

EchoRing::Subscription EchoRing::subscribe(std::function<void()> wake)
{
    Subscription subscription;
    std::lock_guard lock(wakeMutex_);
    subscription.ring_ = this;
    subscription.entry_ = wakes_.insert(wakes_.end(), std::move(wake));
    return subscription;
}

EchoRing::Subscription::Subscription(Subscription&& other) noexcept
    : ring_(std::exchange(other.ring_, nullptr)), entry_(other.entry_)
{
}

EchoRing::Subscription& EchoRing::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        Subscription old(std::move(*this));
        ring_ = std::exchange(other.ring_, nullptr);
        entry_ = other.entry_;
    }
    return *this;
}

EchoRing::Subscription::~Subscription()
{
    if (!ring_)
        return;
    std::lock_guard lock(ring_->wakeMutex_);
    ring_->wakes_.erase(entry_);
}

}  // namespace quorvel
