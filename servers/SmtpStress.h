#pragma once
// Whether the station's SMTP sessions are under stress: it begins when they
// fill at least 80 % of the station-wide cap and ends when they fill less
// than 60 %. Under stress a session's receive time-out is short
// (kReceiveTimeout), it answers at most kCommands commands between two mails,
// and at most perNetwork() sessions run from one /24; so sessions that hold
// without storing mail give way to mail sooner, and a few networks cannot
// keep the cap full. Sessions already open feel it too: wakeFd() becomes
// readable when stress begins, for those that wait with the normal time-out.
//
// Each change is logged at most once a minute ("SMTP : stress, N of M
// sessions: ..." and "SMTP : stress over"); a change that comes sooner is told
// at the first update after the minute when the state still differs from the
// one last told. Times are on the station's clock.
//
// update() belongs to whoever counts the sessions, one call at a time (the
// server set, under its lock); the rest may be called from any thread.

#include "platform/Clock.h"
#include "platform/EventFd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

namespace quorvel::servers {

class SmtpStress {
public:
    static constexpr int kEnterPercent = 80;
    static constexpr int kLeavePercent = 60;
    static constexpr std::chrono::milliseconds kReceiveTimeout{10'000};
    static constexpr int kCommands = 10;
    static constexpr platform::Nanos kLogEvery = 60 * platform::kNanosPerSecond;

    // `receiveTimeout`: the time-out under stress (tests shorten it).
    explicit SmtpStress(const platform::Clock& clock, std::chrono::milliseconds receiveTimeout = kReceiveTimeout)
        : clock_(clock), receiveTimeout_(receiveTimeout)
    {
    }
    SmtpStress(const SmtpStress&) = delete;
    SmtpStress& operator=(const SmtpStress&) = delete;

    // Takes the number of SMTP sessions and the cap after either changed (or
    // a connection was refused); the line to log now, or empty.
    std::string update(int sessions, int cap);

    bool on() const { return on_.load(); }
    // Readable while under stress.
    int wakeFd() const { return wake_.fd(); }
    // A session's receive time-out when it is `normal` without stress.
    std::chrono::milliseconds receiveTimeout(std::chrono::milliseconds normal) const
    {
        return on() ? std::min(normal, receiveTimeout_) : normal;
    }
    // The commands a session answers between two mails when it is `normal`
    // without stress.
    int commands(int normal) const { return on() ? std::min(normal, kCommands) : normal; }
    // Sessions from one /24 under stress, for a cap of `cap`.
    static int perNetwork(int cap) { return std::max(2, cap / 8); }

private:
    std::string line(int sessions, int cap) const;

    const platform::Clock& clock_;
    const std::chrono::milliseconds receiveTimeout_;
    platform::EventFd wake_;
    std::atomic<bool> on_{false};
    // What update() alone reads and writes.
    bool toldOn_ = false;
    bool told_ = false;
    platform::Nanos lastTold_ = 0;
};

}  // namespace quorvel::servers
