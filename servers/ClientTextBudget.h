#pragma once
// How many lines that only repeat what SMTP clients sent the log takes over
// all sessions of a server set: at most a number a minute, so that many
// clients at once, or one that reconnects, cannot fill the disk that the data
// folder shares with the log. Each connection has its own, smaller cap besides
// (SmtpSession). The lines that did not fit are counted and told once the
// minute is over, at the next client line or session end. Times are on the
// station's clock. Any thread.

#include "platform/Clock.h"

#include <mutex>
#include <string>

namespace quorvel::servers {

class ClientTextBudget {
public:
    static constexpr int kLinesPerMinute = 3000;
    static constexpr platform::Nanos kMinute = 60 * platform::kNanosPerSecond;

    explicit ClientTextBudget(const platform::Clock& clock, int linesPerMinute = kLinesPerMinute)
        : clock_(clock), linesPerMinute_(linesPerMinute)
    {
    }
    ClientTextBudget(const ClientTextBudget&) = delete;
    ClientTextBudget& operator=(const ClientTextBudget&) = delete;

    struct Take {
        bool log = false;    // the line may be logged
        std::string notice;  // to be logged first when not empty: a past minute's count
    };
    // Asks to log one line of client text.
    Take take();
    // The notice of a minute that is over and had lines not logged, or empty;
    // for a session that ends.
    std::string overdueNotice();

private:
    // Starts a new minute when the current one is over; its notice, if any.
    std::string rollOver(platform::Nanos now);

    const platform::Clock& clock_;
    const int linesPerMinute_;
    std::mutex mutex_;
    bool started_ = false;
    platform::Nanos minuteStart_ = 0;
    int logged_ = 0;
    long notLogged_ = 0;
};

}  // namespace quorvel::servers
