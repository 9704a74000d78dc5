// The ADMIN session: keystrokes on the air as five-bit code in every mode and
// back from the ring, its column rule, keying and the 30-second release under
// autostart, and its password.

#include "ChatFixture.h"
#include "platform/net/Socket.h"
#include "servers/AdminPassword.h"
#include "servers/ChatSessions.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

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
    awaitPass(*ann);
    EXPECT_FALSE(released()) << "30 seconds are not more than 30";
    host_.set([](auto& s) { s.localLock = true; });  // a test send starts
    clock_.advanceBy(kSecond);
    awaitPass(*ann);
    EXPECT_FALSE(released()) << "a send under way is never cut";
    host_.set([](auto& s) { s.localLock = false; });
    ASSERT_TRUE(host_.waitFor([](const auto& r) { return r.air.size() == 4; }));
    EXPECT_EQ(air(), (std::vector<std::string>{"TX", "IDLE 3/3/0", "IDLE 0/3/3", "RX"}));

    // Keyed by someone else, released all the same.
    host_.keyOn();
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
    const auto lines = log();
    const auto wrong = std::find(lines.begin(), lines.end(),
                                 "AdminSessionThread : Wrong password from [127.000.000.001], next attempt in 1 s");
    EXPECT_LT(wrong, std::find(lines.begin(), lines.end(), "Login Failure -- Ending connection"));
    EXPECT_EQ(rowPid("eve"), -1);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("sesame"), std::string::npos) << line;
}

// The hash file is read at every connection: setting, changing and removing
// the password take effect at the next login, and a file that holds no hash
// refuses every login, saying why.
TEST_F(AdminSession, EachLoginReadsThePasswordFileAnew)
{
    startChat();
    // Logs in as ann with `password` (none: no password is asked); true
    // when welcomed.
    const auto login = [&](const char* password) {
        RawTcpClient client(port(Listener::Admin));
        if (client.until("Enter User Name:  ") != kAdminGreeting)
            return false;
        client.send("ann\r\n");
        if (password) {
            if (client.until("Enter Password:  ") != "Enter Password:  ")
                return false;
            client.send(std::string(password) + "\r\n");
        }
        return client.until(kBeginSession) == adminWelcome("ann");
    };
    EXPECT_TRUE(login(nullptr)) << "no file: this machine logs in without a password";
    writePassword("first");
    EXPECT_TRUE(login("first")) << "set while the station runs";
    writePassword("second");
    EXPECT_TRUE(login("second")) << "changed while the station runs";
    std::filesystem::remove(adminHashPath());
    EXPECT_TRUE(login(nullptr)) << "removed while the station runs";

    const struct {
        const char* what;
        std::function<void()> make;
        std::string why;
    } broken[] = {
        {"no hash in it", [&] { std::ofstream(adminHashPath()) << "second\n"; }, "holds no Argon2id password hash"},
        {"a folder", [&] { std::filesystem::create_directory(adminHashPath()); }, "cannot be read"},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.what);
        std::filesystem::remove_all(adminHashPath());
        b.make();
        RawTcpClient client(port(Listener::Admin));
        EXPECT_EQ(client.rest(), "") << "refused before the greeting";
        EXPECT_TRUE(host_.waitForLog("MTServerThread4 : ADMIN connection from [127.000.000.001] refused, " +
                                     adminHashPath() + " " + b.why));
    }
    for (const std::string& line : log())
        EXPECT_EQ(line.find("second"), std::string::npos) << line;
}

// A guesser opening many connections at once has few of its answers judged:
// after the n-th wrong password in a row its address is refused for
// 2^(n-1) seconds of the station's clock.
TEST_F(AdminSession, ParallelGuessesFromOneAddressAreJudgedFewAtATime)
{
    writePassword("open sesame");
    startChat();
    std::atomic<bool> stop{false};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 40; ++i)
        guessers.emplace_back([&] {
            // A connection lost in a full listen queue is given up after a
            // while, as a guesser would.
            while (!stop) {
                RawTcpClient client(port(Listener::Admin));
                if (client.until("Enter User Name:  ", 3000) == kAdminGreeting) {
                    client.send("eve\r\n");
                    if (client.until("Enter Password:  ", 3000) == "Enter Password:  ") {
                        client.send("guess\r\n");
                        client.rest(3000);
                        continue;
                    }
                }
                std::this_thread::sleep_for(20ms);  // refused: the next guess a moment later
            }
        });
    // Ten seconds pass on the station's clock, a tenth of a second at a time,
    // each once a connection has been served at the time before (its
    // session has ended: the log, whose ADMIN lines have a budget, cannot
    // tell).
    for (int step = 0; step < 100; ++step) {
        const int before = threadsEnded();
        ASSERT_TRUE(eventually([&] { return threadsEnded() > before; }));
        clock_.advanceBy(kSecond / 10);
    }
    const auto lines = log();
    stop = true;
    for (auto& guesser : guessers)
        guesser.join();

    std::vector<std::string> judged;
    for (const std::string& line : lines)
        if (line.starts_with("AdminSessionThread : Wrong password"))
            judged.push_back(line);
    EXPECT_GE(judged.size(), 2u) << "a guess is judged again once its address's wait is over";
    EXPECT_LE(judged.size(), 6u);
    for (std::size_t i = 0; i < judged.size(); ++i)
        EXPECT_EQ(judged[i], "AdminSessionThread : Wrong password from [127.000.000.001], next attempt in " +
                                 std::to_string(1 << i) + " s");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "MTServerThread4 : ADMIN connection from [127.000.000.001] refused, too many wrong passwords"),
              lines.end());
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

// ADMIN sessions on a context of the test's own, whose checks the test
// keeps busy: every turn is held by an answer from another network until
// release().
class AdminWaits : public AdminSession {
protected:
    void SetUp() override
    {
        AdminSession::SetUp();
        writePassword("open sesame");
        std::string error;
        listener_ = platform::net::Socket::listenTcp4(0, 16, &error);
        ASSERT_TRUE(listener_.valid()) << error;
        context_.reset(new servers::SessionContext{host_, clock_, {host_.shutdown().wakeFd()}, 20s, adminHashPath(), {}});
        const int turns = servers::AdminGuessLimit::defaultChecksAtOnce();
        for (int i = 0; i < turns; ++i)
            threads_.emplace_back([this, i] {
                context_->adminGuesses.judge("192.168." + std::to_string(100 + i) + ".001", [this] {
                    std::unique_lock lock(mutex_);
                    released_.wait(lock, [this] { return release_; });
                    return false;
                });
            });
        ASSERT_TRUE(eventually([&] { return context_->adminGuesses.checking() == turns; }));
    }
    void TearDown() override
    {
        release();
        host_.shutdownSignal().request();
        for (auto& t : threads_)
            t.join();
        AdminSession::TearDown();
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }
    // A client from `from` that has logged in as eve and sent `answer`.
    std::unique_ptr<RawTcpClient> answering(const char* from, const std::string& answer)
    {
        auto client = std::make_unique<RawTcpClient>(listener_.localPort(), from);
        platform::net::Socket accepted;
        int error = 0;
        EXPECT_EQ(listener_.accept(accepted, {}, error), platform::net::WaitResult::Ready);
        std::string address = accepted.peerAddressText();
        threads_.emplace_back([this, address, socket = std::make_shared<platform::net::Socket>(std::move(accepted))] {
            servers::AdminSessionThread({address, std::move(*socket)}, *context_);
            ++sessionsEnded_;
        });
        EXPECT_EQ(client->until("Enter User Name:  "), kAdminGreeting);
        client->send("eve\r\n");
        EXPECT_EQ(client->until("Enter Password:  "), "Enter Password:  ");
        client->send(answer);
        return client;
    }
    bool waiting(int n)
    {
        return eventually([&] { return context_->adminGuesses.waiting() == n; });
    }

    platform::net::Socket listener_;
    std::unique_ptr<servers::SessionContext> context_;
    std::vector<std::thread> threads_;
    std::atomic<int> sessionsEnded_{0};  // of the clients that answering() made
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

// A guesser that sends its answer and leaves costs no check. One that sent
// more after its answer before closing its sending side is still checked.
TEST_F(AdminWaits, AnAnswerWhoseClientLeftWhileItWaitedIsNotChecked)
{
    auto stays = answering("127.0.0.2", "guess\r\nmore");
    stays->closeWriting();
    auto leaves = answering("127.0.0.1", "guess\r\n");
    ASSERT_TRUE(waiting(2));
    leaves.reset();
    ASSERT_TRUE(host_.waitForLog("AdminSessionThread : Answer from [127.000.000.001] not checked, the client left"));
    EXPECT_TRUE(waiting(1));
    release();
    ASSERT_TRUE(host_.waitForLog("AdminSessionThread : Wrong password from [127.000.000.002], next attempt in 1 s"));
    EXPECT_TRUE(stays->closedByServer());
    for (const std::string& line : log())
        EXPECT_EQ(line.find("Wrong password from [127.000.000.001]"), std::string::npos) << line;
}

// Two answers of a network wait at most; the next is refused at once, and
// the refusal is logged once a minute for the network.
TEST_F(AdminWaits, AnswersPastTheirNetworksTwoPlacesAreRefused)
{
    auto first = answering("127.0.0.1", "guess\r\n");
    auto second = answering("127.0.0.2", "guess\r\n");
    ASSERT_TRUE(waiting(2));
    for (const char* from : {"127.0.0.3", "127.0.0.4"}) {
        auto refused = answering(from, "guess\r\n");
        EXPECT_EQ(refused->rest(), "Too many logins waiting, try again later\r\n");
    }
    auto elsewhere = answering("127.0.1.1", "guess\r\n");
    EXPECT_TRUE(waiting(3)) << "another network still waits";
    // Both refused sessions are over, with whatever they log.
    ASSERT_TRUE(eventually([&] { return sessionsEnded_ == 2; }));
    const auto lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "MTServerThread4 : ADMIN connection from [127.000.000.003] refused, too many logins waiting"),
              1);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("[127.000.000.004] refused"), std::string::npos) << line;
        EXPECT_NE(line, "Login Failure -- Ending connection");
    }
}

}  // namespace
}  // namespace quorvel::testing
