#pragma once
// The station's four TCP listeners and their sessions: two SMTP ports that
// take mails into the queue, the chat port and the ADMIN chat port. Each
// listener accepts on a thread of its own and gives every connection a session
// thread; the server set keeps every thread it starts and ends them all on
// stop() (or the station's close request), waiting for them, so the set can be
// started and stopped any number of times in one process.
//
// start() and stop() belong to one thread (the user-interface thread in the
// station); boundPort() may be called from any thread.

#include "platform/Clock.h"
#include "platform/EventFd.h"
#include "platform/UniqueFd.h"
#include "servers/ConnectionLimit.h"
#include "servers/MailStore.h"
#include "servers/SessionContext.h"
#include "station/SessionHost.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvel::servers {

enum class Listener { Smtp1, Smtp2, Chat, Admin };

// The port settings (`SMTP_Port_Number1`, `SMTP_Port_Number2`,
// `QELTTelnetPortNumber`, `QELTAdminPortNumber`); 0 means not served, and a
// listener serves the low 16 bits of its setting.
struct ServerPorts {
    int smtp1 = 0;
    int smtp2 = 0;
    int chat = 0;
    int admin = 0;
};

struct ServerOptions {
    // Every listener whose setting is not 0 listens on a free port that the
    // system picks; boundPort() tells which (tests).
    bool anyFreePort = false;
    std::chrono::milliseconds receiveTimeout = kReceiveTimeout;
    std::chrono::seconds chatIdleLimit = kChatIdleLimit;
    // The ADMIN password's hash file, read at every ADMIN connection.
    std::string adminHashPath = kAdminHashFile;
    // The descriptor limit that the SMTP sessions are counted against; 0: the
    // process's own, read at every connection.
    int descriptorLimit = 0;
    // Tests: the station-wide cap on SMTP sessions itself, in place of the
    // one that the descriptor limit gives; 0: from the descriptor limit.
    int smtpSessionCap = 0;
    // An SMTP session's receive time-out while the SMTP sessions are under stress.
    std::chrono::milliseconds smtpStressTimeout = SmtpStress::kReceiveTimeout;
};

// Threads started on request and all awaited at the end; a thread that has
// finished is awaited at the next start already. Any thread.
class ThreadSet {
public:
    ~ThreadSet() { joinAll(); }
    // Called on a thread of the set when its body has returned; set before the
    // first start. Must not block.
    void setEndHook(std::function<void()> hook) { endHook_ = std::move(hook); }
    // Runs `body` on a new thread; false (with `error` set) when the system
    // cannot start one.
    bool start(std::function<void()> body, std::string& error);
    // Threads whose body has not returned yet.
    int running() const { return running_.load(); }
    void joinAll();

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::function<void()> endHook_;
    std::atomic<int> running_{0};
    std::mutex mutex_;
    std::list<Entry> entries_;
};

class ServerSet {
public:
    ServerSet(SessionHost& host, platform::Clock& clock, ServerOptions options = {});
    ~ServerSet();
    ServerSet(const ServerSet&) = delete;
    ServerSet& operator=(const ServerSet&) = delete;

    // Starts a listener for every port that is not 0 and logs the port it
    // listens on ("MTServerThread1 : Listening on port 25"), or why it cannot,
    // and logs the ports that are 0; a chat or ADMIN port of 0 also disables
    // the chat-user list and adds its "CHAT DISABLED" or "ADMIN DISABLED" row.
    // Empties the data folder's ".incoming" first. Once per start-up.
    void start(const ServerPorts& ports);
    // Ends every listener and session and waits for them.
    void stop();
    // Asks every listener and session to end, without waiting for them.
    void requestStop() { stop_.signal(); }
    // True when no listener or session runs.
    bool ended() const { return listeners_.running() == 0 && sessions_.running() == 0; }
    // Called on the ending thread whenever a listener or session ends (a
    // waiter for ended() wakes with it); set before start(). Must not block.
    void setEndHook(std::function<void()> hook);

    // The port a listener listens on; 0 when it does not.
    int boundPort(Listener listener) const { return boundPorts_[std::size_t(listener)].load(); }
    // The mail store that every SMTP session of the set uses.
    const MailStore& mailStore() const { return mailStore_; }

private:
    void startListener(Listener listener, int setting);
    void accept(Listener listener, const platform::net::Socket& socket);
    // Takes the connection at the head of `socket`'s queue. When the
    // descriptors have run out, gives up `spare` to take that connection and
    // let it go (an SMTP client hears 421 first: `turnedAway`), then takes
    // the spare back; the result is still the failed accept's.
    platform::net::WaitResult take(Listener listener, const platform::net::Socket& socket, platform::UniqueFd& spare,
                                   platform::net::Socket& client, int& error, bool& turnedAway);
    // Whether an SMTP connection from `address` may have a session; if not,
    // it has been answered 421 (and the refusal logged, once a minute).
    bool admitSmtp(Listener listener, const platform::net::Socket& client, const std::string& address);
    // Ends the count of an SMTP session that admitSmtp() admitted.
    void releaseSmtp(const std::string& address);
    // Whether a chat or ADMIN connection from `address` may have a session;
    // if not, it has been told so and the refusal logged, once a minute.
    bool admitChat(Listener listener, const platform::net::Socket& client, const std::string& address);
    // SMTP sessions that may run at once for the descriptor limit.
    int smtpSessionLimit() const;
    void startSession(Listener listener, platform::net::Socket socket, std::string address);

    platform::EventFd stop_;
    SessionContext context_;
    ServerOptions options_;
    MailStore mailStore_;
    std::array<std::atomic<int>, 4> boundPorts_{};
    ConnectionLimit smtpSessions_;
    // Held while the SMTP sessions are counted and the stress follows the
    // count, so that the stress sees the counts in their order.
    std::mutex smtpCounting_;
    int smtpCap_ = 0;  // the cap of the last admission, for the stress at a release
    ThreadSet sessions_;
    ThreadSet listeners_;
};

}  // namespace quorvel::servers
