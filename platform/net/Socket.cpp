/*
 * Wraps a TCP socket descriptor for listening on IPv4, accepting, connecting over loopback, and
 * sending or receiving with deadlines. Each wait goes through poll() together with caller-given
 * wake-up descriptors, so another thread can end a wait by making one of them readable, and a
 * wake-up is reported ahead of the socket's own readiness. The reads and writes that follow a wait
 * use MSG_DONTWAIT, so they return what is there instead of blocking.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quorvel::platform::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll(); -1 for no deadline.
int pollTimeout(bool unlimited, SteadyClock::time_point deadline)
{
    if (unlimited)
        return -1;
    // Rounds up so that, say, 0.3 ms left becomes 1 ms, not 0, which would make poll return at
    // once and spin; the cap keeps the count inside an int.
    const auto left = std::chrono::ceil<Millis>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 1'000'000'000));
}

// Waits for `events` on `fd` or for any wake-up descriptor to become readable.
WaitResult waitFor(int fd, short events, Millis timeout, std::span<const int> wake)
{
    if (fd < 0)
        return WaitResult::Failed;
    std::vector<pollfd> fds;
    fds.reserve(wake.size() + 1);
    fds.push_back({fd, events, 0});
    for (int w : wake)
        fds.push_back({w, POLLIN, 0});
    // A negative timeout means no limit; the deadline is fixed once, so retries after EINTR do not
    // restart the full wait.
    const bool unlimited = timeout.count() < 0;
    const auto deadline = SteadyClock::now() + (unlimited ? Millis(0) : timeout);
    for (;;) {
        const int n = ::poll(fds.data(), fds.size(), pollTimeout(unlimited, deadline));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::Failed;
        }
        // Wake-ups are checked before the timeout and the socket, so a wake-up that arrives
        // together with data still ends the wait as Woken.
        for (std::size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents != 0)
                return WaitResult::Woken;
        if (n == 0)
            return WaitResult::TimedOut;
        // An error or hang-up is "ready" too: the receive or send that follows
        // reports it.
        if (fds[0].revents != 0)
            return WaitResult::Ready;
    }
}

}  // namespace

Socket Socket::listenTcp4(std::uint16_t port, int backlog, std::string* error)
{
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        return Socket();
    };
    // Non-blocking, so that an accept after the wait cannot hang when the
    // connection went away in between; the connections it takes block.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return fail("socket");
    const int on = 1;
    // SO_REUSEADDR lets the port be bound again while connections of an earlier listener still
    // linger in TIME_WAIT.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return fail("setsockopt");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("bind");
    if (::listen(fd.get(), backlog) != 0)
        return fail("listen");
    return Socket(std::move(fd));
}

Socket Socket::connectLoopback(std::uint16_t port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return Socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int r;
    do {
        r = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? Socket(std::move(fd)) : Socket();
}

std::uint16_t Socket::localPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

std::string Socket::peerAddressText() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (::getpeername(fd(), reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET)
        std::memcpy(bytes, &address.sin_addr.s_addr, 4);  // network order: first byte first
    char text[32];
    std::snprintf(text, sizeof text, "%03d.%03d.%03d.%03d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

WaitResult Socket::accept(Socket& accepted, std::span<const int> wake, int& error) const
{
    error = 0;
    const WaitResult ready = waitFor(fd(), POLLIN, Millis(-1), wake);
    if (ready != WaitResult::Ready)
        return ready;
    return acceptNow(accepted, error);
}

WaitResult Socket::acceptNow(Socket& accepted, int& error) const
{
    error = 0;
    int client;
    do {
        // Without SOCK_NONBLOCK the accepted socket blocks; because the listener is non-blocking,
        // a connection that vanished after the wait gives Failed with EAGAIN in `error` instead of
        // hanging.
        client = ::accept4(fd(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (client < 0 && errno == EINTR);
    if (client < 0) {
        error = errno;
        return WaitResult::Failed;
    }
    accepted = Socket(UniqueFd(client));
    return WaitResult::Ready;
}

WaitResult Socket::waitReadable(Millis timeout, std::span<const int> wake) const
{
    return waitFor(fd(), POLLIN, timeout, wake);
}

WaitResult Socket::waitPeerClosing(Millis timeout, std::span<const int> wake) const
{
    // POLLRDHUP reports that the peer shut down its sending side, without reading any pending
    // data.
    return waitFor(fd(), POLLRDHUP, timeout, wake);
}

WaitResult Socket::waitWritable(Millis timeout, std::span<const int> wake) const
{
    return waitFor(fd(), POLLOUT, timeout, wake);
}

Received Socket::receive(char* buffer, std::size_t size, Millis timeout, std::span<const int> wake) const
{
    Received result;
    result.wait = waitReadable(timeout, wake);
    if (result.wait != WaitResult::Ready)
        return result;
    // Readable a moment ago and empty now gives TimedOut: nothing arrived after all.
    return receiveNow(buffer, size);
}

Events Socket::waitEvents(bool read, bool write, int nudge, int timeoutMs, std::span<const int> wake) const
{
    Events events;
    if (fd() < 0)
        return events;
    std::vector<pollfd> fds;
    fds.reserve(wake.size() + 2);
    fds.push_back({fd(), short((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0});
    fds.push_back({nudge, POLLIN, 0});  // poll() skips a negative descriptor
    for (int w : wake)
        fds.push_back({w, POLLIN, 0});
    const bool unlimited = timeoutMs < 0;
    const auto deadline = SteadyClock::now() + Millis(unlimited ? 0 : timeoutMs);
    for (;;) {
        const int n = ::poll(fds.data(), fds.size(), pollTimeout(unlimited, deadline));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return events;
        }
        // Index 0 is the socket and index 1 the nudge, so wake-ups start at 2; a nudge alone still
        // returns Ready, with only `nudged` set.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                events.wait = WaitResult::Woken;
                return events;
            }
        }
        if (n == 0) {
            events.wait = WaitResult::TimedOut;
            return events;
        }
        const short got = fds[0].revents;
        // A hang-up or error counts as readable only when reading was asked for, so that the
        // following receive reports it; hungUp comes from the same flags either way.
        events.readable = (got & (POLLIN | POLLHUP | POLLERR)) != 0 && read;
        events.writable = (got & POLLOUT) != 0;
        events.hungUp = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        events.nudged = fds[1].revents != 0;
        events.wait = WaitResult::Ready;
        return events;
    }
}

Received Socket::receiveNow(char* buffer, std::size_t size) const
{
    Received result;
    if (!valid())
        return result;
    ssize_t n;
    do {
        n = ::recv(fd(), buffer, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // An empty queue gives TimedOut; otherwise the result is Ready with `bytes` as recv returned
    // it: 0 when the peer closed, -1 on an error with errno set.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        result.wait = WaitResult::TimedOut;
        return result;
    }
    result.wait = WaitResult::Ready;
    result.bytes = long(n);
    return result;
}

WaitResult Socket::sendAll(std::string_view data, Millis timeout, std::span<const int> wake) const
{
    // One deadline covers the whole send, and each wait gets only what is left of it; the first
    // send is tried without waiting.
    const auto deadline = SteadyClock::now() + timeout;
    while (!data.empty()) {
        const long n = sendNow(data);
        if (n < 0)
            return WaitResult::Failed;
        data.remove_prefix(std::size_t(n));
        if (data.empty())
            break;
        const auto left = std::chrono::ceil<Millis>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            return WaitResult::TimedOut;
        const WaitResult room = waitWritable(left, wake);
        if (room != WaitResult::Ready)
            return room;
    }
    return WaitResult::Ready;
}

long Socket::sendNow(std::string_view data) const
{
    if (!valid())
        return -1;
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE; a
        // full send buffer gives 0, which sendAll answers by waiting for room.
        n = ::send(fd(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    return long(n);
}

void Socket::setSendBuffer(int bytes) const
{
    if (valid())
        ::setsockopt(fd(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void Socket::setNoDelay() const
{
    const int on = 1;
    if (valid())
        ::setsockopt(fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void Socket::shutdown() const
{
    if (valid())
        ::shutdown(fd(), SHUT_RDWR);
}

bool pauseUnlessWoken(Millis timeout, std::span<const int> wake)
{
    std::vector<pollfd> fds;
    for (int w : wake)
        fds.push_back({w, POLLIN, 0});
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
        // With no wake descriptors, poll() only sleeps for the timeout; the result is true only
        // when a wake descriptor became readable, and false on timeout or failure.
        const int n = ::poll(fds.data(), fds.size(), pollTimeout(false, deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

std::string hostName()
{
    char name[256] = {};
    // One byte is held back and the buffer starts zeroed, so a truncated name still ends in a
    // terminator; a failed or empty lookup gives localhost.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

}  // namespace quorvel::platform::net
