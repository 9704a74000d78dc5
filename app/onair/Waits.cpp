// The waits of the station: for a lock of the senders, for ticks of the
// one-second and Morse timers, the idle between sends, and the held break.
// Each blocks until its event, its deadline or the close request.

#include "app/QuorvelDlg.h"
#include "codecs/BaudotCodeTable.h"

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

void CQuorvelDlg::WaitSeconds(int n)
{
    countedWait(pump_, shutdown_, st.timerTick, n, platform::kNanosPerSecond,
                [this] { return !secondTimerStopped_; });
}

void CQuorvelDlg::WaitMorseTicks(int n)
{
    // The Morse timer runs while anybody holds it.
    countedWait(pump_, shutdown_, st.morseTick, n, kMorseTickPeriod, [this] { return morseHolds_.load() > 0; });
}

void CQuorvelDlg::IdleWait(int quietBefore, int idleSeconds, int quietAfter)
{
    WaitSeconds(quietBefore);
    if (idleSeconds > 0 && !closing()) {
        const std::int64_t start = st.timerTick;
        do {
            if (st.MODE != MODE_ASCII)
                SendChar(codecs::LTRS);
            else
                pump_.waitUntil([&] { return st.timerTick - start >= idleSeconds || closing(); });
            DrainMessageQueue();
        } while (st.timerTick - start < idleSeconds && !closing());
    }
    WaitSeconds(quietAfter);
}

void CQuorvelDlg::StationTransmitter::IdleWait(int quietBefore, int idleSeconds, int quietAfter)
{
    dlg_.IdleWait(quietBefore, idleSeconds, quietAfter);
}

void CQuorvelDlg::StationTransmitter::holdMorseTimer(bool hold)
{
    dlg_.OnTimer(hold ? TIMER_CTL_START_MORSE : TIMER_CTL_STOP_MORSE);
}

void CQuorvelDlg::WaitForBreakEnd()
{
    pump_.waitUntil([this] { return st.sendBreakSignal == 0 || closing(); });
}

}  // namespace quorvel
