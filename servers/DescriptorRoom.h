#pragma once
// The descriptors that the servers' sessions may hold. The room is what the
// process's soft limit leaves past kFreeDescriptors and the descriptors open
// when the servers started (read at every connection, so a limit changed from
// outside counts). Three quarters of it belong to the SMTP sessions, 2 a
// session; one quarter to the chat and ADMIN sessions, 2 a session and one
// more while an ADMIN login waits for its password's check, of which
// kAdminOwnSessions sessions' worth are the ADMIN port's alone, so that chat
// clients cannot lock the operator out. At most kChatPerAddress chat or
// ADMIN sessions run from one address. Any thread.

#include "platform/Clock.h"
#include "servers/ConnectionLimit.h"

#include <atomic>
#include <string>

namespace quorvel::servers {

// Descriptors that sessions leave free for the rest of the station: the log,
// mail files, schedule_temp.lst, the serial port and the sound card.
inline constexpr int kFreeDescriptors = 64;
// What one SMTP session holds at most: its socket and its spool file.
inline constexpr int kDescriptorsPerSmtpSession = 2;
// What one chat or ADMIN session holds: its socket and its wake-up
// descriptor; an ADMIN login waiting for its check holds one more.
inline constexpr int kDescriptorsPerChatSession = 2;
inline constexpr int kDescriptorsOfAWaitingLogin = 1;

class DescriptorRoom {
public:
    static constexpr int kAdminOwnSessions = 8;
    static constexpr int kChatPerAddress = 20;

    explicit DescriptorRoom(const platform::Clock& clock) : chat_(clock, kChatPerAddress) {}
    DescriptorRoom(const DescriptorRoom&) = delete;
    DescriptorRoom& operator=(const DescriptorRoom&) = delete;

    // At the servers' start: the limit to count against (0: the process's
    // own, read at every call) and the descriptors open then.
    void setStart(int descriptorLimit, int openAtStart);

    // SMTP sessions that may run at once.
    int smtpSessionLimit() const;

    // Counts a chat or ADMIN session from `address`; releaseChat() ends it.
    ConnectionLimit::Admission admitChat(const std::string& address, bool admin);
    void releaseChat(const std::string& address);
    // Whether a refused chat or ADMIN connection from `address` is to be
    // logged now (once a minute).
    bool logChatRefusal(const std::string& address) { return chat_.logRefusal(address); }

    // The descriptor of an ADMIN login that waits for its check: false when
    // the chat and ADMIN quarter has none left; giveBackWaiting() returns it.
    bool takeWaiting();
    void giveBackWaiting();

private:
    long room() const;
    // What chat and ADMIN sessions may hold in all; chat leaves the ADMIN
    // port its own.
    int chatDescriptorLimit(bool admin) const;

    std::atomic<int> descriptorLimit_{0};
    std::atomic<int> openAtStart_{0};
    ConnectionLimit chat_;
};

}  // namespace quorvel::servers
