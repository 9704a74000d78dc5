#include "servers/SmtpChannel.h"

#include <algorithm>

namespace quorvel::servers {

namespace {
constexpr std::size_t kReceiveBytes = 16384;
}

SmtpChannel::SmtpChannel(platform::net::Socket socket, const SessionContext& context)
    : socket_(std::move(socket)), context_(context)
{
}

SmtpChannel::Got SmtpChannel::receive(Deadline deadline)
{
    using platform::net::WaitResult;
    if (stalled_)
        return Got::TimedOut;
    if (!socket_.valid())
        return Got::Failed;
    char buffer[kReceiveBytes];
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto r = socket_.receive(buffer, sizeof buffer, std::max(left, std::chrono::milliseconds(0)), context_.wake());
    switch (r.wait) {
    case WaitResult::Woken:
        return Got::Stopped;
    case WaitResult::TimedOut:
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

void SmtpChannel::send(std::string_view reply)
{
    if (!socket_.valid())
        return;
    // A broken connection shows at the next receive, and a stop at the next
    // wait. A client that leaves its replies unread would otherwise hold the
    // session for the time-out once for every reply it has asked for.
    if (socket_.sendAll(reply, context_.receiveTimeout, context_.wake()) == platform::net::WaitResult::TimedOut) {
        stalled_ = true;
        socket_.close();
    }
}

}  // namespace quorvel::servers
