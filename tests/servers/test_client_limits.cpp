// What the servers allow clients that come in numbers: the SMTP sessions'
// stress (a short time-out, few commands a mail and few sessions a /24 while
// they fill the cap), and the log budgets of the lines that connections cause.

#include "ServerFixture.h"
#include "platform/net/Socket.h"
#include "servers/LogBudget.h"
#include "servers/MailStore.h"
#include "servers/SmtpSession.h"
#include "servers/SmtpStress.h"
#include "support/Eventually.h"

#include <poll.h>

#include <mutex>
#include <thread>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using platform::kNanosPerSecond;

const std::string kRefused = "421 Too many connections, try again later\r\n";
const std::string kQuit = "500 Too many command syntax errors, I quit!\r\n";
const std::string kTimedOut = "552 Requested mail action aborted: exceeded timeout\r\n";

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST(SmtpStressRule, BeginsAtEightyPercentEndsBelowSixtyAndTellsEachChangeAtMostOnceAMinute)
{
    platform::VirtualClock clock{0};
    servers::SmtpStress stress(clock);
    const std::string over = "SMTP : stress over";
    const auto on = [](int sessions) {
        return "SMTP : stress, " + std::to_string(sessions) + " of 10 sessions: time-out 10 s, 10 commands a mail";
    };
    struct Step {
        int sessions;
        int secondsLater;
        bool on;
        std::string line;
    };
    const Step steps[] = {
        {7, 0, false, ""},
        {8, 0, true, on(8)},
        {6, 0, true, ""},     // 60 % is not below it
        {5, 0, false, ""},    // over within the minute: not told yet
        {8, 0, true, ""},     // and on again, as last told
        {5, 0, false, ""},
        {5, 59, false, ""},
        {5, 1, false, over},  // told at the first update once the minute is over
        {9, 30, true, ""},
        {9, 30, true, on(9)},
        {0, 60, false, over},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sessions);
        clock.advanceBy(step.secondsLater * kNanosPerSecond);
        EXPECT_EQ(stress.update(step.sessions, 10), step.line);
        EXPECT_EQ(stress.on(), step.on);
        // Readable while on: a session waiting with the normal time-out wakes.
        EXPECT_EQ(readable(stress.wakeFd()), step.on);
    }

    // What a session gets, on and off; a cap of 0 is never under stress.
    EXPECT_EQ(stress.receiveTimeout(60s), 60s);
    EXPECT_EQ(stress.commands(100), 100);
    EXPECT_EQ(stress.update(0, 0), "");
    EXPECT_FALSE(stress.on());
    clock.advanceBy(60 * kNanosPerSecond);
    EXPECT_EQ(stress.update(8, 10), on(8));
    EXPECT_EQ(stress.receiveTimeout(60s), 10s);
    EXPECT_EQ(stress.receiveTimeout(2s), 2s);
    EXPECT_EQ(stress.commands(100), 10);
    for (const auto& [cap, perNetwork] : {std::pair{0, 2}, {16, 2}, {23, 2}, {24, 3}, {85, 10}, {1000, 125}})
        EXPECT_EQ(servers::SmtpStress::perNetwork(cap), perNetwork) << cap;
}

TEST(LogBudgetRule, TakesItsLinesAMinuteAndTellsTheRestOnceTheMinuteIsOver)
{
    platform::VirtualClock clock{0};
    servers::LogBudget budget(clock, 3, "Head : ", " lines tail");
    EXPECT_EQ(budget.overdueNotice(), "");
    for (int i = 0; i < 5; ++i) {
        const auto take = budget.take();
        EXPECT_EQ(take.log, i < 3) << i;
        EXPECT_EQ(take.notice, "");
    }
    clock.advanceBy(59 * kNanosPerSecond);
    EXPECT_FALSE(budget.take().log);
    EXPECT_EQ(budget.overdueNotice(), "");
    clock.advanceBy(kNanosPerSecond);
    // At a session's end, or at the next line.
    EXPECT_EQ(budget.overdueNotice(), "Head : 3 lines tail");
    EXPECT_TRUE(budget.take().log);
    clock.advanceBy(60 * kNanosPerSecond);
    const auto take = budget.take();
    EXPECT_TRUE(take.log);
    EXPECT_EQ(take.notice, "") << "a minute that logged all its lines has no notice";
}

class ClientLimits : public ServerTest {
protected:
    std::unique_ptr<RawTcpClient> greetedFrom(const std::string& address)
    {
        auto client = std::make_unique<RawTcpClient>(port(), address.c_str());
        EXPECT_TRUE(client->connected()) << address;
        EXPECT_EQ(client->line(), kGreeting) << address;
        return client;
    }
    std::string refusal(const std::string& address, const std::string& why) const
    {
        return "MTServerThread1 : SMTP E-Mail Connect from [" + address + "] refused, too many sessions " + why;
    }
    bool anyLogBegins(const std::string& head) const
    {
        const auto lines = log();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(head); });
    }
};

// Once the SMTP sessions fill 80 % of the cap, a /24 has at most two of them
// (those it holds stay), and every session, those open before too, answers at
// most 10 commands between two mails; below 60 % it is as before. The change
// back, which came within a minute of the first, is told once the minute is
// over.
TEST_F(ClientLimits, UnderStressANetworkGetsFewSessionsAndASessionFewCommandsUntilBelowSixtyPercent)
{
    smtpSessionCap_ = 10;
    smtpStressTimeout_ = 60s;  // as the normal time-out: here nothing times out
    start({1, 0, 0, 0}, 60s);
    std::vector<std::unique_ptr<RawTcpClient>> held;
    for (int i = 1; i <= 7; ++i)
        held.push_back(greetedFrom("127.0.0." + std::to_string(i)));
    EXPECT_FALSE(anyLogBegins("SMTP : stress"));

    held.push_back(greetedFrom("127.0.0.8"));
    EXPECT_TRUE(logged("SMTP : stress, 8 of 10 sessions: time-out 60 s, 10 commands a mail"));
    RawTcpClient sameNetwork(port(), "127.0.0.9");
    EXPECT_EQ(sameNetwork.line(), kRefused);
    held.push_back(greetedFrom("127.1.0.1"));
    held.push_back(greetedFrom("127.1.0.2"));
    RawTcpClient full(port(), "127.2.0.1");
    EXPECT_EQ(full.line(), kRefused);
    // Logged once the client has its 421.
    EXPECT_TRUE(host_.waitForLog(refusal("127.000.000.009", "from this network")));
    EXPECT_TRUE(host_.waitForLog(refusal("127.002.000.001", "at once")));

    // Open since before the stress: ten commands, the eleventh is answered
    // and closes it.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(ask(*held[0], "NOOP\r\n"), "250\r\n") << i;
    held[0]->send("NOOP\r\nNOOP\r\n");
    EXPECT_EQ(held[0]->rest(), "250\r\n" + kQuit);
    // Ten commands, a mail, ten more; the eleventh closes the session.
    RawTcpClient& fresh = *held[8];
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(ask(fresh, "MAIL FROM:<a@b>\r\n"), "250 Ready to Receive\r\n") << i;
    EXPECT_EQ(sendMail(fresh, "Subject: under stress\r\n\r\nx"),
              "250 message succesfully stored as \"under_stress.txt\"\r\n");
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(ask(fresh, "MAIL FROM:<a@b>\r\n"), "250 Ready to Receive\r\n") << i;
    fresh.send("RSET\r\nQUIT\r\n");
    EXPECT_EQ(fresh.rest(), "250 Reset\r\n" + kQuit);

    // Down to 5 of 10: the stress is over, a /24 may have more again.
    held[1].reset();
    held[2].reset();
    held[3].reset();
    ASSERT_TRUE(eventually([&] { return threadsEnded() == 5; }));
    auto again = greetedFrom("127.0.0.9");
    EXPECT_FALSE(logged("SMTP : stress over")) << "within a minute of the last change";
    clock_.advanceBy(60 * kNanosPerSecond);
    auto later = greetedFrom("127.0.0.10");
    EXPECT_TRUE(logged("SMTP : stress over"));
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(ask(*later, "NOOP\r\n"), "250\r\n") << i;
    EXPECT_EQ(ask(*later, "QUIT\r\n"), "221 goodby, have a nice day\r\n");
}

// When the stress begins, the waits already under way take its time-out
// from their start: an idle session and a mail that stopped half-way end at
// once with the 552 reply, not at the normal time-out, and nothing is
// stored. (Sessions of a context of their own, whose stress the test turns
// on and which no session count turns off.)
TEST_F(ClientLimits, WhenTheStressBeginsWaitsUnderWayEndByItsTimeOut)
{
    std::string error;
    auto listener = platform::net::Socket::listenTcp4(0, 4, &error);
    ASSERT_TRUE(listener.valid()) << error;
    servers::SessionContext context{host_, clock_, {host_.shutdown().wakeFd()}, 20s, {}, {}, {}, 300ms};
    servers::MailStore store(context);
    std::vector<std::thread> sessions;
    const auto connect = [&] {
        auto client = std::make_unique<RawTcpClient>(listener.localPort());
        platform::net::Socket accepted;
        int acceptError = 0;
        EXPECT_EQ(listener.accept(accepted, {}, acceptError), platform::net::WaitResult::Ready);
        sessions.emplace_back(
            [&context, &store](platform::net::Socket socket) {
                servers::SmtpSessionThread(servers::SmtpPort::First, std::move(socket), context, store);
            },
            std::move(accepted));
        EXPECT_EQ(client->line(), kGreeting);
        return client;
    };
    auto idle = connect();
    auto inData = connect();
    EXPECT_EQ(ask(*inData, "RCPT TO:<qelt@station.org>\r\n"), "250 Recipient OK\r\n");
    EXPECT_EQ(ask(*inData, "DATA\r\n"), "354 Send Data\r\n");
    inData->send("Subject: half\r\n\r\nhalf a mail");
    // Both wait (the half mail has come); then 8 of 10 sessions: the stress begins.
    EXPECT_TRUE(eventually([&] { return inData->unacknowledged() == 0; }));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(context.smtpStress.update(8, 10), "SMTP : stress, 8 of 10 sessions: time-out 300 ms, 10 commands a mail");

    EXPECT_EQ(idle->line(), kTimedOut);
    EXPECT_TRUE(idle->closedByServer());
    EXPECT_EQ(inData->line(), kTimedOut);
    EXPECT_TRUE(inData->closedByServer());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s) << "the normal time-out is 20 s";
    for (auto& session : sessions)
        session.join();
    EXPECT_TRUE(logged("Socket Unexpectedly Closed while Storing Temp Data File"));
    EXPECT_EQ(listing(), std::vector<std::string>{"badwords"});
}

// The lines that connections cause are under two budgets a minute: 3,000 for
// the mail and chat ports, 600 for the ADMIN port, each spent apart; a
// stored mail is always logged. What did not fit is told once the minute is
// over.
TEST_F(ClientLimits, ConnectionAndAdminLinesAreLoggedUpToTheirBudgetsAMinute)
{
    start({1, 0, 1, 1});
    const auto inParallel = [](int clients, const std::function<void()>& connect) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 10; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < clients / 10; ++i)
                    connect();
            });
        for (auto& thread : threads)
            thread.join();
    };
    // Each ADMIN client leaves at the name prompt: its connect line and its
    // "Login Failure". Each mail client quits: connect, 221, end.
    const auto adminLeaves = [&] {
        RawTcpClient admin(port(Listener::Admin));
        EXPECT_EQ(admin.until("Enter User Name:  "), "ADMIN Chat Server Service Ready\r\nEnter User Name:  ");
    };
    const auto mailQuits = [&] {
        RawTcpClient client(port());
        EXPECT_EQ(client.line(), kGreeting);
        EXPECT_EQ(ask(client, "QUIT\r\n"), "221 goodby, have a nice day\r\n");
    };
    // A session ends a moment after its client has gone, and at most 20 chat
    // or ADMIN sessions run from one address: the ADMIN clients keep fewer
    // than that under way, however slowly the sessions end.
    std::mutex underWay;
    int adminConnects = 0;
    inParallel(300, [&] {
        {
            std::lock_guard lock(underWay);
            ASSERT_TRUE(eventually([&] { return adminConnects - threadsEnded() < 15; }, 60s));
            ++adminConnects;
        }
        adminLeaves();
    });
    inParallel(1000, mailQuits);
    ASSERT_TRUE(eventually([&] { return threadsEnded() == 1300; }, 60s));

    const std::string smtpConnect = "MTServerThread1 : SMTP E-Mail Connect from [127.000.000.001]";
    const std::string adminConnect = "MTServerThread4 : Telent ADMIN Chat Server Connect from [127.000.000.001]";
    const std::string chatConnect = "MTServerThread3 : Telent Chat Server Connect from [127.000.000.001]";
    // Both budgets are spent: nothing of a mail client's that quits, of a
    // chat client's or an ADMIN client's that leave, is logged; a mail's
    // stored lines are.
    mailQuits();
    adminLeaves();
    {
        RawTcpClient chat(port(Listener::Chat));
        EXPECT_EQ(chat.until("Enter User Name:  "), "Telnet Chat Server Service Ready\r\nEnter User Name:  ");
    }
    EXPECT_EQ(mailAlone("Subject: spent\r\n\r\nstill logged"), "250 message succesfully stored as \"spent.txt\"\r\n");
    ASSERT_TRUE(eventually([&] { return threadsEnded() == 1304; }));
    auto lines = log();
    const auto count = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
    EXPECT_EQ(count(adminConnect), 300);
    EXPECT_EQ(count("Login Failure -- Ending connection"), 300);
    EXPECT_EQ(count(smtpConnect), 1000);
    EXPECT_EQ(count("221 goodby, have a nice day"), 1000);
    EXPECT_EQ(count("Ending connection"), 1000);
    EXPECT_EQ(count(chatConnect), 0);
    EXPECT_EQ(count("354 Send Data"), 0);
    EXPECT_EQ(count("StoreDataMessage : \"" + dataFolder_ + "spent.txt\" submitted to queue"), 1);
    EXPECT_EQ(count("250 message succesfully stored as \"spent.txt\""), 1);

    // A minute later: the ADMIN client's two lines, and the connection lines
    // of the mail client (3), the chat client (2) and the mail (4: connect,
    // 354, 221, end).
    clock_.advanceBy(60 * kNanosPerSecond);
    adminLeaves();
    ASSERT_TRUE(eventually([&] { return threadsEnded() == 1305; }));
    mailQuits();
    ASSERT_TRUE(eventually([&] { return threadsEnded() == 1306; }));
    lines = log();
    const auto adminNotice = std::find(lines.begin(), lines.end(), "Servers : 2 ADMIN lines not logged in the last minute");
    ASSERT_NE(adminNotice, lines.end());
    EXPECT_EQ(adminNotice[1], adminConnect);
    const auto notice = std::find(lines.begin(), lines.end(), "Servers : 9 connection lines not logged in the last minute");
    ASSERT_NE(notice, lines.end());
    EXPECT_EQ(std::count(notice, lines.end(), smtpConnect), 1);
    EXPECT_EQ(count(smtpConnect), 1001);
}

}  // namespace
}  // namespace quorvel::testing
