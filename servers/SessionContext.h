#pragma once
// What every session thread of the servers (mail, chat, ADMIN) is given: the
// station it serves, the clock, the descriptors that end its waits, and its
// receive time-out. Shared by all sessions of one server set, read-only but
// for what locks or is atomic itself (the chat flags, the ADMIN guess table).

#include "platform/Clock.h"
#include "servers/AdminGuessLimit.h"
#include "servers/AdminPassword.h"
#include "servers/ClientTextBudget.h"
#include "servers/DescriptorRoom.h"
#include "station/SessionHost.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <span>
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
    // Wrong ADMIN passwords by address.
    mutable AdminGuessLimit adminGuesses{clock};
    // The lines of SMTP clients' text that the log takes a minute, over all sessions.
    mutable ClientTextBudget clientText{clock};
    // Held while a listener takes a connection or gives up its spare
    // descriptor for a moment, and while a session makes a descriptor that it
    // keeps for its whole life: at the descriptor limit the spare a listener
    // gives up is then taken back by it, not kept by another thread.
    mutable std::mutex descriptorTakes{};
    // The descriptors that sessions may hold, and the chat and ADMIN sessions
    // counted against them.
    mutable DescriptorRoom room{clock};

    std::span<const int> wake() const { return wakeFds; }

    // The lines that clients cause in the log, each kind through its own
    // door: the listeners' and the chat and mail sessions' connection lines,
    // and the ADMIN port's lines (kept apart, so that a flood on one port
    // cannot hide what happens on the other).
    void logConnectionLine(const std::string& line) const { host.AddLog(line); }
    void logAdminLine(const std::string& line) const { host.AddLog(line); }
};

}  // namespace quorvel::servers
