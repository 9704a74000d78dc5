#pragma once
// What every session thread of the servers (mail, chat, ADMIN) is given: the
// station it serves, the clock, the descriptors that end its waits, and its
// receive time-out. Shared by all sessions of one server set, read-only but
// for what locks or is atomic itself (the chat flags, the ADMIN guess table).

#include "platform/Clock.h"
#include "servers/AdminGuessLimit.h"
#include "servers/AdminPassword.h"
#include "servers/DescriptorRoom.h"
#include "servers/LogBudget.h"
#include "servers/SmtpStress.h"
#include "station/SessionHost.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace quorvel::servers {

// How long a session waits for its client before it gives up.
inline constexpr std::chrono::milliseconds kReceiveTimeout{60'000};
// How long a logged-in chat or ADMIN user may send nothing before the session ends.
inline constexpr std::chrono::seconds kChatIdleLimit{3600};

// What the chat and ADMIN sessions of one server set share: the wrap column
// that every starting session sets (`chatWrapColumn`) and the pending '^' of
// the chat macros (`chatMacroPending`), one flag for all chat sessions.
struct ChatShared {
    mutable std::atomic<int> wrapColumn{0};
    mutable std::atomic<bool> macroPending{false};
};

struct SessionContext {
    SessionHost& host;
    platform::Clock& clock;
    // Readable once the session must end: the station's close request and the
    // servers' own stop. Every wait of a session watches them.
    std::vector<int> wakeFds;
    std::chrono::milliseconds receiveTimeout = kReceiveTimeout;
    // The ADMIN password's hash file, read at every ADMIN connection; none:
    // loopback peers only.
    std::string adminHashPath = kAdminHashFile;
    ChatShared chat;
    std::chrono::seconds chatIdleLimit = kChatIdleLimit;
    // An SMTP session's receive time-out while the SMTP sessions are under stress.
    std::chrono::milliseconds smtpStressTimeout = SmtpStress::kReceiveTimeout;
    // Wrong ADMIN passwords by address.
    mutable AdminGuessLimit adminGuesses{clock};
    // The lines that clients cause, in three budgets of lines a minute over all
    // sessions: SMTP clients' text (commands, recipients); the connections of
    // the mail and chat ports (connect, refusal and end lines, the SMTP
    // session's logged replies, chat logins that fail); and everything of the
    // ADMIN port, apart, so that a flood of mail cannot hide an attack on it.
    mutable LogBudget clientText{clock, 3000, "SMTP : ", " lines of client text not logged in the last minute"};
    mutable LogBudget connectionLines{clock, 3000, "Servers : ", " connection lines not logged in the last minute"};
    mutable LogBudget adminLines{clock, 600, "Servers : ", " ADMIN lines not logged in the last minute"};
    // Whether the SMTP sessions fill the station's cap; its time-out under stress.
    mutable SmtpStress smtpStress{clock, smtpStressTimeout};
    // Held while a listener takes a connection or gives up its spare
    // descriptor for a moment, and while a session makes a descriptor that it
    // keeps for its whole life: at the descriptor limit the spare a listener
    // gives up is then taken back by it, not kept by another thread.
    mutable std::mutex descriptorTakes{};
    // The descriptors that sessions may hold, and the chat and ADMIN sessions
    // counted against them.
    mutable DescriptorRoom room{clock};

    std::span<const int> wake() const { return wakeFds; }
    // An SMTP session's receive time-out now: shorter under stress.
    std::chrono::milliseconds smtpReceiveTimeout() const { return smtpStress.receiveTimeout(receiveTimeout); }
};

// How a session logs a line that its client caused.
using LineLog = void (*)(const SessionContext& context, const std::string& text);

// Logs `text` under `budget`: first the budget's notice of a past minute, if
// any, then the line when the budget takes it.
void logUnderBudget(const SessionContext& context, LogBudget& budget, const std::string& text);
// A line of a mail or chat connection (SMTP and chat listeners and sessions).
void logConnectionLine(const SessionContext& context, const std::string& text);
// A line of the ADMIN port (its listener and sessions).
void logAdminLine(const SessionContext& context, const std::string& text);
// At a session's end: every budget's notice of a minute that is over.
void logOverdueNotices(const SessionContext& context);

}  // namespace quorvel::servers
