// The four listeners: which start, what a disabled port logs and shows, what
// each accepted connection logs, a port that another program holds, many
// clients at once, and stopping.

#include "ServerFixture.h"
#include "platform/net/Socket.h"
#include "support/Eventually.h"

#include <atomic>
#include <set>
#include <thread>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

class Listeners : public ServerTest {};

TEST_F(Listeners, PortsOfZeroAreLoggedAndTheChatListShowsWhichIsOff)
{
    start({0, 0, 0, 0});
    EXPECT_EQ(log(), (std::vector<std::string>{"SMTP Port Number 1 disabled", "SMTP Port Number 2 disabled",
                                               "QELT Telnet Port disabled", "Admin Telnet Port disabled"}));
    const auto rows = host_.chatUsers().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].user, "CHAT DISABLED");
    EXPECT_EQ(rows[1].user, "ADMIN DISABLED");
    EXPECT_FALSE(host_.chatUsers().enabled());
    for (auto listener : {Listener::Smtp1, Listener::Smtp2, Listener::Chat, Listener::Admin})
        EXPECT_EQ(port(listener), 0);
}

TEST_F(Listeners, OnlyTheChatPortOffDisablesTheListWithOneRow)
{
    start({1, 1, 0, 1});
    // Each listener that listens says on which port, in the order of start-up.
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "MTServerThread1 : Listening on port " + std::to_string(port(Listener::Smtp1)),
                         "MTServerThread2 : Listening on port " + std::to_string(port(Listener::Smtp2)),
                         "QELT Telnet Port disabled",
                         "MTServerThread4 : Listening on port " + std::to_string(port(Listener::Admin)),
                     }));
    const auto rows = host_.chatUsers().rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].user, "CHAT DISABLED");
    EXPECT_FALSE(host_.chatUsers().enabled());
    EXPECT_NE(port(Listener::Admin), 0);
}

TEST_F(Listeners, EveryConnectionIsLoggedWithItsZeroPaddedAddress)
{
    start({1, 1, 1, 1});
    EXPECT_TRUE(host_.chatUsers().enabled());
    EXPECT_TRUE(host_.chatUsers().rows().empty());
    greeted(Listener::Smtp1);
    greeted(Listener::Smtp2);
    {
        RawTcpClient chat(port(Listener::Chat));
        EXPECT_EQ(chat.line(), "Telnet Chat Server Service Ready\r\n");
        RawTcpClient admin(port(Listener::Admin));
        EXPECT_EQ(admin.line(), "ADMIN Chat Server Service Ready\r\n");
    }
    ASSERT_TRUE(host_.waitFor([](const auto& r) {
        return std::count(r.log.begin(), r.log.end(), "Login Failure -- Ending connection") == 2;
    }));
    const auto lines = log();
    const std::set<std::string> got(lines.begin(), lines.end());
    for (const char* line : {"MTServerThread1 : SMTP E-Mail Connect from [127.000.000.001]",
                             "MTServerThread2 : SMTP E-Mail Connect from [127.000.000.001]",
                             "MTServerThread3 : Telent Chat Server Connect from [127.000.000.001]",
                             "MTServerThread4 : Telent ADMIN Chat Server Connect from [127.000.000.001]"})
        EXPECT_TRUE(got.count(line)) << line;
}

TEST_F(Listeners, APortThatIsTakenIsLoggedAndTheOthersServe)
{
    std::string error;
    const auto blocker = platform::net::Socket::listenTcp4(0, 1, &error);
    ASSERT_TRUE(blocker.valid()) << error;
    const int taken = blocker.localPort();

    servers::ServerOptions options;  // the ports as set, not free ones
    servers_ = std::make_unique<servers::ServerSet>(host_, clock_, options);
    servers_->start({taken, 0, 0, 0});
    EXPECT_EQ(port(Listener::Smtp1), 0);
    EXPECT_EQ(log()[0], "MTServerThread1 : Cannot listen on port " + std::to_string(taken) +
                            " (bind: Address already in use)");
    EXPECT_EQ(log()[1], "SMTP Port Number 2 disabled");
    servers_.reset();

    // A setting above 65535 serves its low 16 bits.
    auto free = platform::net::Socket::listenTcp4(0, 1);
    const int freePort = free.localPort();
    free.close();
    servers_ = std::make_unique<servers::ServerSet>(host_, clock_, options);
    servers_->start({freePort + 65536, 0, 0, 0});
    EXPECT_EQ(port(Listener::Smtp1), freePort);
    EXPECT_TRUE(logged("MTServerThread1 : Listening on port " + std::to_string(freePort)));
}

TEST_F(Listeners, FortyClientsAtOnceEachMailStoredOnceAndQueuedOnce)
{
    start();
    constexpr int kClients = 40;
    std::vector<std::string> replies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            RawTcpClient client(port(i % 2 ? Listener::Smtp2 : Listener::Smtp1));
            client.line();
            // Half with a subject of their own, half named by the (same) time.
            const std::string mail = i % 4 < 2 ? "Subject: mail " + std::to_string(i) + "\r\n\r\nbody " + std::to_string(i)
                                               : "body " + std::to_string(i);
            client.send("RCPT TO:<qelt@x>\r\nDATA\r\n" + mail + "\r\n.\r\nQUIT\r\n");
            replies[std::size_t(i)] = client.rest();
        });
    }
    for (auto& t : clients)
        t.join();

    std::set<std::string> names;
    for (int i = 0; i < kClients; ++i) {
        const std::string& r = replies[std::size_t(i)];
        const auto start = r.find("stored as \"");
        ASSERT_NE(start, std::string::npos) << r;
        const auto end = r.find('"', start + 11);
        const std::string name = r.substr(start + 11, end - start - 11);
        EXPECT_TRUE(names.insert(name).second) << "two mails named " << name;
        EXPECT_NE(readData(name).find("body " + std::to_string(i)), std::string::npos) << name;
    }
    auto handed = host_.record().handedOver;
    EXPECT_EQ(handed.size(), std::size_t(kClients));
    EXPECT_EQ(std::set<std::string>(handed.begin(), handed.end()), names);
    EXPECT_EQ(host_.queueCount(), std::size_t(kClients));
    auto files = listing();
    files.erase(std::find(files.begin(), files.end(), "badwords"));
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), names);
}

// At most 50 SMTP sessions at once from one address: the next gets 421 and
// is closed, logged once a minute; others still get theirs, and an ended
// session makes room again.
TEST_F(Listeners, FiftySmtpSessionsFromOneAddressAtMostTheNextIsAnswered421)
{
    start();
    std::vector<std::unique_ptr<RawTcpClient>> held;
    for (int i = 0; i < 50; ++i)
        held.push_back(greeted(i % 2 ? Listener::Smtp2 : Listener::Smtp1));
    const std::string refusal = "MTServerThread1 : SMTP E-Mail Connect from [127.000.000.001] refused, too many "
                                "sessions from this address";
    for (int i = 0; i < 3; ++i) {
        RawTcpClient extra(port());
        EXPECT_EQ(extra.line(), "421 Too many connections, try again later\r\n");
        EXPECT_TRUE(extra.closedByServer());
    }
    RawTcpClient other(port(), "127.0.0.2");
    EXPECT_EQ(other.line(), kGreeting);
    EXPECT_EQ(sendMail(other, "Subject: other\r\n\r\nstill served"),
              "250 message succesfully stored as \"other.txt\"\r\n");
    const auto lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MTServerThread1 : SMTP E-Mail Connect from [127.000.000.001]") +
                  std::count(lines.begin(), lines.end(), "MTServerThread2 : SMTP E-Mail Connect from [127.000.000.001]"),
              50);

    clock_.advanceBy(60 * platform::kNanosPerSecond);
    RawTcpClient again(port(Listener::Smtp2));
    EXPECT_EQ(again.line(), "421 Too many connections, try again later\r\n");
    EXPECT_TRUE(host_.waitFor([&](const auto& r) {
        return std::count(r.log.begin(), r.log.end(),
                          "MTServerThread2 : SMTP E-Mail Connect from [127.000.000.001] refused, too many sessions "
                          "from this address") == 1;
    })) << "a minute later, logged again";

    EXPECT_EQ(ask(*held.back(), "QUIT\r\n"), "221 goodby, have a nice day\r\n");
    held.pop_back();
    ASSERT_TRUE(eventually([&] {
        RawTcpClient client(port());
        return client.line() == kGreeting;
    }));
}

// The station-wide caps leave descriptors free for the rest of the station:
// with a limit that leaves no room for a session, every connection is
// refused, SMTP with 421.
TEST_F(Listeners, ADescriptorLimitWithoutRoomRefusesEveryConnection)
{
    descriptorLimit_ = servers::kFreeDescriptors;
    start({1, 0, 1, 0});
    for (int i = 0; i < 2; ++i) {
        RawTcpClient client(port());
        EXPECT_EQ(client.line(), "421 Too many connections, try again later\r\n");
        EXPECT_TRUE(client.closedByServer());
        RawTcpClient chat(port(Listener::Chat));
        EXPECT_EQ(chat.rest(), "Too many connections, try again later\r\n");
    }
    const auto lines = log();
    for (const char* line :
         {"MTServerThread1 : SMTP E-Mail Connect from [127.000.000.001] refused, too many sessions at once",
          "MTServerThread3 : Telent Chat Server Connect from [127.000.000.001] refused, too many sessions at once"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
}

// Chat and ADMIN sessions are counted as SMTP's are: at most 20 from one
// address over both ports; the next is told so, closed and logged once a
// minute, while another address is still served.
TEST_F(Listeners, TwentyChatOrAdminSessionsFromOneAddressAtMostTheNextIsRefused)
{
    start({0, 0, 1, 1});
    std::vector<std::unique_ptr<RawTcpClient>> held;
    for (int i = 0; i < servers::DescriptorRoom::kChatPerAddress; ++i) {
        const bool chat = i % 2 == 0;
        held.push_back(std::make_unique<RawTcpClient>(port(chat ? Listener::Chat : Listener::Admin)));
        EXPECT_EQ(held.back()->until("Enter User Name:  "),
                  chat ? "Telnet Chat Server Service Ready\r\nEnter User Name:  "
                       : "ADMIN Chat Server Service Ready\r\nEnter User Name:  ");
    }
    for (Listener listener : {Listener::Chat, Listener::Admin, Listener::Chat}) {
        RawTcpClient extra(port(listener));
        EXPECT_EQ(extra.rest(), "Too many connections, try again later\r\n");
    }
    RawTcpClient other(port(Listener::Chat), "127.0.0.2");
    EXPECT_EQ(other.until("Enter User Name:  "), "Telnet Chat Server Service Ready\r\nEnter User Name:  ");
    const auto lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "MTServerThread3 : Telent Chat Server Connect from [127.000.000.001] refused, too many "
                         "sessions from this address"),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with("from this address"); }),
              1) << "once a minute for both ports";

    held.pop_back();  // an ADMIN session ends: room again
    ASSERT_TRUE(eventually([&] {
        RawTcpClient client(port(Listener::Admin));
        return client.until("Enter User Name:  ") == "ADMIN Chat Server Service Ready\r\nEnter User Name:  ";
    }));
}

// The room that the descriptor limit leaves: three quarters for SMTP
// sessions, one for chat and ADMIN sessions, of which eight ADMIN sessions'
// worth are the ADMIN port's alone; an ADMIN login waiting for its check
// holds one descriptor more.
TEST(DescriptorRoomTest, TheRoomIsSplitBetweenMailChatAndAdmin)
{
    platform::VirtualClock clock;
    using Admission = servers::ConnectionLimit::Admission;
    const struct {
        int limit;
        int smtp;      // SMTP sessions
        int chat;      // chat sessions while ADMIN has none
        int admin;     // ADMIN sessions then
        bool waiting;  // a descriptor left for a waiting login
    } cases[] = {
        // room 201: SMTP 150 descriptors, chat and ADMIN 51: chat 34 of
        // them, ADMIN the rest
        {64 + 36 + 201, 75, 17, 8, true},
        // room 199: SMTP 149 descriptors (74 sessions), chat and ADMIN 50
        {64 + 36 + 199, 74, 17, 8, false},
        // room 65: SMTP 48 descriptors, chat and ADMIN 17, all ADMIN's
        {64 + 36 + 65, 24, 0, 8, true},
        // room 64: SMTP 48, chat and ADMIN 16: no descriptor left to wait
        {64 + 36 + 64, 24, 0, 8, false},
        {64 + 36, 0, 0, 0, false},
        {64, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        servers::DescriptorRoom room(clock);
        room.setStart(c.limit, 36);
        EXPECT_EQ(room.smtpSessionLimit(), c.smtp);
        int chat = 0;
        // One address each, to stay under the limit per address.
        while (room.admitChat("010.000.000." + std::to_string(chat), false) == Admission::Admitted)
            ++chat;
        EXPECT_EQ(chat, c.chat);
        int admin = 0;
        while (room.admitChat("010.000.001." + std::to_string(admin), true) == Admission::Admitted)
            ++admin;
        EXPECT_EQ(admin, c.admin);
        EXPECT_EQ(room.takeWaiting(), c.waiting);
    }
    servers::DescriptorRoom room(clock);
    room.setStart(10'000, 36);
    for (int i = 0; i < servers::DescriptorRoom::kChatPerAddress; ++i)
        ASSERT_EQ(room.admitChat("010.000.000.001", i % 2), Admission::Admitted);
    EXPECT_EQ(room.admitChat("010.000.000.001", true), Admission::AddressFull);
    room.releaseChat("010.000.000.001");
    EXPECT_EQ(room.admitChat("010.000.000.001", false), Admission::Admitted);
}

TEST_F(Listeners, TheCloseRequestEndsListenersAndIdleSessions)
{
    start({1, 1, 1, 1});
    auto idle = greeted();
    host_.shutdownSignal().request();
    EXPECT_TRUE(idle->closedByServer(5000));
    ASSERT_TRUE(host_.waitForLog("Ending connection"));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!servers_->ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(servers_->ended());
}

TEST_F(Listeners, StartAndStopManyTimesInOneProcess)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        start({1, 0, 0, 0});
        EXPECT_EQ(mailAlone("Subject: round " + std::to_string(round) + "\r\n\r\nx"),
                  "250 message succesfully stored as \"round_" + std::to_string(round) + ".txt\"\r\n");
        auto idle = greeted();
        servers_->stop();
        EXPECT_TRUE(servers_->ended());
        EXPECT_TRUE(idle->closedByServer(5000));
        servers_.reset();
    }
}

}  // namespace
}  // namespace quorvel::testing
