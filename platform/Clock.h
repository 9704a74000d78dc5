#pragma once
// The station's sense of time, injectable so that time-driven logic can run on a
// virtual clock in tests (a 20-second idle phase then takes milliseconds).
//
// Two readings: a monotonic one for ticks, pacing and deadlines, and the calendar
// (wall) time for times of day and queue entries. On the virtual clock both move
// together and only when the clock is advanced.

#include "platform/WakeList.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

namespace quorvel::platform {

using Nanos = std::int64_t;
inline constexpr Nanos kForever = std::numeric_limits<Nanos>::max();
inline constexpr Nanos kNanosPerMs = 1'000'000;
inline constexpr Nanos kNanosPerSecond = 1'000'000'000;

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time in nanoseconds from an arbitrary origin. Any thread.
    virtual Nanos monotonicNs() const = 0;
    // Calendar time in milliseconds since 1970 (UTC); local time is the caller's
    // conversion (localtime_r). Any thread.
    virtual std::int64_t wallMs() const = 0;
    std::int64_t wallSeconds() const { return wallMs() / 1000; }

    // Blocks the calling thread (never the user-interface thread, which waits in
    // its pump instead) until monotonicNs() >= deadline.
    virtual void sleepUntil(Nanos deadline) = 0;

    virtual bool isVirtual() const { return false; }

    // For a thread that sleeps in poll() until `deadline` (kForever: none):
    // how many real milliseconds its poll() may block, -1 for no limit, 0 when
    // the deadline has come. A virtual clock's time moves only when it is
    // advanced: such a thread also subscribes to the advances.
    virtual int pollTimeoutMs(Nanos deadline) const;
    // Calls `wake` after every advance of a virtual clock, on the advancing
    // thread, until the subscription ends; `wake` must not block. The real
    // clock never calls it.
    virtual WakeList::Subscription subscribeAdvance(std::function<void()> wake);
};

// The real clock: CLOCK_MONOTONIC and the system's calendar time.
class RealClock final : public Clock {
public:
    Nanos monotonicNs() const override;
    std::int64_t wallMs() const override;
    void sleepUntil(Nanos deadline) override;
};

// A clock that moves only when advanced. Worker threads that pace themselves on it
// register as participants; the pump of the user-interface thread advances the clock
// only while every participant is asleep in sleepUntil() or blocked in an
// IdleScope, so that simulated time never runs ahead of a thread that is still
// computing. Time then jumps straight to the earliest deadline anybody waits for.
class VirtualClock final : public Clock {
public:
    // Starts at the given calendar time (ms since 1970); monotonic time starts at 0.
    explicit VirtualClock(std::int64_t startWallMs = 1'700'000'000'000);

    Nanos monotonicNs() const override;
    std::int64_t wallMs() const override;
    void sleepUntil(Nanos deadline) override;
    bool isVirtual() const override { return true; }
    int pollTimeoutMs(Nanos deadline) const override;
    WakeList::Subscription subscribeAdvance(std::function<void()> wake) override;

    // Moves time forward to `t` (never backward) and wakes the sleepers now due.
    void advanceTo(Nanos t);
    void advanceBy(Nanos d) { advanceTo(monotonicNs() + d); }

    // Earliest deadline of a thread asleep in sleepUntil(), or of one idle in
    // an IdleScope with a deadline still ahead; kForever when there is none.
    Nanos nextSleeperDeadline() const;

    // Blocks (for real, at most `maxWaitNs` of real time) until no registered
    // participant is running. Returns false if one still runs after that.
    bool waitUntilParticipantsIdle(Nanos maxWaitNs) const;

    // A thread that paces itself on this clock registers for its lifetime.
    void addParticipant();
    void removeParticipant();

    // Marks the calling participant as blocked on something other than time (a
    // condition variable, a queue) for the scope's lifetime. A thread that also
    // gives up at `deadline` names it: it counts among the deadlines of
    // nextSleeperDeadline(), so a pump moves time to it rather than past it.
    // (Whoever wakes the thread at that time keeps the clock from moving on
    // before it has run, as for any other wake-up.)
    class IdleScope {
    public:
        explicit IdleScope(Clock& clock, Nanos deadline = kForever);
        ~IdleScope();
        IdleScope(const IdleScope&) = delete;
        IdleScope& operator=(const IdleScope&) = delete;
    private:
        VirtualClock* clock_;
        std::multiset<Nanos>::iterator deadline_;
    };

private:
    std::multiset<Nanos>::iterator markIdle(Nanos deadline);
    void markRunning(std::multiset<Nanos>::iterator deadline);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Nanos now_ = 0;
    std::int64_t startWallMs_;
    std::multiset<Nanos> sleepers_;
    std::multiset<Nanos> idleDeadlines_;  // of the IdleScopes that have one
    int participants_ = 0;
    int idleParticipants_ = 0;
    WakeList advanceWakes_;
};

// Registers the calling thread as a participant of `clock` when it is virtual.
class ClockParticipant {
public:
    explicit ClockParticipant(Clock& clock);
    ~ClockParticipant();
    ClockParticipant(const ClockParticipant&) = delete;
    ClockParticipant& operator=(const ClockParticipant&) = delete;
private:
    VirtualClock* clock_;
};

// Registers the calling thread for the scope unless an enclosing scope on the
// same thread has registered it already: a thread counts once, however its
// scopes nest (a participant counted twice would never be seen idle).
class ThreadParticipant {
public:
    explicit ThreadParticipant(Clock& clock);
    ~ThreadParticipant();
    ThreadParticipant(const ThreadParticipant&) = delete;
    ThreadParticipant& operator=(const ThreadParticipant&) = delete;
private:
    std::optional<ClockParticipant> counted_;
    const Clock* enclosing_ = nullptr;
};

}  // namespace quorvel::platform
