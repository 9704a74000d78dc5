#pragma once
// The SMTP session of a mail connection: the greeting, a reduced set of
// commands, a recipient test against the station's address, and on DATA the
// mail storage. Commands are whole lines (a command split over several TCP
// segments is one command); every command gets one reply.
//
// The two SMTP ports run the same dialogue except that the second answers NOOP
// and X-AUTO-RCPT as unknown commands and logs "250 Recipient OK" besides.

#include "platform/net/Socket.h"
#include "servers/MailStore.h"
#include "servers/SessionContext.h"

#include <string>
#include <string_view>

namespace quorvel::servers {

enum class SmtpPort { First, Second };

// The longest command line taken (its line end not counted); a longer one is
// answered as an unknown command.
inline constexpr std::size_t kMaxCommandLine = 1000;

// Codes of `smtpCommandTable`; kNoCommand when no row matches.
namespace smtpCode {
inline constexpr int kHelo = 0, kEhlo = 1, kMailFrom = 5, kRcptTo = 6, kData = 7, kRset = 8, kNoop = 12,
                     kQuit = 13, kNoCommand = 19, kXAutoRcpt = 20;
}

struct SmtpCommand {
    int code = smtpCode::kNoCommand;
    std::string word;      // the table's word, empty when no row matched
    std::string argument;  // the first word after it, empty when none
    std::string lowered;   // the line in lower case, '<' and '>' as blanks
};

// Parses one command line (without its line end): the first row of the table
// that the lower-cased line begins with, and the first run of non-blank
// characters after the row's word and any blanks.
SmtpCommand ParseSmtpCommand(std::string_view line);

// Serves one accepted connection until it ends; the session owns and closes
// the socket. Runs on its own thread.
void SmtpSessionThread(SmtpPort port, platform::net::Socket socket, const SessionContext& context,
                       MailStore& store);

}  // namespace quorvel::servers
