#include "servers/SmtpChannel.h"

#include <algorithm>

namespace quorvel::servers {

namespace {
constexpr std::size_t kReceiveBytes = 16384;
}

SmtpChannel::SmtpChannel(platform::net::Socket socket, const SessionContext& context)
    : socket_(std::move(socket)), context_(context), wakeOrStress_(context.wakeFds)
{
    wakeOrStress_.push_back(context.smtpStress.wakeFd());
}

SmtpChannel::Got SmtpChannel::receive(TimePoint since)
{
    using platform::net::WaitResult;
    using SteadyClock = std::chrono::steady_clock;
    if (stalled_)
        return Got::TimedOut;
    if (!socket_.valid())
        return Got::Failed;
    char buffer[kReceiveBytes];
    for (;;) {
        // Without stress the wait also ends when stress begins, to take the
        // shorter time-out at once; under stress it watches only the stop.
        const bool stressed = context_.smtpStress.on();
        const auto deadline = since + context_.smtpReceiveTimeout();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        const auto r = socket_.receive(buffer, sizeof buffer, std::max(left, std::chrono::milliseconds(0)),
                                       stressed ? context_.wake() : std::span<const int>(wakeOrStress_));
        switch (r.wait) {
        case WaitResult::Woken:
            if (stressed || platform::net::pauseUnlessWoken(std::chrono::milliseconds(0), context_.wake()))
                return Got::Stopped;
            continue;  // stress began
        case WaitResult::TimedOut:
            // A stress that ended meanwhile gives the normal time-out again.
            if (SteadyClock::now() < since + context_.smtpReceiveTimeout())
                continue;
            send("552 Requested mail action aborted: exceeded timeout\r\n");
            socket_.close();
            return Got::TimedOut;
        case WaitResult::Failed:
            return Got::Failed;
        case WaitResult::Ready:
            break;
        }
        if (r.bytes < 0)
            return Got::Failed;
        if (r.bytes == 0)
            return Got::Closed;
        input_.append(buffer, std::size_t(r.bytes));
        return Got::Data;
    }
}

void SmtpChannel::send(std::string_view reply)
{
    if (!socket_.valid())
        return;
    // A broken connection shows at the next receive, and a stop at the next
    // wait. A client that leaves its replies unread would otherwise hold the
    // session for the time-out once for every reply it has asked for.
    if (socket_.sendAll(reply, context_.smtpReceiveTimeout(), context_.wake()) == platform::net::WaitResult::TimedOut) {
        stalled_ = true;
        socket_.close();
    }
}

}  // namespace quorvel::servers
