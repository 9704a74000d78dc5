/*
 * take() first lets rollOver() close an expired minute, then counts the line as logged or not. The
 * first call starts the first minute.
 */
#include "servers/LogBudget.h"

namespace quorvel::servers {

LogBudget::Take LogBudget::take()
{
    std::lock_guard lock(mutex_);
    Take take;
    take.notice = rollOver(clock_.monotonicNs());
    if (logged_ < linesPerMinute_) {
        ++logged_;
        take.log = true;
    } else {
        ++notLogged_;
    }
    return take;
}

std::string LogBudget::overdueNotice()
{
    std::lock_guard lock(mutex_);
    // Before any take() there is no minute, so a session end starts none.
    return started_ ? rollOver(clock_.monotonicNs()) : std::string();
}

std::string LogBudget::rollOver(platform::Nanos now)
{
    // A minute runs from the first call after the last one expired, not from clock boundaries.
    if (started_ && now - minuteStart_ < kMinute)
        return {};
    std::string notice;
    if (notLogged_ > 0)
        notice = noticeHead_ + std::to_string(notLogged_) + noticeTail_;
    started_ = true;
    minuteStart_ = now;
    logged_ = 0;
    notLogged_ = 0;
    return notice;
}

}  // namespace quorvel::servers
