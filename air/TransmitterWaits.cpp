// The transmitter's waits over the tick counters of the one-second and Morse
// timers, the idle between sends, and the hold of the Morse timer. Each wait
// blocks until its event, its deadline or the close request.

#include "air/Transmitter.h"

namespace quorvel {

namespace {

// A counted wait ends when its counter has advanced n times. While its timer does
// not run (before start-up has started it, after shutdown has stopped it, or a
// Morse wait that nobody started the Morse timer for) nothing would ever
// advance it: the wait then lasts what the ticks would have lasted, counted
// from its start. A timer that starts or stops during the wait switches it
// from the one way to the other. Every wait also ends at the close request.
void countedWait(platform::Pump& pump, const ShutdownSignal& shutdown, const std::atomic<std::int64_t>& counter,
                 int n, platform::Nanos tickPeriod, const std::function<bool()>& timerRuns)
{
    if (n <= 0) {
        pump.drain();
        return;
    }
    const auto closing = [&shutdown] { return shutdown.requested(); };
    const std::int64_t start = counter;
    const platform::Nanos fallback = pump.clock().monotonicNs() + n * tickPeriod;
    for (;;) {
        const bool running = timerRuns();
        const bool ended = pump.waitUntil([&] {
            return counter - start >= n || closing() || timerRuns() != running;
        }, running ? platform::kForever : fallback);
        if (!ended || counter - start >= n || closing())
            return;
    }
}

}  // namespace

void Transmitter::WaitSeconds(int n)
{
    countedWait(pump_, shutdown_, st_.timerTick, n, platform::kNanosPerSecond,
                [this] { return window_.secondTimerRuns(); });
}

void Transmitter::WaitMorseTicks(int n)
{
    // The Morse timer runs while anybody holds it.
    countedWait(pump_, shutdown_, st_.morseTick, n, kMorseTickPeriod, [this] { return morseHolds_.load() > 0; });
}

void Transmitter::IdleWait(int quietBefore, int idleSeconds, int quietAfter)
{
    WaitSeconds(quietBefore);
    if (idleSeconds > 0 && !closing()) {
        const std::int64_t start = st_.timerTick;
        do {
            if (!road_.sendIdle())
                pump_.waitUntil([&] { return st_.timerTick - start >= idleSeconds || closing(); });
            pump_.drain();
        } while (st_.timerTick - start < idleSeconds && !closing());
    }
    WaitSeconds(quietAfter);
}

void Transmitter::holdMorseTimer()
{
    // The timers belong to the user-interface thread; a hold from another
    // thread is carried out there.
    if (!pump_.isUiThread()) {
        pump_.post([this] { holdMorseTimer(); });
        return;
    }
    if (morseHolds_++ == 0) {
        window_.startMorseTimer();
        pump_.notify();  // Morse waits now count ticks
    }
}

void Transmitter::releaseMorseTimer()
{
    if (!pump_.isUiThread()) {
        pump_.post([this] { releaseMorseTimer(); });
        return;
    }
    if (morseHolds_ > 0 && --morseHolds_ == 0) {
        window_.stopMorseTimer();
        pump_.notify();  // Morse waits now count time
    }
}

}  // namespace quorvel
