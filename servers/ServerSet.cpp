/*
 * Runs the station's network listeners and their sessions. start opens up to four TCP listening
 * sockets, each served by its own accept thread in listeners_. Each accepted client is admitted
 * against per-address, per-network and station limits before its SMTP, chat or admin session runs
 * on a thread of sessions_. A session's slot is released when its thread body ends or when its
 * thread cannot start. stop wakes every thread through stop_, joins the listeners before the
 * sessions, and forgets the bound ports.
 */
#include "servers/ServerSet.h"

#include "platform/Descriptors.h"
#include "platform/ThreadPriority.h"
#include "servers/ChatSessions.h"
#include "servers/SmtpSession.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace quorvel::servers {

namespace {

// The kernel's own limit: a burst of clients that overflows a shorter queue of
// finished handshakes is not refused but lost (the handshake completes with a
// SYN cookie, the client's last ACK is dropped, and the client waits for a
// greeting that never comes).
constexpr int kListenBacklog = SOMAXCONN;
// How long a listener rests when the system has no descriptor or memory for
// the next connection, instead of trying again at once.
constexpr std::chrono::milliseconds kAcceptPause{100};

// What differs between the four listeners.
struct ListenerRow {
    const char* thread;   // its name in the log
    const char* connect;  // the log text of an accepted connection, before the address
};

// rowOf indexes this table by the Listener's value, so the rows must stand in the order of those
// values.
constexpr ListenerRow kListenerRows[] = {
    {"MTServerThread1", "MTServerThread1 : SMTP E-Mail Connect from ["},
    {"MTServerThread2", "MTServerThread2 : SMTP E-Mail Connect from ["},
    {"MTServerThread3", "MTServerThread3 : Telent Chat Server Connect from ["},
    {"MTServerThread4", "MTServerThread4 : Telent ADMIN Chat Server Connect from ["},
};

const ListenerRow& rowOf(Listener listener)
{
    return kListenerRows[std::size_t(listener)];
}

bool outOfResources(int error)
{
    // These errors mean the system, not the client, is short of something. accept then logs and,
    // unless the head client was dropped, rests.
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool isSmtp(Listener listener)
{
    return listener == Listener::Smtp1 || listener == Listener::Smtp2;
}

// How the lines of a listener's connections are logged: the ADMIN port's
// under a budget of their own.
LineLog lineLogOf(Listener listener)
{
    return listener == Listener::Admin ? logAdminLine : logConnectionLine;
}

// The end of the log line of a refused connection.
const char* tooMany(ConnectionLimit::Admission admission)
{
    switch (admission) {
    case ConnectionLimit::Admission::AddressFull:
        return "from this address";
    case ConnectionLimit::Admission::NetworkFull:
        return "from this network";
    case ConnectionLimit::Admission::StationFull:
    case ConnectionLimit::Admission::Admitted:
        break;
    }
    return "at once";
}

// Sent to a client that gets no session; the connection closes after it.
constexpr std::string_view kTooManyConnections = "421 Too many connections, try again later\r\n";
constexpr std::string_view kTooManyChatConnections = "Too many connections, try again later\r\n";
// How often a listener logs that it cannot accept.
constexpr platform::Nanos kAcceptFailureLogEvery = 60 * platform::kNanosPerSecond;

}  // namespace

bool ThreadSet::start(std::function<void()> body, std::string& error)
{
    std::lock_guard lock(mutex_);
    // Finished threads are joined first, so the list never grows with sessions that have ended.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // running_ is counted before the thread exists, so the thread's own decrement can never come
    // first; a failed start takes it back.
    ++running_;
    try {
        std::thread thread([this, body = std::move(body), finished] {
            body();
            // The flag is set after the body returns; the end hook runs last, after running_ has
            // dropped.
            finished->store(true);
            --running_;
            if (endHook_)
                endHook_();
        });
        entries_.push_back({std::move(thread), std::move(finished)});
    } catch (const std::system_error& e) {
        --running_;
        error = e.what();
        return false;
    }
    return true;
}

void ThreadSet::joinAll()
{
    std::list<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        // The threads are joined outside the mutex, since a join can wait on a body that is still
        // running.
        entries.swap(entries_);
    }
    for (Entry& entry : entries)
        entry.thread.join();
}

// context_ is shared by every session. Its wake descriptors let blocking waits return on the
// host's shutdown or on stop().
ServerSet::ServerSet(SessionHost& host, platform::Clock& clock, ServerOptions options)
    : context_{host,
               clock,
               {host.shutdown().wakeFd(), stop_.fd()},
               options.receiveTimeout,
               options.adminHashPath,
               {},
               options.chatIdleLimit,
               options.smtpStressTimeout},
      options_(options),
      mailStore_(context_),
      smtpSessions_(clock)
{
}

ServerSet::~ServerSet()
{
    stop();
}

void ServerSet::start(const ServerPorts& ports)
{
    SessionHost& host = context_.host;
    // Clearing stop_ lets a set that was stopped start again.
    stop_.clear();
    // Each listener holds its socket and a spare descriptor.
    context_.room.setStart(options_.descriptorLimit, platform::openDescriptorCount() + 4 * 2);
    // ".incoming" is cleaned before any listener opens, so no session writes there while it is
    // cleaned.
    mailStore_.prepareIncoming();
    if (ports.smtp1 != 0)
        startListener(Listener::Smtp1, ports.smtp1);
    else
        host.AddLog("SMTP Port Number 1 disabled");
    if (ports.smtp2 != 0)
        startListener(Listener::Smtp2, ports.smtp2);
    else
        host.AddLog("SMTP Port Number 2 disabled");
    if (ports.chat != 0) {
        startListener(Listener::Chat, ports.chat);
    } else {
        host.AddLog("QELT Telnet Port disabled");
        // A disabled chat or admin port puts a placeholder row in the chat users list and marks
        // the list disabled.
        host.chatUsers().setEnabled(false);
        host.chatUsers().add(ChatUserRow{"CHAT DISABLED", "", "", ""});
    }
    if (ports.admin != 0) {
        startListener(Listener::Admin, ports.admin);
    } else {
        host.AddLog("Admin Telnet Port disabled");
        host.chatUsers().setEnabled(false);
        host.chatUsers().add(ChatUserRow{"ADMIN DISABLED", "", "", ""});
    }
}

void ServerSet::setEndHook(std::function<void()> hook)
{
    listeners_.setEndHook(hook);
    sessions_.setEndHook(std::move(hook));
}

void ServerSet::stop()
{
    // Listeners are joined before sessions, so no new session starts while the sessions are being
    // joined.
    stop_.signal();
    listeners_.joinAll();
    sessions_.joinAll();
    for (auto& port : boundPorts_)
        port = 0;
}

void ServerSet::startListener(Listener listener, int setting)
{
    const ListenerRow& row = rowOf(listener);
    // anyFreePort asks the kernel for a free port. Otherwise the setting's low 16 bits are used,
    // so 65561 gives 25.
    const auto port = std::uint16_t(options_.anyFreePort ? 0 : (setting & 0xFFFF));
    std::string error;
    // The socket is shared with the accept thread, which keeps it open for as long as that thread
    // runs.
    auto socket = std::make_shared<platform::net::Socket>(platform::net::Socket::listenTcp4(port, kListenBacklog, &error));
    if (!socket->valid()) {
        context_.host.AddLog(std::string(row.thread) + " : Cannot listen on port " + std::to_string(port) + " (" +
                             error + ")");
        return;
    }
    // The port is read back because with port 0 only the socket knows it.
    const int bound = socket->localPort();
    boundPorts_[std::size_t(listener)] = bound;
    context_.host.AddLog(std::string(row.thread) + " : Listening on port " + std::to_string(bound));
    if (!listeners_.start([this, listener, socket] { accept(listener, *socket); }, error))
        context_.host.AddLog(std::string(row.thread) + " : Cannot start (" + error + ")");
}

void ServerSet::accept(Listener listener, const platform::net::Socket& socket)
{
    using platform::net::WaitResult;
    // Given up when the descriptors run out, so that the client at the head
    // of the queue can be taken and let go instead of waiting there.
    platform::UniqueFd spare = platform::spareDescriptor();
    std::optional<platform::Nanos> failureLogged;
    for (;;) {
        // No time-out: the loop ends only when woken by shutdown or stop().
        const WaitResult ready = socket.waitReadable(platform::net::Millis(-1), context_.wake());
        if (ready == WaitResult::Woken)
            return;
        platform::net::Socket client;
        int error = 0;
        bool turnedAway = false;
        // take runs only when the socket is readable; otherwise the wait's own result is handled
        // below, with error still 0.
        const WaitResult result = ready == WaitResult::Ready ? take(listener, socket, spare, client, error, turnedAway)
                                                             : ready;
        if (result != WaitResult::Ready) {
            if (!outOfResources(error)) {
                // A connection that went away before it was taken is passed
                // over at once; a wait that failed rests a moment.
                if (error == 0 && platform::net::pauseUnlessWoken(kAcceptPause, context_.wake()))
                    return;
                continue;
            }
            const platform::Nanos now = context_.clock.monotonicNs();
            // The first failure is always logged, later ones at most once a minute.
            if (!failureLogged || now - *failureLogged >= kAcceptFailureLogEvery) {
                failureLogged = now;
                context_.host.AddLog(std::string(rowOf(listener).thread) + " : Cannot accept a connection (" +
                                     std::strerror(error) + ")");
            }
            // The head client was taken and dropped, so the queue moved and the next client is
            // tried at once.
            if (turnedAway)
                continue;
            if (platform::net::pauseUnlessWoken(kAcceptPause, context_.wake()))
                return;
            continue;
        }
        std::string address = client.peerAddressText();
        // A refused client has already been sent its reply by the admit call.
        if (!(isSmtp(listener) ? admitSmtp(listener, client, address) : admitChat(listener, client, address)))
            continue;
        // A connection is logged only once it is admitted.
        lineLogOf(listener)(context_, std::string(rowOf(listener).connect) + address + "]");
        startSession(listener, std::move(client), std::move(address));
    }
}

platform::net::WaitResult ServerSet::take(Listener listener, const platform::net::Socket& socket,
                                          platform::UniqueFd& spare, platform::net::Socket& client, int& error,
                                          bool& turnedAway)
{
    using platform::net::WaitResult;
    // The lock keeps listeners from freeing and retaking spare descriptors at the same time.
    std::lock_guard lock(context_.descriptorTakes);
    if (!spare.valid())
        spare = platform::spareDescriptor();  // taken by another thread last time
    const WaitResult result = socket.acceptNow(client, error);
    // Only a full descriptor table, with a spare to give up, leads to turning the head client
    // away; every other result returns at once.
    if (result == WaitResult::Ready || (error != EMFILE && error != ENFILE) || !spare.valid())
        return result;
    // Freeing the spare makes room for one descriptor. The head client is taken, sent a 421 on an
    // SMTP port, and closed; a chat client just sees the connection close.
    spare.reset();
    platform::net::Socket head;
    int headError = 0;
    turnedAway = socket.acceptNow(head, headError) == WaitResult::Ready;
    if (turnedAway && isSmtp(listener))
        head.sendNow(kTooManyConnections);
    head.close();
    spare = platform::spareDescriptor();
    // The first failure is returned, so accept still logs it.
    return result;
}

bool ServerSet::admitSmtp(Listener listener, const platform::net::Socket& client, const std::string& address)
{
    using Admission = ConnectionLimit::Admission;
    // The cap is read outside the lock. smtpCap_ keeps the last one for releaseSmtp's stress
    // update.
    const int cap = smtpSessionLimit();
    Admission admission;
    std::string stress;
    {
        std::lock_guard lock(smtpCounting_);
        smtpCap_ = cap;
        // A per-network limit is passed only while stress mode is on.
        const int perNetwork = context_.smtpStress.on() ? SmtpStress::perNetwork(cap) : 0;
        admission = smtpSessions_.admit(address, cap, perNetwork);
        stress = context_.smtpStress.update(smtpSessions_.sessions(), cap);
    }
    // Logging happens outside smtpCounting_, so other admissions and releases do not wait on the
    // log.
    if (!stress.empty())
        logConnectionLine(context_, stress);
    if (admission == Admission::Admitted)
        return true;
    client.sendNow(kTooManyConnections);
    // The reply is always sent, but the log line only when this address's refusal is due, so a
    // client that keeps coming back does not flood the log.
    if (smtpSessions_.logRefusal(address))
        logConnectionLine(context_, std::string(rowOf(listener).connect) + address + "] refused, too many sessions " +
                                        tooMany(admission));
    return false;
}

bool ServerSet::admitChat(Listener listener, const platform::net::Socket& client, const std::string& address)
{
    const auto admission = context_.room.admitChat(address, listener == Listener::Admin);
    if (admission == ConnectionLimit::Admission::Admitted)
        return true;
    client.sendNow(kTooManyChatConnections);
    if (context_.room.logChatRefusal(address))
        lineLogOf(listener)(context_, std::string(rowOf(listener).connect) + address +
                                          "] refused, too many sessions " + tooMany(admission));
    return false;
}

void ServerSet::releaseSmtp(const std::string& address)
{
    std::string stress;
    {
        std::lock_guard lock(smtpCounting_);
        smtpSessions_.release(address);
        // Stress is updated with the cap of the last admission, since the current cap is not read
        // here.
        stress = context_.smtpStress.update(smtpSessions_.sessions(), smtpCap_);
    }
    if (!stress.empty())
        logConnectionLine(context_, stress);
}

int ServerSet::smtpSessionLimit() const
{
    // A configured cap above 0 takes precedence over the room's limit.
    if (options_.smtpSessionCap > 0)
        return options_.smtpSessionCap;
    return context_.room.smtpSessionLimit();
}

void ServerSet::startSession(Listener listener, platform::net::Socket client, std::string address)
{
    // Holding the socket in a shared_ptr keeps the lambdas copyable, as std::function requires;
    // the session moves the socket out of it.
    auto socket = std::make_shared<platform::net::Socket>(std::move(client));
    std::function<void()> body;
    switch (listener) {
    case Listener::Smtp1:
    case Listener::Smtp2: {
        const SmtpPort port = listener == Listener::Smtp1 ? SmtpPort::First : SmtpPort::Second;
        body = [this, port, socket, address] {
            SmtpSessionThread(port, std::move(*socket), context_, mailStore_);
            // The slot is released only after the session returns, pairing the admission in
            // accept.
            releaseSmtp(address);
        };
        break;
    }
    case Listener::Chat:
    case Listener::Admin: {
        const bool chat = listener == Listener::Chat;
        body = [this, chat, socket, address] {
            // Chat and admin sessions run at lowered priority; SMTP sessions are left as they
            // started.
            platform::lowerCallingThreadPriority();
            ChatConnection connection{address, std::move(*socket)};
            if (chat)
                ChatSessionThread(std::move(connection), context_);
            else
                AdminSessionThread(std::move(connection), context_);
            context_.room.releaseChat(address);
        };
        break;
    }
    }
    std::string error;
    if (!sessions_.start(std::move(body), error)) {
        // The body never ran, so the socket is closed and the slot released here instead.
        socket->close();
        if (isSmtp(listener))
            releaseSmtp(address);
        else
            context_.room.releaseChat(address);
        lineLogOf(listener)(context_, std::string(rowOf(listener).thread) + " : Cannot start a session (" + error +
                                          ") -- Ending connection");
    }
}

}  // namespace quorvel::servers
