/*
 * Supplies the real clock, read from CLOCK_MONOTONIC and CLOCK_REALTIME, and a virtual clock whose
 * time now_ moves only in advanceTo. The virtual clock keeps, under one mutex, the deadlines of
 * threads asleep in sleepUntil, the deadlines of idle scopes, and counts of participants and idle
 * participants. Every change to these notifies changed_, so sleepers and a
 * waitUntilParticipantsIdle caller both re-check. A pump waits until all participants are idle,
 * reads nextSleeperDeadline and advances to it. IdleScope, ClockParticipant and ThreadParticipant
 * do nothing on a real clock.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <iterator>
#include <utility>

namespace quorvel::platform {

int Clock::pollTimeoutMs(Nanos deadline) const
{
    if (deadline == kForever)
        return -1;
    const Nanos left = deadline - monotonicNs();
    if (left <= 0)
        return 0;
    // Rounds up so poll never returns before the deadline: 1.5 ms left gives 2 ms; the cap keeps a
    // far deadline within int.
    return int(std::min<Nanos>((left + kNanosPerMs - 1) / kNanosPerMs, std::numeric_limits<int>::max()));
}

WakeList::Subscription Clock::subscribeAdvance(std::function<void()>)
{
    return {};
}

Nanos RealClock::monotonicNs() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

std::int64_t RealClock::wallMs() const
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / kNanosPerMs;
}

void RealClock::sleepUntil(Nanos deadline)
{
    // With no deadline the thread sleeps one hour from now, and the call then returns.
    if (deadline == kForever)
        deadline = monotonicNs() + 3600 * kNanosPerSecond;
    timespec ts{};
    ts.tv_sec = deadline / kNanosPerSecond;
    ts.tv_nsec = deadline % kNanosPerSecond;
    // An absolute deadline on the monotonic clock, so restarting after a signal interruption keeps
    // the same end time.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

VirtualClock::VirtualClock(std::int64_t startWallMs) : startWallMs_(startWallMs) {}

Nanos VirtualClock::monotonicNs() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

std::int64_t VirtualClock::wallMs() const
{
    std::lock_guard lock(mutex_);
    return startWallMs_ + now_ / kNanosPerMs;
}

void VirtualClock::sleepUntil(Nanos deadline)
{
    std::unique_lock lock(mutex_);
    if (now_ >= deadline)
        return;
    // A sleeper counts as idle only while its deadline lies ahead: once time
    // reaches it, it counts as running until its thread has left this call.
    auto it = sleepers_.insert(deadline);
    // Lets a waitUntilParticipantsIdle caller recount this thread as asleep.
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= deadline; });
    sleepers_.erase(it);
    // The thread now counts as running again, so waiters recount.
    changed_.notify_all();
}

void VirtualClock::advanceTo(Nanos t)
{
    {
        std::lock_guard lock(mutex_);
        if (t > now_)
            now_ = t;
        // Wakes each sleepUntil caller whose deadline is now reached, and the idle-waiters.
        changed_.notify_all();
    }
    // Called after the lock is released, so a wake callback may read this clock without blocking
    // on its mutex.
    advanceWakes_.wakeAll();
}

int VirtualClock::pollTimeoutMs(Nanos deadline) const
{
    // Only an advance can bring the deadline, and the advance's wake ends the poll, so until then
    // the poll has no real-time limit.
    return deadline <= monotonicNs() ? 0 : -1;
}

WakeList::Subscription VirtualClock::subscribeAdvance(std::function<void()> wake)
{
    return advanceWakes_.subscribe(std::move(wake));
}

Nanos VirtualClock::nextSleeperDeadline() const
{
    std::lock_guard lock(mutex_);
    Nanos next = sleepers_.empty() ? kForever : *sleepers_.begin();
    // An idle thread whose deadline has come was woken by that advance already.
    const auto idle = idleDeadlines_.upper_bound(now_);
    if (idle != idleDeadlines_.end())
        next = std::min(next, *idle);
    return next;
}

bool VirtualClock::waitUntilParticipantsIdle(Nanos maxWaitNs) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::nanoseconds(maxWaitNs), [&] {
        // Sleepers whose deadline has come count as running; with 3 participants, 1 idle scope and
        // sleepers at {now_, now_+10 ms}, 1+1 < 3 keeps waiting.
        const auto asleep = std::distance(sleepers_.upper_bound(now_), sleepers_.end());
        return idleParticipants_ + int(asleep) >= participants_;
    });
}

void VirtualClock::addParticipant()
{
    std::lock_guard lock(mutex_);
    ++participants_;
}

void VirtualClock::removeParticipant()
{
    std::lock_guard lock(mutex_);
    --participants_;
    changed_.notify_all();
}

std::multiset<Nanos>::iterator VirtualClock::markIdle(Nanos deadline)
{
    std::lock_guard lock(mutex_);
    ++idleParticipants_;
    changed_.notify_all();
    // A scope without deadline gets end() as its marker, so markRunning erases nothing and
    // nextSleeperDeadline never sees it.
    return deadline == kForever ? idleDeadlines_.end() : idleDeadlines_.insert(deadline);
}

void VirtualClock::markRunning(std::multiset<Nanos>::iterator deadline)
{
    std::lock_guard lock(mutex_);
    --idleParticipants_;
    if (deadline != idleDeadlines_.end())
        idleDeadlines_.erase(deadline);
    changed_.notify_all();
}

VirtualClock::IdleScope::IdleScope(Clock& clock, Nanos deadline)
    : clock_(clock.isVirtual() ? static_cast<VirtualClock*>(&clock) : nullptr)
{
    if (clock_)
        deadline_ = clock_->markIdle(deadline);
}

VirtualClock::IdleScope::~IdleScope()
{
    if (clock_)
        clock_->markRunning(deadline_);
}

ClockParticipant::ClockParticipant(Clock& clock)
    : clock_(clock.isVirtual() ? static_cast<VirtualClock*>(&clock) : nullptr)
{
    if (clock_)
        clock_->addParticipant();
}

ClockParticipant::~ClockParticipant()
{
    if (clock_)
        clock_->removeParticipant();
}

namespace {
// The clock that the calling thread's outermost ThreadParticipant counts it on.
thread_local const Clock* countedOn = nullptr;
}  // namespace

// A thread already counted on this clock adds nothing; a different clock is counted and replaces
// countedOn until the destructor restores the enclosing one.
ThreadParticipant::ThreadParticipant(Clock& clock) : enclosing_(countedOn)
{
    if (countedOn == &clock)
        return;
    counted_.emplace(clock);
    countedOn = &clock;
}

ThreadParticipant::~ThreadParticipant()
{
    if (!counted_)
        return;
    counted_.reset();
    countedOn = enclosing_;
}

}  // namespace quorvel::platform
