// The chat session puts each complete line that its user types on the air at
// once, outside the queue, in the current mode, prefixed with the user's name;
// the ADMIN session puts every byte on the air as it arrives, always as
// five-bit code. Both forward to their user everything that goes on the air
// (the echo ring) and share the name login.

#include "servers/ChatSessions.h"

#include "servers/ChatClient.h"
#include "servers/ChatText.h"

#include <algorithm>
#include <optional>

namespace quorvel::servers {

namespace {

using platform::Nanos;
using platform::kNanosPerSecond;
using SteadyClock = std::chrono::steady_clock;

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr std::size_t kLoginReadBytes = 256;
constexpr std::size_t kChatReadBytes = 512;
constexpr std::size_t kAdminReadBytes = 256;
constexpr std::size_t kNameLimit = 255;          // also the longest password
constexpr std::size_t kPendingLineLimit = 65534; // a pending line this long goes out as it is
constexpr Nanos kAdminRelease = 30 * kNanosPerSecond;
// What a wrong ADMIN answer, or a refused ADMIN connection or answer of a
// guesser, costs its client before the connection closes (unless it has
// closed its side: then it waits for nothing).
constexpr std::chrono::seconds kRefusalPause{1};
// How long after a forward that found text a session looks at the ring again:
// real time, since it paces the machine's work and not the station's.
constexpr std::chrono::milliseconds kForwardPause{25};
constexpr const char* kBeginSession = "\n\r------------- Begin Session ---------------------\n\r\n\r";

bool isLineEnd(char c)
{
    return c == CR || c == LF;
}

// Received bytes as the sessions take them: up to a NUL among them.
std::string_view upToNul(std::string_view bytes)
{
    return bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
}

// What the user typed and the session has not used yet, with the rule that
// one CR or LF right after a line end of one character is the other half of
// that line end and is swallowed.
struct TypedText {
    std::string text;
    bool swallow = false;

    void append(std::string_view bytes)
    {
        if (swallow && !bytes.empty()) {
            swallow = false;
            if (isLineEnd(bytes.front()))
                bytes.remove_prefix(1);
        }
        text.append(bytes);
    }
};

// One answer of the login dialogue.
struct LoginLine {
    enum class Outcome { Line, Failed, Stopped } outcome = Outcome::Failed;
    std::string line;
    bool tooLong = false;
};

// Everything one session does; the chat and ADMIN sessions add their own
// dialogue and loop. Its client is the one that sees its characters go on the
// air.
class Session : public AirClient {
public:
    Session(ChatConnection connection, const SessionContext& context, const char* thread, const char* endText,
            LineLog log)
        : context_(context),
          host_(context.host),
          log_(log),
          client_(std::move(connection), context, thread, log),
          reader_(host_.echoRing().reader(client_.nudgeFunction())),
          endText_(endText)
    {
    }

protected:
    // Start of every session: the wrap column, the read index, the activity
    // time, the login's time limit.
    void begin()
    {
        context_.chat.wrapColumn.store(host_.autoLine72() - 5);
        skipRing();
        lastActivity_ = context_.clock.monotonicNs();
        loginEnds_ = SteadyClock::now() + 2 * context_.receiveTimeout;
    }

    // Gathers one answer up to its line end: the text ends before the earlier
    // of the last CR and the last LF that have come; what follows the last
    // one stays typed. An answer longer than the name limit is marked. An
    // answer must come whole within the receive time-out from its first
    // byte (a client that trickles it is no slower to give up than a silent
    // one), and the whole login within twice that from the connection.
    LoginLine readLoginLine()
    {
        LoginLine result;
        std::string received;
        for (;;) {
            std::string& text = typed_.text;
            const auto cr = text.rfind(CR);
            const auto lf = text.rfind(LF);
            if (cr != std::string::npos || lf != std::string::npos) {
                const auto earlier = std::min(cr, lf);
                const auto later = cr == std::string::npos ? lf : lf == std::string::npos ? cr : std::max(cr, lf);
                result.line = text.substr(0, earlier);
                result.tooLong = result.tooLong || result.line.size() > kNameLimit;
                text.erase(0, later + 1);
                typed_.swallow = earlier == later;
                // What followed the line end, come with it, begins the next
                // answer.
                if (text.empty())
                    answerBegan_.reset();
                else
                    answerBegan_ = SteadyClock::now();
                result.outcome = LoginLine::Outcome::Line;
                return result;
            }
            if (text.size() > kNameLimit) {
                result.tooLong = true;
                text.clear();
            }
            const auto deadline =
                std::min(answerBegan_.value_or(SteadyClock::now()) + context_.receiveTimeout, loginEnds_);
            ChatClient::Got got;
            do {
                got = client_.wait(true, kLoginReadBytes, received, platform::kForever, deadline);
            } while (got == ChatClient::Got::Nudged);
            if (got == ChatClient::Got::Stopped) {
                result.outcome = LoginLine::Outcome::Stopped;
                return result;
            }
            if (got != ChatClient::Got::Data)
                return result;  // nothing within the receive time-out, or the connection ended
            typed_.append(upToNul(received));
            if (!typed_.text.empty() && !answerBegan_)
                answerBegan_ = SteadyClock::now();
        }
    }

    // The name dialogue; false when the login failed.
    bool readName()
    {
        for (;;) {
            const LoginLine answer = readLoginLine();
            if (answer.outcome != LoginLine::Outcome::Line)
                return false;
            if (answer.tooLong || answer.line.size() < 2 || !IsPrintableName(answer.line)) {
                client_.send("Re-Enter User Name:  ");
                continue;
            }
            name_ = answer.line;
            client_.setName(name_);
            return true;
        }
    }

    // The start of a session up to its accepted name; false (logged, the
    // connection closed) when the login failed.
    bool login(const char* greeting)
    {
        begin();
        client_.send(std::string(greeting) + "Enter User Name:  ");
        if (readName())
            return true;
        failLogin();
        return false;
    }

    void failLogin()
    {
        client_.close();
        logOverdueNotices(context_);
        log("Login Failure -- Ending connection");
    }

    void addRow()
    {
        ChatUserRow row{name_, FormatLoginTime(context_.clock.wallSeconds()), std::to_string(client_.handle()),
                        client_.peerAddress()};
        rowId_ = host_.chatUsers().add(std::move(row), client_.killFunction());
    }

    void end()
    {
        client_.close();
        logOverdueNotices(context_);
        log(endText_ + std::to_string(client_.handle()) + "] " + name_ + " ");
        host_.chatUsers().remove(rowId_);
    }

    // Logs a line that the client caused, under the session's budget.
    void log(const std::string& text) const { log_(context_, text); }

    // Everything that went on the air since the last forward, to the client,
    // in one send. After a forward that found text the session looks again
    // by itself a moment later (the ring wakes it meanwhile only when it falls
    // far behind), so that a line on the air reaches it in a few sends and
    // hundreds of sessions do not wake for every character of it.
    void forward()
    {
        const std::string text = reader_.take();
        client_.send(text);
        if (text.empty())
            nextForward_.reset();
        else
            nextForward_ = SteadyClock::now() + kForwardPause;
    }
    // Moves the read index to the write index: nothing written so far is
    // forwarded.
    void skipRing()
    {
        reader_.skip();
        nextForward_.reset();
    }
    // Waits on the client as ChatClient::wait does, and until the next
    // forward is due.
    ChatClient::Got wait(bool read, std::size_t maxBytes, std::string& received, Nanos deadline)
    {
        return client_.wait(read, maxBytes, received, deadline, nextForward_);
    }

    // The chat macro of `c`: its text goes to the client; returns what the
    // client gets in place of `c`.
    int chatMacro(char c) override
    {
        std::string text;
        const int e = ExpandChatMacro(c, context_.chat.macroPending, context_.clock.wallSeconds(), text);
        client_.send(text);
        return e;
    }
    void sendByte(int c) override { client_.sendByte(c); }

    // What the session gives the station along with a text for the air.
    SessionText sessionText(SessionText::Kind kind, std::string characters)
    {
        SessionText text;
        text.kind = kind;
        text.text = std::move(characters);
        text.wrapColumn = [this] { return context_.chat.wrapColumn.load(); };
        text.client = this;
        text.stopRequested = [this] { return client_.stopRequested(); };
        return text;
    }

    Nanos idleLimit() const { return context_.chatIdleLimit.count() * kNanosPerSecond; }
    bool idleTooLong() const { return context_.clock.monotonicNs() - lastActivity_ > idleLimit(); }
    Nanos idleDeadline() const { return lastActivity_ + idleLimit() + 1; }

    const SessionContext& context_;
    SessionHost& host_;
    LineLog log_;
    ChatClient client_;
    EchoRing::Reader reader_;
    std::optional<SteadyClock::time_point> nextForward_;
    std::string endText_;
    std::string name_;
    Nanos lastActivity_ = 0;
    TypedText typed_;
    // When the login must be over, and when the answer under way began.
    SteadyClock::time_point loginEnds_;
    std::optional<SteadyClock::time_point> answerBegan_;
    std::uint64_t rowId_ = 0;
};

class ChatSession : public Session {
public:
    ChatSession(ChatConnection connection, const SessionContext& context)
        : Session(std::move(connection), context, "ChatSessionThread", "Ending connection for [", logConnectionLine)
    {
    }

    void run()
    {
        if (!login("Telnet Chat Server Service Ready\r\n"))
            return;
        // The welcome's four texts leave in one send.
        client_.send("\n\r\n\rWelcome \"" + name_ + "\" to this chat session, please remember " +
                     "\n\rto finish your entry with a carriage return following" +
                     "\n\ryour last entry to send it off." + kBeginSession);
        addRow();
        chat();
        end();
    }

private:
    // Forwards the ring and reads the user's text until the connection ends;
    // each complete line goes on the air.
    void chat()
    {
        bool lastReadBroughtData = false;
        std::string received;
        for (;;) {
            if (client_.ended())
                return;
            forward();
            // A session that cannot read while a send holds txBusy does not
            // count that time against its idle limit when it last got data.
            if (lastReadBroughtData && host_.txBusy())
                lastActivity_ = context_.clock.monotonicNs();
            if (idleTooLong())
                return;
            if (const auto line = takeLine()) {
                if (!transmit(*line))
                    return;
                continue;
            }
            const bool read = !host_.txBusy();
            switch (wait(read, kChatReadBytes, received, idleDeadline())) {
            case ChatClient::Got::Data:
                lastActivity_ = context_.clock.monotonicNs();
                lastReadBroughtData = true;
                typed_.append(upToNul(received));
                break;
            case ChatClient::Got::Nudged:
            case ChatClient::Got::Deadline:
                lastReadBroughtData = lastReadBroughtData && !read;
                break;
            case ChatClient::Got::Closed:
            case ChatClient::Got::Stopped:
                return;
            }
        }
    }

    // The next line to transmit: everything through the last CR or LF typed
    // (several lines that came together go out as one), or a pending line
    // that has reached its limit. A line of line ends alone is dropped.
    std::optional<std::string> takeLine()
    {
        std::string& text = typed_.text;
        for (;;) {
            const auto last = text.find_last_of("\r\n");
            std::size_t cut;
            if (last != std::string::npos)
                cut = last + 1;
            else if (text.size() >= kPendingLineLimit)
                cut = kPendingLineLimit;
            else
                return std::nullopt;
            std::string line = text.substr(0, cut);
            text.erase(0, cut);
            if (line.find_first_not_of("\r\n") != std::string::npos)
                return line;
        }
    }

    // Takes txBusy, sleeping while another send holds it (what that send
    // puts on the air is forwarded meanwhile, and what it put there last once
    // it is taken: the user sees the whole of it before the line); false when
    // the session must end first.
    bool takeTxBusy()
    {
        std::string ignored;
        while (!host_.tryTakeTxBusy()) {
            forward();
            switch (wait(false, 0, ignored, platform::kForever)) {
            case ChatClient::Got::Closed:
            case ChatClient::Got::Stopped:
                return false;
            case ChatClient::Got::Data:
            case ChatClient::Got::Nudged:
            case ChatClient::Got::Deadline:
                break;
            }
        }
        forward();
        return true;
    }

    // One line on the air, holding txBusy; false when the session must end.
    bool transmit(const std::string& line)
    {
        if (!takeTxBusy())
            return false;
        SessionText text = sessionText(SessionText::Kind::ChatLine, "\n\r" + name_ + "::  " + line);
        // Neither the session's own line nor what others sent meanwhile comes back.
        text.bodyEnded = [this] { skipRing(); };
        const bool whole = host_.transmit(text);
        host_.releaseTxBusy();
        return whole && !client_.stopRequested();
    }
};

class AdminSession : public Session {
public:
    AdminSession(ChatConnection connection, const SessionContext& context)
        : Session(std::move(connection), context, "AdminSessionThread", "Ending ADMIN connection for [",
                  logAdminLine)
    {
    }

    void run()
    {
        const std::string& address = client_.peerAddress();
        if (context_.adminGuesses.lockedOut(address)) {
            refuseLockedOut();
            return;
        }
        // Read at every connection, so that a password set, changed or
        // removed while the station runs counts from the next login on.
        std::string problem;
        const AdminPassword password = AdminPassword::load(context_.adminHashPath, &problem);
        if (password.state() == AdminPassword::State::Invalid) {
            refuse(context_.adminHashPath + " " + problem);
            return;
        }
        if (!password.isSet() && !isLoopbackAddress(address)) {
            refuse("no ADMIN password set");
            return;
        }
        if (!login("ADMIN Chat Server Service Ready\r\n"))
            return;
        if (password.isSet() && !checkPassword(password))
            return;
        client_.send("\n\r\n\rWelcome \"" + name_ + "\" to this ADMIN chat session, please remember " +
                     "\n\rthat each character is immediately echoed th the output port." + kBeginSession);
        addRow();
        chat();
        end();
    }

private:
    void refuse(const std::string& why)
    {
        logOverdueNotices(context_);
        log(refusalLine(why));
        client_.close();
    }
    std::string refusalLine(const std::string& why) const
    {
        return "MTServerThread4 : ADMIN connection from [" + client_.peerAddress() + "] refused, " + why;
    }

    // A connection or answer from an address that is locked out, and one
    // that finds no place or descriptor to wait for its check, cost their
    // client a second, as a wrong answer does: a guesser refused at once
    // would be back at once, and its connections alone would keep the
    // station busy.
    void refuseLockedOut()
    {
        client_.pause(kRefusalPause);
        refuse("too many wrong passwords");
    }
    void refuseWaiting()
    {
        client_.pause(kRefusalPause);
        client_.send("Too many logins waiting, try again later\r\n");
        client_.close();
        logOverdueNotices(context_);
        if (context_.adminGuesses.logBusyRefusal(client_.peerAddress()))
            log(refusalLine("too many logins waiting"));
    }

    // Asks for the password and judges it; false (logged, the connection
    // closed) when the login ends here. A wrong one costs a second besides
    // the address's lock-out.
    bool checkPassword(const AdminPassword& password)
    {
        client_.send("Enter Password:  ");
        const LoginLine answer = readLoginLine();
        if (answer.outcome != LoginLine::Outcome::Line) {
            failLogin();
            return false;
        }
        const std::string& address = client_.peerAddress();
        // The wait for the check holds a descriptor more.
        if (!context_.room.takeWaiting()) {
            refuseWaiting();
            return false;
        }
        using Judgement = AdminGuessLimit::Judgement;
        const auto judgement = context_.adminGuesses.judge(
            address, [&] { return !answer.tooLong && password.verify(answer.line); }, context_.wake(),
            [&](const Judgement& j) {
                if (j.verdict == Judgement::Verdict::Wrong)
                    log("AdminSessionThread : Wrong password from [" + address + "], next attempt in " +
                        std::to_string(j.lockSeconds) + " s");
            },
            {client_.handle(), !typed_.text.empty()});
        context_.room.giveBackWaiting();
        using Verdict = Judgement::Verdict;
        switch (judgement.verdict) {
        case Verdict::Right:
            return true;
        case Verdict::Stopped:
            failLogin();
            return false;
        case Verdict::LockedOut:
            refuseLockedOut();
            return false;
        case Verdict::Busy:
            refuseWaiting();
            return false;
        case Verdict::Left:
            client_.close();
            logOverdueNotices(context_);
            log("AdminSessionThread : Answer from [" + address + "] not checked, the client left");
            return false;
        case Verdict::Wrong:
            break;
        }
        client_.pause(kRefusalPause);
        failLogin();
        return false;
    }

    void chat()
    {
        std::string received;
        for (;;) {
            if (client_.ended())
                return;
            forward();
            if (idleTooLong())
                return;
            if (context_.clock.monotonicNs() - lastActivity_ > kAdminRelease)
                host_.releaseIdleTransmitter();
            if (client_.stopRequested())
                return;
            if (!typed_.text.empty()) {
                std::string bytes;
                bytes.swap(typed_.text);
                transmit(bytes);
                continue;
            }
            // Wake for the release only while its time lies ahead; after
            // it, the send state and the ring wake the session.
            Nanos deadline = idleDeadline();
            const Nanos release = lastActivity_ + kAdminRelease + 1;
            if (release > context_.clock.monotonicNs())
                deadline = std::min(deadline, release);
            switch (wait(true, kAdminReadBytes, received, deadline)) {
            case ChatClient::Got::Data:
                lastActivity_ = context_.clock.monotonicNs();
                typed_.append(received);
                break;
            case ChatClient::Got::Nudged:
            case ChatClient::Got::Deadline:
                break;
            case ChatClient::Got::Closed:
            case ChatClient::Got::Stopped:
                return;
            }
        }
    }

    // Every received byte on the air at once, as five-bit code in every mode,
    // without txBusy; the text window shows it in upper case.
    void transmit(const std::string& bytes)
    {
        SessionText text = sessionText(SessionText::Kind::AdminBytes, bytes);
        text.line = &line_;
        host_.transmit(text);
    }

    AirLine line_;  // the whole session's; only an inserted CR LF resets its column
};

}  // namespace

void ChatSessionThread(ChatConnection connection, const SessionContext& context)
{
    ChatSession(std::move(connection), context).run();
}

void AdminSessionThread(ChatConnection connection, const SessionContext& context)
{
    AdminSession(std::move(connection), context).run();
}

}  // namespace quorvel::servers
