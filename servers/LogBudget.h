#pragma once
// How many lines of one kind the log takes a minute over all sessions of a
// server set: lines that clients cause (their text, their connections, their
// logins), so that many clients at once, or one that reconnects without end,
// cannot fill the disk that the data folder shares with the log. The lines
// that did not fit are counted and told in one notice ("<head>N<tail>") once
// the minute is over, at the next line of the kind or the next session end;
// no timer runs for it. Times are on the station's clock. Any thread.

#include "platform/Clock.h"

#include <mutex>
#include <string>

namespace quorvel::servers {

class LogBudget {
public:
    static constexpr platform::Nanos kMinute = 60 * platform::kNanosPerSecond;

    // The notice reads `noticeHead`, the number of lines not logged, then
    // `noticeTail`.
    LogBudget(const platform::Clock& clock, int linesPerMinute, std::string noticeHead, std::string noticeTail)
        : clock_(clock),
          linesPerMinute_(linesPerMinute),
          noticeHead_(std::move(noticeHead)),
          noticeTail_(std::move(noticeTail))
    {
    }
    LogBudget(const LogBudget&) = delete;
    LogBudget& operator=(const LogBudget&) = delete;

    struct Take {
        bool log = false;    // the line may be logged
        std::string notice;  // to be logged first when not empty: a past minute's count
    };
    // Asks to log one line.
    Take take();
    // The notice of a minute that is over and had lines not logged, or empty;
    // for a session that ends.
    std::string overdueNotice();

private:
    // Starts a new minute when the current one is over; its notice, if any.
    std::string rollOver(platform::Nanos now);

    const platform::Clock& clock_;
    const int linesPerMinute_;
    const std::string noticeHead_;
    const std::string noticeTail_;
    std::mutex mutex_;
    bool started_ = false;
    platform::Nanos minuteStart_ = 0;
    int logged_ = 0;
    long notLogged_ = 0;
};

}  // namespace quorvel::servers
