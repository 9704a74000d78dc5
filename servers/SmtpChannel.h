#pragma once
// One SMTP connection as its session sees it: the received bytes not yet used,
// the receive with its time-out, and the replies. The session thread owns it.

#include "platform/net/Socket.h"
#include "servers/SessionContext.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::servers {

class SmtpChannel {
public:
    SmtpChannel(platform::net::Socket socket, const SessionContext& context);

    // How a receive ended.
    enum class Got {
        Data,      // bytes were appended to input()
        Closed,    // the peer closed the connection
        TimedOut,  // no data by the deadline (the client got the 552 reply), or a reply that the
                   // client did not take within the time-out: the connection is closed
        Failed,    // the wait or the receive failed
        Stopped,   // the station closes or the servers stop
    };
    using TimePoint = std::chrono::steady_clock::time_point;
    // Waits for the client's next bytes until the receive time-out, counted
    // from `since`, has passed (TimedOut, the client got the 552 reply) and
    // appends them to input(). The time-out is the session's of the moment:
    // when the SMTP sessions come under stress during the wait, it is cut to
    // the stress's from `since`; when the stress ends, it is the normal one
    // again.
    Got receive(TimePoint since);
    // The bytes received and not yet used, oldest first.
    std::string& input() { return input_; }

    // Sends one reply; nothing once the connection is closed. The wait for
    // room in the socket is bounded by the receive time-out of the moment: a client that
    // takes nothing for that long (it sends without reading) has the
    // connection closed, and the next receive gives TimedOut.
    void send(std::string_view reply);
    // A reply was not taken within the time-out and the connection is closed.
    bool stalled() const { return stalled_; }
    void close() { socket_.close(); }
    const platform::net::Socket& socket() const { return socket_; }

private:
    platform::net::Socket socket_;
    const SessionContext& context_;
    std::string input_;
    bool stalled_ = false;
    // The context's wake-up descriptors and the stress's: the waits of a
    // session that is not under stress watch both.
    std::vector<int> wakeOrStress_;
};

}  // namespace quorvel::servers
