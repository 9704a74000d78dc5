#include "servers/SmtpSession.h"

#include "servers/SmtpChannel.h"

#include <array>
#include <chrono>
#include <optional>

namespace quorvel::servers {

namespace {

struct CommandRow {
    std::string_view word;
    int code;
};

// `smtpCommandTable`, compared in this order.
constexpr std::array<CommandRow, 20> kCommandTable = {{
    {"helo", 0},        {"ehlo", 1},  {"verb", 2},  {"onex", 3},  {"mult", 4},
    {"mail from:", 5},  {"rcpt to:", 6}, {"data", 7}, {"rset", 8},  {"vrfy", 9},
    {"expn", 10},       {"help", 11}, {"noop", 12}, {"quit", 13}, {"tick", 14},
    {"turn", 15},       {"send", 16}, {"saml", 17}, {"soml", 18}, {"x-auto-rcpt:", 20},
}};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string upperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// A connection logs at most this many lines that only repeat what its client
// sent (HELO and EHLO, MAIL FROM, RCPT TO, X-AUTO-RCPT, RSET, unknown
// commands), each with at most this many characters of the client's text, so
// one client cannot fill the disk that the data folder shares with the log;
// all connections together log at most the context's client-text budget a
// minute. The session's other lines (its replies, its end) are connection
// lines, under a budget of their own, but for the reply to a stored mail.
constexpr int kClientLinesLogged = 200;
constexpr std::size_t kClientTextLogged = 200;
// Commands other than DATA and QUIT that a session answers between two mails
// (fewer under stress); the next one ends it, as too many errors do, so a
// session that never stores a mail cannot hold its place.
constexpr int kCommandsPerMail = 100;

// The client's text for the log: control characters as '?', and cut with
// "..." when it is longer than kClientTextLogged.
std::string clientTextForLog(std::string_view text)
{
    if (text.size() <= kClientTextLogged)
        return PrintableForLog(text);
    return PrintableForLog(text.substr(0, kClientTextLogged)) + "...";
}

// Without the CR LF that every reply ends with.
std::string withoutLineEnd(std::string_view reply)
{
    return std::string(reply.substr(0, LineLengthNoCrLf(reply)));
}

class SmtpSession {
public:
    SmtpSession(SmtpPort port, platform::net::Socket socket, const SessionContext& context, MailStore& store)
        : port_(port), channel_(std::move(socket), context), context_(context), host_(context.host), store_(store)
    {
    }

    void run()
    {
        channel_.send("220 " + host_.smtpServerName() + " Simple Mail Transfer Service Ready\r\n");
        while (serveOneReceive()) {
        }
        channel_.close();
        spool_.remove();
        logOverdueNotices(context_);
        logConnectionLine(context_, "Ending connection");
    }

private:
    // Receives once and answers every whole line that has come; false when
    // the connection ends.
    bool serveOneReceive()
    {
        // A command line must be whole within the time-out from its first
        // byte: a client that trickles it cannot hold the session.
        const SmtpChannel::Got got = channel_.receive(lineStart_ ? *lineStart_ : std::chrono::steady_clock::now());
        lastReceive_ = std::chrono::steady_clock::now();
        switch (got) {
        case SmtpChannel::Got::Data:
            break;
        case SmtpChannel::Got::Stopped:
        case SmtpChannel::Got::Failed:
            return false;
        case SmtpChannel::Got::Closed:
        case SmtpChannel::Got::TimedOut:
            // A last line without a line end still counts when the peer closes.
            if (got == SmtpChannel::Got::Closed && !channel_.input().empty() && !discarding_) {
                const std::string last = std::move(channel_.input());
                channel_.input().clear();
                if (!answerLine(last) || !continue_)
                    return false;
            }
            logConnectionLine(context_, "Socket Closed while Waiting for first Helo (or timeout)");
            return false;
        }
        lineEnded_ = false;
        if (!answerWholeLines())
            return false;
        if (channel_.input().empty() && !discarding_)
            lineStart_.reset();
        else if (lineEnded_ || !lineStart_)
            lineStart_ = lastReceive_;
        if (errorCount_ > 5 || tooManyCommands()) {
            reply("500 Too many command syntax errors, I quit!\r\n");
            return false;
        }
        return continue_;
    }

    // Answers the whole lines of the input in order; false when the station
    // closes in the middle of a mail. The input is shortened once, after its
    // last whole line (or before a mail is read from it), not once a line: a
    // client that pipelines thousands of commands costs time in proportion.
    bool answerWholeLines()
    {
        std::string& input = channel_.input();
        used_ = 0;
        for (;;) {
            if (channel_.stalled()) {
                // Nobody reads the answers: the rest goes unanswered.
                input.clear();
                used_ = 0;
                return true;
            }
            const std::size_t lf = input.find('\n', used_);
            if (discarding_) {
                // The rest of a line that was too long.
                if (lf == std::string::npos) {
                    input.clear();
                    used_ = 0;
                    return true;
                }
                used_ = lf + 1;
                discarding_ = false;
                lineEnded_ = true;
                continue;
            }
            if (lf == std::string::npos) {
                input.erase(0, used_);
                used_ = 0;
                if (input.size() > kMaxCommandLine + 1) {
                    tooLong();
                    input.clear();
                    discarding_ = true;
                }
                return true;
            }
            std::string line = input.substr(used_, lf - used_);
            used_ = lf + 1;
            lineEnded_ = true;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > kMaxCommandLine) {
                tooLong();
                continue;
            }
            if (!answerLine(line))
                return false;
            if (tooManyCommands()) {
                // The session ends after this line: the rest goes unanswered.
                input.clear();
                used_ = 0;
                return true;
            }
        }
    }

    // Answers one command line; false when the station closes in the middle of
    // a mail.
    bool answerLine(const std::string& line)
    {
        const SmtpCommand command = ParseSmtpCommand(line);
        const bool first = port_ == SmtpPort::First;
        if (command.code != smtpCode::kData && command.code != smtpCode::kQuit)
            ++commands_;
        switch (command.code) {
        case smtpCode::kHelo:
        case smtpCode::kEhlo:
            logClientLine("SMTP E-Mail Received from [" + clientTextForLog(command.lowered) + "]");
            channel_.send("250 " + host_.smtpServerName() + "\r\n");
            break;
        case smtpCode::kMailFrom:
            channel_.send("250 Ready to Receive\r\n");
            logClientLine(clientTextForLog(command.lowered));
            break;
        case smtpCode::kRcptTo:
            recipient(command.argument);
            break;
        case smtpCode::kData:
            return data();
        case smtpCode::kRset:
            channel_.send("250 Reset\r\n");
            accepted_ = false;
            logClientLine("250 Reset " + clientTextForLog(line));
            break;
        case smtpCode::kNoop:
            if (!first) {
                notImplemented(command.word);
            } else {
                channel_.send("250\r\n");
            }
            break;
        case smtpCode::kQuit:
            // 221, the closing code that clients check: a client library that
            // raises on any other would report a stored mail as failed.
            reply("221 goodby, have a nice day\r\n");
            continue_ = false;
            break;
        case smtpCode::kXAutoRcpt:
            if (!first) {
                notImplemented(command.word);
            } else {
                logClientLine("X-AUTO-RCPT:<" + clientTextForLog(command.argument) + ">");
                channel_.send("250 X-AUTO-RCPT OK\r\n");
            }
            break;
        default:
            notImplemented(command.word);
            break;
        }
        return true;
    }

    // The recipient test: the station's address within the recipient, whatever
    // its case. A rejection counts as an error; the session goes on.
    void recipient(const std::string& argument)
    {
        const std::string address = host_.recipientAddress();
        const std::string shown = clientTextForLog(argument);
        // An empty address would be contained in every recipient.
        if (!address.empty() && upperCase(argument).find(address) != std::string::npos) {
            logClientLine("RCPT TO:<" + shown + ">");
            if (port_ == SmtpPort::Second)
                logClientLine("250 Recipient OK");
            channel_.send("250 Recipient OK\r\n");
            accepted_ = true;
        } else {
            logClientLine("RCPT TO:<" + shown + "> has been rejected");
            channel_.send("550 No such user here\r\n");
            ++errorCount_;
        }
    }

    bool data()
    {
        if (!accepted_) {
            reply("452  Requested action not taken: improper protocol sequence, no CMDRCPT\r\n");
            continue_ = false;
            return true;
        }
        reply("354 Send Data\r\n");
        // The mail follows the DATA line in the input.
        channel_.input().erase(0, used_);
        used_ = 0;
        const MailStore::Outcome outcome = store_.StoreDataMessage(channel_, spool_);
        // What follows the mail in the input came with its end.
        lastReceive_ = std::chrono::steady_clock::now();
        commands_ = 0;
        const std::string quoted = "\"" + outcome.name + "\"";
        switch (outcome.result) {
        case storeResult::kStopped:
            return false;
        case storeResult::kLineTooLong:
            reply("250 message " + quoted + " not sent because of line length greater than " +
                      std::to_string(outcome.lineLimit) + "\r\n");
            break;
        case storeResult::kRefused:
            reply("250 message " + quoted + " not sent because of bad word violation\r\n");
            break;
        case storeResult::kTooLarge:
            reply("552 Requested mail action aborted: exceeded storage allocation\r\n");
            break;
        case storeResult::kNotStored:
            reply("452  Requested action not taken: insufficient system storage\r\n");
            continue_ = false;
            break;
        case storeResult::kReceiveFailed:
            reply("452  Requested action not taken: improper protocol sequence, no CMDRCPT\r\n");
            continue_ = false;
            break;
        case storeResult::kPeerGone:
            reply("452  Requested action not completed: socket probably closed or timeout\r\n");
            continue_ = false;
            break;
        case storeResult::kStored: {
            // The one reply that is no connection line: a stored mail is
            // always logged.
            const std::string stored = "250 message succesfully stored as " + quoted + "\r\n";
            channel_.send(stored);
            host_.AddLog(withoutLineEnd(stored));
            break;
        }
        }
        return true;
    }

    // Whether the session has answered more commands since the last mail
    // than it may.
    bool tooManyCommands() const { return commands_ > context_.smtpStress.commands(kCommandsPerMail); }

    // A command line longer than kMaxCommandLine: an unknown command.
    void tooLong()
    {
        ++commands_;
        notImplemented("");
    }

    void notImplemented(const std::string& word)
    {
        ++errorCount_;
        const std::string text = "502 command [" + word + "] not implemented\r\n";
        channel_.send(text);
        logClientLine(withoutLineEnd(text));
    }

    // Logs a line that only repeats what the client sent, while the
    // connection has logged fewer than kClientLinesLogged of them (the first
    // one beyond logs the notice instead) and the station's budget for such
    // lines has room.
    void logClientLine(const std::string& text)
    {
        if (clientLines_ > kClientLinesLogged)
            return;
        const std::string line =
            clientLines_ < kClientLinesLogged
                ? text
                : std::string(port_ == SmtpPort::First ? "SmtpSessionThread1" : "SmtpSessionThread2") + " : " +
                      std::to_string(kClientLinesLogged) +
                      " lines of client text logged, further HELO, EHLO, MAIL FROM, RSET and unknown commands of "
                      "this connection are not logged";
        ++clientLines_;
        logUnderBudget(context_, context_.clientText, line);
    }

    // Sends a reply and logs it as a connection line.
    void reply(const std::string& text)
    {
        channel_.send(text);
        logConnectionLine(context_, withoutLineEnd(text));
    }

    const SmtpPort port_;
    SmtpChannel channel_;
    const SessionContext& context_;
    SessionHost& host_;
    MailStore& store_;
    MailSpool spool_;
    bool accepted_ = false;   // `smtpAccepted`
    bool continue_ = true;    // `smtpContinue`
    int errorCount_ = 0;      // `smtpErrorCount`
    bool discarding_ = false;  // the rest of a line that was too long is skipped
    int clientLines_ = 0;      // lines logged by logClientLine()
    std::size_t used_ = 0;     // bytes at the input's start that answerWholeLines() has taken
    int commands_ = 0;         // commands other than DATA and QUIT since the last mail
    // When the first byte of the line not yet whole arrived; none when the
    // input ends with a line end.
    std::optional<std::chrono::steady_clock::time_point> lineStart_;
    std::chrono::steady_clock::time_point lastReceive_;  // when the input's newest bytes came
    bool lineEnded_ = false;   // answerWholeLines() has found a line end in this receive
};

}  // namespace

SmtpCommand ParseSmtpCommand(std::string_view line)
{
    SmtpCommand command;
    command.lowered.assign(line);
    for (char& c : command.lowered) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '<' || c == '>')
            c = ' ';
    }
    const std::string_view text = command.lowered;
    for (const CommandRow& row : kCommandTable) {
        if (text.substr(0, row.word.size()) != row.word)
            continue;
        command.code = row.code;
        command.word = row.word;
        std::size_t start = row.word.size();
        while (start < text.size() && isBlank(text[start]))
            ++start;
        std::size_t end = start;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        command.argument = text.substr(start, end - start);
        return command;
    }
    return command;
}

void SmtpSessionThread(SmtpPort port, platform::net::Socket socket, const SessionContext& context, MailStore& store)
{
    SmtpSession session(port, std::move(socket), context, store);
    session.run();
}

}  // namespace quorvel::servers
