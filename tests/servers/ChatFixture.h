#pragma once
// Chat and ADMIN sessions on free ports against the recording fake station:
// clients that log in, and what the station recorded of them.

#include "ServerFixture.h"
#include "support/Eventually.h"

#include <sys/ioctl.h>

#include <chrono>
#include <functional>
#include <thread>

namespace quorvel::testing {

inline const std::string kChatGreeting = "Telnet Chat Server Service Ready\r\nEnter User Name:  ";
inline const std::string kAdminGreeting = "ADMIN Chat Server Service Ready\r\nEnter User Name:  ";
inline const std::string kReEnter = "Re-Enter User Name:  ";
inline const std::string kBeginSession = "\n\r------------- Begin Session ---------------------\n\r\n\r";

inline std::string chatWelcome(const std::string& name)
{
    return "\n\r\n\rWelcome \"" + name + "\" to this chat session, please remember " +
           "\n\rto finish your entry with a carriage return following" + "\n\ryour last entry to send it off." +
           kBeginSession;
}

inline std::string adminWelcome(const std::string& name)
{
    return "\n\r\n\rWelcome \"" + name + "\" to this ADMIN chat session, please remember " +
           "\n\rthat each character is immediately echoed th the output port." + kBeginSession;
}

class ChatTest : public ServerTest {
protected:
    void startChat(std::chrono::milliseconds receiveTimeout = std::chrono::seconds(20))
    {
        start({0, 0, 1, 1}, receiveTimeout);
    }

    // A user logged in as `name`, its welcome read and its row in the list.
    std::unique_ptr<RawTcpClient> user(const std::string& name, Listener listener = Listener::Chat)
    {
        auto client = std::make_unique<RawTcpClient>(port(listener));
        EXPECT_TRUE(client->connected());
        const bool chat = listener == Listener::Chat;
        EXPECT_EQ(client->until("Enter User Name:  "), chat ? kChatGreeting : kAdminGreeting);
        client->send(name + "\r\n");
        EXPECT_EQ(client->until(kBeginSession), chat ? chatWelcome(name) : adminWelcome(name));
        // The row comes after the welcome; other sessions may add theirs meanwhile.
        EXPECT_TRUE(eventually([&] { return rowPid(name) != -1; })) << name;
        return client;
    }

    // The characters handed to the five-bit encoder, and their modes.
    std::string baudotText() const
    {
        std::string text;
        for (auto [ch, mode] : host_.record().baudotChars)
            text += char(ch);
        return text;
    }
    std::string sentText() const
    {
        std::string text;
        for (int code : host_.record().sentCodes)
            text += char(code);
        return text;
    }
    std::vector<std::string> air() const { return host_.record().air; }
    // Waits until the station has done `count` whole chat lines (each ends with WAIT 1).
    bool linesDone(int count)
    {
        return host_.waitFor([count](const auto& r) {
            return std::count(r.air.begin(), r.air.end(), "WAIT 1") >= count;
        });
    }
    // Waits until the session of `name` has taken in everything that
    // `client` sent: the system acknowledged it, and the session's socket
    // (this process's descriptor of the row's PID) holds none of it unread.
    bool takenIn(const RawTcpClient& client, const std::string& name)
    {
        const int fd = rowPid(name);
        return eventually([&] {
            int unread = -1;
            return client.unacknowledged() == 0 && ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
        });
    }
    // Waits until the session of `client` has gone round its loop since the
    // call: two marks on the air, the second written once the first has come,
    // reach it in two passes. What the client had received before them is
    // read with them.
    void awaitPass(RawTcpClient& client)
    {
        for (const char* mark : {"\x01", "\x02"}) {
            host_.echoRing().write(static_cast<unsigned char>(mark[0]));
            ASSERT_TRUE(client.until(mark).ends_with(mark));
        }
    }
    int rowPid(const std::string& name)
    {
        for (const auto& row : host_.chatUsers().rows())
            if (row.user == name)
                return std::stoi(row.pid);
        return -1;
    }
};

}  // namespace quorvel::testing
