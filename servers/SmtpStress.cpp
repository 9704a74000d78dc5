/*
 * Turns the SMTP session count into the stress state, with a gap between entering and leaving, and
 * decides when a change earns a log line. update() flips on_ and the wake event, then throttles
 * the line to one per kLogEvery. line() formats the line from the current state.
 */
#include "servers/SmtpStress.h"

namespace quorvel::servers {

namespace {

// "10 s", or "300 ms" for a time-out that is no whole number of seconds.
std::string duration(std::chrono::milliseconds time)
{
    if (time.count() % 1000 == 0)
        return std::to_string(time.count() / 1000) + " s";
    return std::to_string(time.count()) + " ms";
}

}  // namespace

std::string SmtpStress::update(int sessions, int cap)
{
    // In whole numbers: sessions / cap >= 80 % and < 60 %.
    const bool fills = cap > 0 && sessions * 100 >= cap * kEnterPercent;
    // Example: with a cap of 50, stress begins at 40 sessions and ends below 30. A cap of 0 or
    // less never fills and always empties.
    const bool empties = cap <= 0 || sessions * 100 < cap * kLeavePercent;
    if (!on() && fills) {
        on_ = true;
        wake_.signal();
    } else if (on() && empties) {
        on_ = false;
        wake_.clear();
    }
    // A state that flips back to the one last told before the minute is up is never logged;
    // neither is the initial off state.
    if (on() == toldOn_)
        return {};
    const platform::Nanos now = clock_.monotonicNs();
    if (told_ && now - lastTold_ < kLogEvery)
        return {};
    told_ = true;
    toldOn_ = on();
    lastTold_ = now;
    return line(sessions, cap);
}

std::string SmtpStress::line(int sessions, int cap) const
{
    if (!on())
        return "SMTP : stress over";
    return "SMTP : stress, " + std::to_string(sessions) + " of " + std::to_string(cap) + " sessions: time-out " +
           duration(receiveTimeout_) + ", " + std::to_string(kCommands) + " commands a mail";
}

}  // namespace quorvel::servers
