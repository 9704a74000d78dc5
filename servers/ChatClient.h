#pragma once
// One chat or ADMIN connection as its session sees it. Output never blocks:
// it goes into the client's own buffer, which is handed to the socket as it
// takes it; a client that leaves more than 64 KB unread is disconnected. The
// session sleeps in poll() on its socket, on a wake-up descriptor of its own
// (fired when the station's send state changes, when a virtual clock moves,
// by a Kill, and by the session's reader of the echo ring through
// nudgeFunction()) and on the context's wake descriptors (the close request,
// the servers' stop).
//
// The session thread owns the client; only the kill function that it hands
// to the chat-user list runs on other threads.

#include "platform/Clock.h"
#include "platform/EventFd.h"
#include "platform/WakeList.h"
#include "servers/ChatSessions.h"
#include "servers/SessionContext.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::servers {

// Unsent output past which a client is disconnected, and what the system
// holds of it beyond that.
inline constexpr std::size_t kClientOutputLimit = 64 * 1024;
inline constexpr int kClientSocketBuffer = 16 * 1024;

class ChatClient {
public:
    // `thread` names the session in its log lines ("ChatSessionThread"),
    // which go to the log through `log`.
    ChatClient(ChatConnection connection, const SessionContext& context, std::string thread, LineLog log);
    ~ChatClient();
    ChatClient(const ChatClient&) = delete;
    ChatClient& operator=(const ChatClient&) = delete;

    // The socket's number, kept after close(): the PID column and the log.
    int handle() const { return handle_; }
    const std::string& peerAddress() const { return peerAddress_; }
    // The user name, for the log line of a client that stops reading.
    void setName(std::string name) { name_ = std::move(name); }

    // Queues `text` for the client and hands the socket what it takes now.
    void send(std::string_view text);
    void sendByte(int byte);

    // How a wait ended.
    enum class Got {
        Data,     // bytes were received (into `received`)
        Nudged,   // the wake-up descriptor fired: look at the station again
        Deadline, // the deadline passed
        Closed,   // the peer closed, the connection failed or was killed, or the client stopped reading
        Stopped,  // the station closes or the servers stop
    };
    // Waits for what comes first: data (only when `read`, at most `maxBytes`),
    // a nudge, `deadline` on the context's clock, `realDeadline` (when set),
    // the end of the connection or a stop. Output waiting in the buffer is
    // handed to the socket meanwhile.
    Got wait(bool read, std::size_t maxBytes, std::string& received, platform::Nanos deadline,
             std::optional<std::chrono::steady_clock::time_point> realDeadline = std::nullopt);

    // Waits `duration`, or less when the station closes, the servers stop or
    // the client closes its side of the connection (it hears nothing more).
    void pause(std::chrono::milliseconds duration) const;

    // Fires the wake-up descriptor; any thread, while the client lives.
    std::function<void()> nudgeFunction() { return [this] { nudge_.signal(); }; }

    // True once the station closes or the servers stop.
    bool stopRequested() const;
    // True once the connection is over: killed, or the client stopped reading.
    bool ended() const;

    // What the chat-user row's Kill calls: marks the session killed, shuts
    // the socket down (never closes it) and wakes the session. Any thread,
    // any time, also after close().
    std::function<void()> killFunction() const;

    // Hands the socket what it takes of the output now, then closes it.
    void close();

private:
    struct KillState {
        std::mutex mutex;
        bool killed = false;
        bool closed = false;
        platform::net::Socket* socket = nullptr;
        platform::EventFd* nudge = nullptr;
    };

    void flush();

    const SessionContext& context_;
    std::string thread_;
    LineLog log_;
    std::string name_;
    std::string peerAddress_;
    platform::net::Socket socket_;
    int handle_;
    platform::EventFd nudge_;
    std::string output_;
    bool overflowed_ = false;
    std::shared_ptr<KillState> kill_;
    platform::WakeList::Subscription sendStateWake_;
    platform::WakeList::Subscription clockWake_;
};

}  // namespace quorvel::servers
