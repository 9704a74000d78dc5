/*
 * Keeps the last 256 characters written and tells each reader when to look again. A write stores
 * the character, then picks due readers from two queues ordered by their last look: idle_ holds
 * readers that found nothing, and behind_ holds readers that found text. Their wake-ups run after
 * mutex_ is released but while waking_ is held. Holds mark the writes that only wake laggards
 * until the last hold ends. Reader::end takes waking_ before destroying its state.
 */
#include "station/EchoRing.h"

#include <utility>
#include <vector>

namespace quorvel {

namespace {
const platform::RealClock kRealClock;
constexpr platform::Nanos kQuickWriteNs =
    std::chrono::duration_cast<std::chrono::nanoseconds>(EchoRing::kQuickWrite).count();
}  // namespace

void EchoRing::useClock(const platform::Clock& clock)
{
    std::lock_guard lock(mutex_);
    clock_ = &clock;
}

void EchoRing::write(unsigned char c)
{
    std::vector<ReaderState*> due;
    std::unique_lock lock(mutex_);
    // With no clock set, the monotonic time comes from kRealClock.
    const platform::Nanos now = (clock_ ? *clock_ : static_cast<const platform::Clock&>(kRealClock)).monotonicNs();
    ring_[write_] = c;
    write_ = std::uint8_t(write_ + 1);
    ++written_;
    // The post-increment makes the first write of a hold count as held whatever the pause before
    // it; later ones are held only within kQuickWrite of the previous write.
    const bool held = holds_ > 0 && (heldWrites_++ == 0 || now - lastWrite_ < kQuickWriteNs);
    lastWrite_ = now;
    // Unheld, every idle reader is due, since this write left each at least one character behind;
    // behind_ readers are due only as laggards.
    collect(idle_, !held, due);
    collect(behind_, false, due);
    wake(lock, due);
}

void EchoRing::collect(Queue& queue, bool all, std::vector<ReaderState*>& due)
{
    // Oldest look first: the readers that are due come first.
    while (!queue.empty()) {
        ReaderState* state = queue.front();
        const std::uint64_t behind = written_ - state->lookedAt;
        // Each queue is oldest look first, so lags shrink along it and the first reader not due
        // ends the scan. Example: lookedAt 10 and written_ 80 give a lag of 70, which is at least
        // kLaggard (64), so that reader is due.
        if (behind == 0 || (!all && behind < kLaggard))
            return;
        // A null queue marks the reader as woken, so unqueue() skips it until its next look.
        state->queue = nullptr;
        due.push_back(state);
        queue.pop_front();
    }
}

void EchoRing::wake(std::unique_lock<std::mutex>& lock, const std::vector<ReaderState*>& due)
{
    if (due.empty())
        return;
    // A reader that ends takes mutex_ and then waking_, so none of these ends
    // before its wake-up has returned; readers may look meanwhile.
    std::lock_guard waking(waking_);
    // waking_ is taken before mutex_ is released, so end() cannot finish and free a state between
    // the unlock and its wake-up.
    lock.unlock();
    for (ReaderState* state : due)
        state->wake();
}

EchoRing::HeldWakes::HeldWakes(EchoRing& ring) : ring_(ring)
{
    std::lock_guard lock(ring_.mutex_);
    if (ring_.holds_++ == 0)
        ring_.heldWrites_ = 0;
}

EchoRing::HeldWakes::~HeldWakes()
{
    ring_.releaseWakes();
}

void EchoRing::releaseWakes()
{
    std::vector<ReaderState*> due;
    std::unique_lock lock(mutex_);
    if (--holds_ > 0)
        return;
    collect(idle_, true, due);
    collect(behind_, true, due);
    wake(lock, due);
}

std::uint8_t EchoRing::writeIndex() const
{
    std::lock_guard lock(mutex_);
    return write_;
}

std::string EchoRing::readFrom(std::uint8_t& readIndex) const
{
    std::lock_guard lock(mutex_);
    return takeFrom(readIndex);
}

std::string EchoRing::takeFrom(std::uint8_t& readIndex) const
{
    std::string out;
    // The 8-bit index wraps at 256. A reader 300 behind, whose index equals write_, gets 300 − 256
    // = 44 characters.
    for (std::uint8_t at = readIndex; at != write_; ++at)
        out.push_back(char(ring_[at]));
    readIndex = write_;
    return out;
}

EchoRing::Reader EchoRing::reader(std::function<void()> wake)
{
    Reader reader;
    reader.ring_ = this;
    reader.state_ = std::make_unique<ReaderState>();
    reader.state_->wake = std::move(wake);
    reader.skip();
    return reader;
}

void EchoRing::unqueue(ReaderState& state)
{
    if (state.queue)
        state.queue->erase(state.place);
    state.queue = nullptr;
}

std::string EchoRing::Reader::take()
{
    EchoRing& ring = *ring_;
    std::lock_guard lock(ring.mutex_);
    std::string out = ring.takeFrom(state_->index);
    ring.unqueue(*state_);
    state_->lookedAt = ring.written_;
    // The reader goes at the queue's tail, which keeps the oldest-first order that collect()
    // relies on.
    state_->queue = out.empty() ? &ring.idle_ : &ring.behind_;
    state_->place = state_->queue->insert(state_->queue->end(), state_.get());
    return out;
}

void EchoRing::Reader::skip()
{
    EchoRing& ring = *ring_;
    std::lock_guard lock(ring.mutex_);
    state_->index = ring.write_;
    ring.unqueue(*state_);
    state_->lookedAt = ring.written_;
    state_->queue = &ring.idle_;
    state_->place = ring.idle_.insert(ring.idle_.end(), state_.get());
}

EchoRing::Reader& EchoRing::Reader::operator=(Reader&& other) noexcept
{
    if (this != &other) {
        // end() first removes the old state from its queue before this reader takes over the
        // other's.
        end();
        ring_ = std::exchange(other.ring_, nullptr);
        state_ = std::move(other.state_);
    }
    return *this;
}

EchoRing::Reader::~Reader()
{
    end();
}

void EchoRing::Reader::end()
{
    if (!ring_ || !state_)
        return;
    {
        std::lock_guard lock(ring_->mutex_);
        ring_->unqueue(*state_);
    }
    // A write that found this reader due calls its wake-up under waking_.
    std::lock_guard waking(ring_->waking_);
    state_.reset();
    ring_ = nullptr;
}

}  // namespace quorvel
