/*
 * Runs one chat connection. send buffers output and writes whatever the socket takes at once,
 * dropping the connection when a client leaves more than kClientOutputLimit bytes unread. wait
 * waits at once for input, for room for pending output, for the nudge descriptor, for the
 * session's stop descriptor and for the station-clock and real deadlines. killFunction lets
 * another thread end the session. Its closure shares KillState, whose mutex and closed flag keep
 * it from using socket_ or nudge_ after close.
 */
#include "servers/ChatClient.h"

namespace quorvel::servers {

using platform::net::WaitResult;

namespace {

// The nudge lives as long as the session: made as a listener takes its
// descriptors, so that it cannot take a listener's spare for good.
platform::EventFd makeNudge(const SessionContext& context)
{
    // The descriptor is made while descriptorTakes is held.
    std::lock_guard lock(context.descriptorTakes);
    return platform::EventFd();
}

}  // namespace

ChatClient::ChatClient(ChatConnection connection, const SessionContext& context, std::string thread, LineLog log)
    : context_(context),
      thread_(std::move(thread)),
      log_(log),
      peerAddress_(std::move(connection.peerAddress)),
      socket_(std::move(connection.socket)),
      handle_(socket_.fd()),
      nudge_(makeNudge(context)),
      kill_(std::make_shared<KillState>())
{
    socket_.setSendBuffer(kClientSocketBuffer);
    socket_.setNoDelay();
    // Raw pointers into this object; the kill closure uses them only while closed is false.
    kill_->socket = &socket_;
    kill_->nudge = &nudge_;
    sendStateWake_ = context_.host.subscribeSendState(nudgeFunction());
    clockWake_ = context_.clock.subscribeAdvance(nudgeFunction());
}

ChatClient::~ChatClient()
{
    close();
}

void ChatClient::send(std::string_view text)
{
    // Once overflowed, every later send is dropped.
    if (overflowed_ || text.empty())
        return;
    output_.append(text);
    flush();
    // The output is over the limit even after trying to write it, so the client is not reading.
    // The output is dropped and the socket shut, and ended() reports true from now on.
    if (output_.size() <= kClientOutputLimit)
        return;
    overflowed_ = true;
    output_.clear();
    log_(context_, thread_ + " : [" + std::to_string(handle_) + "] " + name_ + " leaves " +
                       std::to_string(kClientOutputLimit) + " bytes unread -- Ending connection");
    std::lock_guard lock(kill_->mutex);
    if (!kill_->closed)
        socket_.shutdown();
}

void ChatClient::sendByte(int byte)
{
    const char c = char(byte);
    send(std::string_view(&c, 1));
}

void ChatClient::flush()
{
    while (!output_.empty()) {
        // A negative result is a failure, 0 means the socket took nothing now, and anything else
        // is the part that was written.
        const long n = socket_.sendNow(output_);
        if (n < 0) {
            // The connection failed: what is left is lost, and the next wait
            // sees the failure.
            output_.clear();
            return;
        }
        if (n == 0)
            return;
        output_.erase(0, std::size_t(n));
    }
}

ChatClient::Got ChatClient::wait(bool read, std::size_t maxBytes, std::string& received, platform::Nanos deadline,
                                 std::optional<std::chrono::steady_clock::time_point> realDeadline)
{
    using SteadyClock = std::chrono::steady_clock;
    received.clear();
    for (;;) {
        if (ended())
            return Got::Closed;
        flush();
        // A negative timeout means no station-clock limit. The real deadline is clamped to fit an
        // int, and the smaller of the two wins: 500 ms by the station clock and 200 ms real give
        // 200.
        int timeout = context_.clock.pollTimeoutMs(deadline);
        if (realDeadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*realDeadline - SteadyClock::now()).count();
            const int real = left <= 0 ? 0 : int(std::min<long long>(left, 1'000'000'000));
            timeout = timeout < 0 ? real : std::min(timeout, real);
        }
        const auto events = socket_.waitEvents(read, !output_.empty(), nudge_.fd(), timeout, context_.wake());
        switch (events.wait) {
        case WaitResult::Woken:
            return Got::Stopped;
        case WaitResult::Failed:
            return Got::Closed;
        case WaitResult::TimedOut:
            // A timeout before the station clock reaches `deadline` loops and waits again.
            if (realDeadline && SteadyClock::now() >= *realDeadline)
                return Got::Deadline;
            if (context_.clock.monotonicNs() >= deadline)
                return Got::Deadline;
            continue;
        case WaitResult::Ready:
            break;
        }
        if (events.readable) {
            std::string buffer(maxBytes, '\0');
            const auto got = socket_.receiveNow(buffer.data(), buffer.size());
            if (got.wait == WaitResult::Ready) {
                // Zero bytes from a ready receive is the peer's close.
                if (got.bytes <= 0)
                    return Got::Closed;
                buffer.resize(std::size_t(got.bytes));
                received = std::move(buffer);
                return Got::Data;
            }
        } else if (events.hungUp) {
            return Got::Closed;
        }
        if (events.nudged) {
            // The nudge is cleared so that the next wait does not end on it again.
            nudge_.clear();
            return Got::Nudged;
        }
    }
}

void ChatClient::pause(std::chrono::milliseconds duration) const
{
    socket_.waitPeerClosing(duration, context_.wake());
}

bool ChatClient::stopRequested() const
{
    // A zero-length pause checks the stop descriptor without waiting.
    return platform::net::pauseUnlessWoken(std::chrono::milliseconds(0), context_.wake());
}

bool ChatClient::ended() const
{
    if (overflowed_)
        return true;
    std::lock_guard lock(kill_->mutex);
    return kill_->killed;
}

std::function<void()> ChatClient::killFunction() const
{
    // Marks the session killed, then, unless it is already closed, shuts the socket and signals
    // the nudge so that a blocked wait ends and sees ended().
    return [state = kill_] {
        std::lock_guard lock(state->mutex);
        state->killed = true;
        if (state->closed)
            return;
        state->socket->shutdown();
        state->nudge->signal();
    };
}

void ChatClient::close()
{
    // Pending output gets one last write, and closed is set under the kill mutex so that a
    // concurrent kill never touches the closed socket.
    flush();
    std::lock_guard lock(kill_->mutex);
    kill_->closed = true;
    socket_.close();
}

}  // namespace quorvel::servers
