#pragma once
// A plain TCP client on 127.0.0.1 for server tests: sends bytes exactly as
// given (split wherever the test splits them) and reads the server's replies
// line by line. Every read is bounded by a real-time limit, so a server that
// hangs fails the test instead of hanging it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace quorvel::testing {

class RawTcpClient {
public:
    explicit RawTcpClient(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(port);
    }
    // A socket that connects later (connect()): its descriptor number is
    // taken now, not when the server accepts.
    struct Unconnected {};
    explicit RawTcpClient(Unconnected) { fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
    // A client from another address of the loopback network ("127.0.0.2").
    RawTcpClient(int port, const char* from)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        connect(port);
    }
    void connect(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(port));
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // Each send() leaves as a segment of its own.
        const int on = 1;
        if (fd_ >= 0)
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~RawTcpClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawTcpClient(const RawTcpClient&) = delete;
    RawTcpClient& operator=(const RawTcpClient&) = delete;

    bool connected() const { return fd_ >= 0; }

    void send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(std::size_t(n));
        }
    }
    // Sends, then waits a moment so that the next send is a receive of its own
    // on the server's side.
    void sendApart(std::string_view bytes)
    {
        send(bytes);
        ::usleep(30'000);
    }
    void closeWriting() { ::shutdown(fd_, SHUT_WR); }

    // The next line through its LF; what has come when the server closes or
    // `timeoutMs` passes first (then without LF).
    std::string line(int timeoutMs = 10'000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string out = buffer_.substr(0, lf + 1);
                buffer_.erase(0, lf + 1);
                return out;
            }
            if (!fill(deadline)) {
                std::string out;
                out.swap(buffer_);
                return out;
            }
        }
    }
    // Everything through the first `end` (or what has come when the server
    // closes or `timeoutMs` passes first).
    std::string until(std::string_view end, int timeoutMs = 10'000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::size_t at = buffer_.find(end);
            if (at != std::string::npos) {
                std::string out = buffer_.substr(0, at + end.size());
                buffer_.erase(0, at + end.size());
                return out;
            }
            if (!fill(deadline)) {
                std::string out;
                out.swap(buffer_);
                return out;
            }
        }
    }
    // What has come within `timeoutMs` (all of it, without waiting for more
    // once nothing comes for that long).
    std::string drain(int timeoutMs = 200)
    {
        for (;;) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            if (!fill(deadline))
                break;
        }
        std::string out;
        out.swap(buffer_);
        return out;
    }
    // Shrinks the receive buffer (before the server sends much): a client
    // that stops reading fills up sooner.
    void setReceiveBuffer(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }
    int fd() const { return fd_; }
    // Bytes sent that the server's system has not acknowledged yet.
    int unacknowledged() const
    {
        int bytes = 0;
        return ::ioctl(fd_, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
    }

    // Everything until the server closes the connection (or `timeoutMs` passes).
    std::string rest(int timeoutMs = 10'000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (fill(deadline)) {
        }
        std::string out;
        out.swap(buffer_);
        return out;
    }
    // True when the server has closed the connection within `timeoutMs`.
    bool closedByServer(int timeoutMs = 10'000)
    {
        rest(timeoutMs);
        return closed_;
    }

private:
    // Reads what comes before the deadline; false once the server has closed
    // or the deadline has passed.
    bool fill(std::chrono::steady_clock::time_point deadline)
    {
        if (closed_ || fd_ < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, std::size_t(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

}  // namespace quorvel::testing
