// The ADMIN session: keystrokes on the air as five-bit code in every mode and
// back from the ring, its column rule, keying and the 30-second release under
// autostart, and its password.

#include "ChatFixture.h"
#include "platform/net/Socket.h"
#include "servers/AdminPassword.h"
#include "servers/ChatSessions.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
constexpr platform::Nanos kSecond = platform::kNanosPerSecond;

class AdminSession : public ChatTest {
protected:
    void writePassword(const std::string& password)
    {
        std::string error;
        ASSERT_TRUE(servers::writeAdminPasswordHash(adminHashPath(), password, servers::HashCost::Minimum, &error))
            << error;
    }
    bool released() const
    {
        const auto a = air();
        return std::find(a.begin(), a.end(), "RX") != a.end();
    }
};

TEST_F(AdminSession, EachKeystrokeGoesOutAsFiveBitCodeAndComesBackFromTheRing)
{
    host_.set([](auto& s) { s.mode = MODE_ASCII; });
    startChat();
    auto ann = user("ann", Listener::Admin);
    auto bob = user("bob");
    for (char c : std::string("hi\r\n"))
        ann->sendApart(std::string(1, c));
    ASSERT_TRUE(host_.waitFor([](const auto& r) { return r.baudotChars.size() == 4; }));
    EXPECT_EQ(host_.record().baudotChars,
              (std::vector<std::pair<int, int>>{{'H', MODE_ASCII}, {'I', MODE_ASCII}, {'\r', MODE_ASCII},
                                                {'\n', MODE_ASCII}}));
    EXPECT_TRUE(host_.record().sentCodes.empty());
    EXPECT_EQ(ann->until("\r\n"), "HI\r\n") << "its own keys come back from the ring";
    EXPECT_EQ(bob->until("\r\n"), "HI\r\n");
    EXPECT_EQ(host_.sendText(), "HI\r\n");
    EXPECT_TRUE(air().empty()) << "no idle phases around ordinary input";
}

TEST_F(AdminSession, TheColumnRunsAcrossLinesAndOnlyAnInsertedLineEndResetsIt)
{
    host_.set([](auto& s) { s.autoLine72 = 68; });
    startChat();
    auto ann = user("ann", Listener::Admin);
    const std::string line(30, 'A');
    ann->send(line + "\r\n" + line + "\r\n");  // 64 columns
    // Keyed before the rest arrives, so the ring brings them back first.
    ASSERT_TRUE(host_.waitFor([&](const auto& r) { return r.baudotChars.size() == 64; }));
    ann->send("ABC DEFGHIJ");
    const std::string expected = line + "\r\n" + line + "\r\n" + "ABC \r\nDEFGHIJ";
    ASSERT_TRUE(host_.waitFor([&](const auto& r) { return r.baudotChars.size() == expected.size(); }));
    EXPECT_EQ(baudotText(), expected);
    EXPECT_EQ(ann->until("DEFGHIJ"), line + "\r\n" + line + "\r\n" + "\r\n" + "ABC \r\nDEFGHIJ")
        << "an inserted CR LF comes at once and again from the ring, with the rest";
}

TEST_F(AdminSession, UnderAutostartItKeysForInputAndReleasesAfterThirtyIdleSecondsButNotDuringASend)
{
    host_.set([](auto& s) { s.autoStart = true; });
    startChat();
    auto ann = user("ann", Listener::Admin);
    ann->send("x");
    ASSERT_TRUE(host_.waitFor([](const auto& r) { return r.baudotChars.size() == 1; }));
    EXPECT_EQ(air(), (std::vector<std::string>{"TX", "IDLE 3/3/0"}));

    clock_.advanceBy(30 * kSecond);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(released()) << "30 seconds are not more than 30";
    host_.set([](auto& s) { s.localLock = true; });  // a test send starts
    clock_.advanceBy(kSecond);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(released()) << "a send under way is never cut";
    host_.set([](auto& s) { s.localLock = false; });
    ASSERT_TRUE(host_.waitFor([](const auto& r) { return r.air.size() == 4; }));
    EXPECT_EQ(air(), (std::vector<std::string>{"TX", "IDLE 3/3/0", "IDLE 0/3/3", "RX"}));

    // Keyed by someone else, released all the same.
    host_.CmTX();
    clock_.advanceBy(31 * kSecond);
    ASSERT_TRUE(host_.waitFor([](const auto& r) { return r.air.size() == 7; }));
    EXPECT_EQ(air().back(), "RX");
}

TEST_F(AdminSession, APasswordIsAskedAfterTheNameAndAWrongOneEndsTheLogin)
{
    writePassword("open sesame");
    startChat();
    {
        RawTcpClient client(port(Listener::Admin));
        EXPECT_EQ(client.until("Enter User Name:  "), kAdminGreeting);
        client.send("ann\r\n");
        EXPECT_EQ(client.until("Enter Password:  "), "Enter Password:  ");
        client.send("open sesame\r\n");
        EXPECT_EQ(client.until(kBeginSession), adminWelcome("ann"));
        EXPECT_TRUE(eventually([&] { return rowPid("ann") > 0; }));
    }
    RawTcpClient client(port(Listener::Admin));
    client.until("Enter User Name:  ");
    client.send("eve\r\n");
    client.until("Enter Password:  ");
    const auto sent = std::chrono::steady_clock::now();
    client.send("open sesame!\r\n");
    EXPECT_EQ(client.rest(), "");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 900ms) << "a wrong password costs a second";
    EXPECT_TRUE(host_.waitForLog("Login Failure -- Ending connection"));
    EXPECT_EQ(rowPid("eve"), -1);
    for (const std::string& line : log())
        EXPECT_EQ(line.find("sesame"), std::string::npos) << line;
}

// Without a password only this machine may log in: a connection from
// elsewhere is refused before the greeting. (Which addresses count as this
// machine is tested with the password store.)
TEST_F(AdminSession, WithoutAPasswordAPeerFromElsewhereIsRefusedAtOnce)
{
    std::string error;
    auto listener = platform::net::Socket::listenTcp4(0, 1, &error);
    ASSERT_TRUE(listener.valid()) << error;
    servers::SessionContext context{host_, clock_, {host_.shutdown().wakeFd()}, 1s, {}, {}};
    for (const char* peer : {"010.001.002.003", "127.000.000.001"}) {
        SCOPED_TRACE(peer);
        RawTcpClient client(listener.localPort());
        platform::net::Socket accepted;
        int acceptError = 0;
        ASSERT_EQ(listener.accept(accepted, {}, acceptError), platform::net::WaitResult::Ready);
        std::thread session(servers::AdminSessionThread, servers::ChatConnection{peer, std::move(accepted)},
                            std::cref(context));
        if (peer[0] == '0') {
            EXPECT_EQ(client.rest(), "");
            EXPECT_TRUE(host_.waitForLog("MTServerThread4 : ADMIN connection from [010.001.002.003] refused, "
                                         "no ADMIN password set"));
        } else {
            EXPECT_EQ(client.until("Enter User Name:  "), kAdminGreeting);
        }
        client.closeWriting();
        session.join();
    }
}

}  // namespace
}  // namespace quorvel::testing
