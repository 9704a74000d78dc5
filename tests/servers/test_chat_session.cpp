// The chat session: its login texts byte for byte, a line in each mode, the
// chat macros, the wrap rule, the echo ring, and how sessions end (a close,
// a Kill, the idle hour, a client that stops reading, the close request).

#include "ChatFixture.h"

#include <sys/socket.h>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

class ChatSession : public ChatTest {};

const std::string kDel = "\x7f";

TEST_F(ChatSession, TheLoginRefusesWhatIsNoNameAndWelcomesTheFirstGoodOne)
{
    struct Case {
        const char* what;
        std::vector<std::string> packets;  // each sent as a receive of its own
        int refusals;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"one character", {"x\r\n", "ok\r\n"}, 1, "ok"},
        {"a tab", {"a\tb\r\n", "ab\r\n"}, 1, "ab"},
        {"a byte above 126", {"ab\xc3\xa9\r\n", "abe\r\n"}, 1, "abe"},
        {"two lines in one packet", {"a\r\nb\r\n", "ab\r\n"}, 1, "ab"},
        {"Telnet negotiation first", {"\xff\xfd\x01\xff\xfb\x03", "joe\r\n", "joe\r\n"}, 1, "joe"},
        {"256 characters", {std::string(256, 'n') + "\r\n", "nn\r\n"}, 1, "nn"},
        {"two blanks", {"  \r\n"}, 0, "  "},
        {"one character per packet", {"b", "o", "b", "\r", "\n"}, 0, "bob"},
        {"LF alone", {"amy\n"}, 0, "amy"},
    };
    startChat();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawTcpClient client(port(Listener::Chat));
        EXPECT_EQ(client.until("Enter User Name:  "), kChatGreeting);
        // A refused answer is waited for before the next one goes, so that
        // the two never arrive as one receive on a busy machine.
        int refusalsLeft = c.refusals;
        for (std::size_t i = 0; i < c.packets.size(); ++i) {
            const std::string& packet = c.packets[i];
            client.sendApart(packet);
            const bool endsAnAnswer = packet.find_first_of("\r\n") != std::string::npos;
            if (endsAnAnswer && refusalsLeft > 0 && i + 1 < c.packets.size()) {
                EXPECT_EQ(client.until(kReEnter), kReEnter);
                --refusalsLeft;
            }
        }
        EXPECT_EQ(refusalsLeft, 0);
        EXPECT_EQ(client.until(kBeginSession), chatWelcome(c.name));
        ASSERT_TRUE(eventually([&] { return rowPid(c.name) > 0; }));
        const auto rows = host_.chatUsers().rows();
        EXPECT_EQ(rows.back().user, c.name);
        EXPECT_EQ(rows.back().loginTime, "07/15 12:00:00");
        EXPECT_EQ(rows.back().address, "127.000.000.001");
    }
    EXPECT_TRUE(air().empty()) << "a line end left from the login went on the air";
}

// The welcome leaves at once: no part of it waits for the client to
// acknowledge the part before (a delayed acknowledgement costs 40 ms).
TEST_F(ChatSession, TheWelcomeFollowsTheNameAtOnceOnBothPorts)
{
    startChat();
    for (Listener listener : {Listener::Chat, Listener::Admin}) {
        SCOPED_TRACE(listener == Listener::Chat ? "chat" : "ADMIN");
        // A welcome held back for the client's delayed acknowledgement comes
        // 40 ms or more after the name, every time. The best of eight logins
        // under 30 ms tells that apart even on a busy machine, where the
        // session's low-priority thread may wait for a core.
        auto best = std::chrono::steady_clock::duration::max();
        for (int i = 0; i < 8; ++i) {
            RawTcpClient client(port(listener));
            client.until("Enter User Name:  ");
            const auto sent = std::chrono::steady_clock::now();
            client.send("user" + std::to_string(i) + "\r\n");
            ASSERT_TRUE(client.until(kBeginSession).ends_with(kBeginSession));
            best = std::min(best, std::chrono::steady_clock::now() - sent);
        }
        EXPECT_LT(best, 30ms);
    }
}

TEST_F(ChatSession, SilenceAtTheNamePromptEndsTheLoginWithoutARow)
{
    startChat(200ms);
    RawTcpClient client(port(Listener::Chat));
    EXPECT_EQ(client.until("Enter User Name:  "), kChatGreeting);
    client.send("half a na");
    EXPECT_TRUE(client.closedByServer());
    EXPECT_TRUE(host_.waitForLog("Login Failure -- Ending connection"));
    EXPECT_EQ(host_.chatUsers().size(), 0u);
}

// A name must come whole within the receive time-out from its first byte, and
// the login, refused names included, must end within twice that: a client
// that trickles bytes or sends names that are refused is sent away as a
// silent one is.
TEST_F(ChatSession, ATrickledNameOrEndlessRefusedNamesEndTheLogin)
{
    startChat(300ms);
    const struct {
        const char* what;
        std::string piece;
    } clients[] = {{"one byte at a time", "a"}, {"a one-letter name each time", "x\r\n"}};
    for (const auto& c : clients) {
        SCOPED_TRACE(c.what);
        const auto failures = [] (const auto& r) {
            return std::count(r.log.begin(), r.log.end(), "Login Failure -- Ending connection");
        };
        const auto before = failures(host_.record());
        RawTcpClient client(port(Listener::Chat));
        EXPECT_EQ(client.until("Enter User Name:  "), kChatGreeting);
        bool closed = false;
        // Each piece well within the time-out of the one before, for up to
        // ten times the time-out.
        for (int i = 0; i < 60 && !closed; ++i) {
            client.send(c.piece);
            closed = client.closedByServer(50);
        }
        EXPECT_TRUE(closed);
        EXPECT_TRUE(host_.waitFor([&](const auto& r) { return failures(r) == before + 1; }));
    }
    EXPECT_EQ(host_.chatUsers().size(), 0u);
}

TEST_F(ChatSession, AFiveBitLineGoesOutWithTheNameBetweenIdlePhasesAndComesBackUpperCase)
{
    startChat();
    auto bob = user("bob");
    auto amy = user("amy");
    bob->send("hi there\r\n");
    ASSERT_TRUE(linesDone(1));
    const std::string line = "\n\rBOB::  HI THERE\r\n";
    EXPECT_EQ(baudotText(), line);
    for (auto [ch, mode] : host_.record().baudotChars)
        EXPECT_EQ(mode, MODE_MILITARY);
    EXPECT_EQ(air(), (std::vector<std::string>{"IDLE 3/3/0", "IDLE 0/3/3", "WAIT 1"}));
    EXPECT_EQ(host_.sendText(), "\n\rbob::  hi there\r\n");
    EXPECT_TRUE(eventually([&] { return !host_.txBusy(); })) << "txBusy is released after the line";
    EXPECT_EQ(bob->until("\r\n"), line) << "the echo";
    EXPECT_EQ(amy->until("\r\n"), line) << "the others, from the ring";
    EXPECT_EQ(bob->drain(), "") << "its own line came back from the ring too";
}

TEST_F(ChatSession, EachModeHasItsCarrierAndItsEcho)
{
    startChat();
    auto bob = user("bob");
    const std::string line = "\n\rbob::  Hi\r\n";

    host_.set([](auto& s) { s.mode = MODE_ASCII; });
    bob->send("Hi\r\n");
    ASSERT_TRUE(linesDone(1));
    EXPECT_EQ(sentText(), line);
    EXPECT_EQ(bob->until("\r\n"), line);

    host_.set([](auto& s) { s.mode = MODE_PSK31; });
    bob->send("Hi\r\n");
    ASSERT_TRUE(linesDone(2));
    EXPECT_EQ(sentText(), line + line) << "PSK31 goes through SendChar to the engine";
    const std::vector<std::pair<int, int>> pskIdle(line.size(), {0, 0});
    EXPECT_EQ(host_.record().pskChars, pskIdle);
    EXPECT_EQ(bob->until("\r\n"), line);

    host_.set([](auto& s) { s.mode = MODE_CW; });
    bob->send("Hi\r\n");
    ASSERT_TRUE(linesDone(3));
    const auto cw = host_.record().cwChars;
    EXPECT_EQ(std::string(cw.begin(), cw.end()), line);
    EXPECT_EQ(host_.record().morseHolds, 0) << "the Morse timer is held for the line and released";
    EXPECT_EQ(bob->drain(), "") << "a Morse line has no echo";
    EXPECT_TRUE(host_.record().baudotChars.empty());
}

// The sessions know no modes: each character goes to the station with the
// options of its kind of session, the chat's with the shared wrap column and
// its client, the ADMIN's as typed.
TEST_F(ChatSession, EachSessionHandsItsCharactersToTheStationWithItsOwnOptions)
{
    host_.set([](auto& s) {
        s.autoLine72 = 68;
        s.mode = MODE_CW;
    });
    startChat();
    auto bob = user("bob");
    auto ann = user("ann", Listener::Admin);
    bob->send("hi\r\n");
    ASSERT_TRUE(linesDone(1));
    ann->send("x");
    const std::string line = "\n\rbob::  hi\r\n";
    ASSERT_TRUE(host_.waitFor([&](const auto& r) { return r.airRequests.size() == line.size() + 1; }));
    const auto requests = host_.record().airRequests;
    for (std::size_t i = 0; i < line.size(); ++i) {
        EXPECT_EQ(requests[i].c, line[i]) << i;
        EXPECT_TRUE(requests[i].options == AirOptions::chatLine(63)) << i;
        EXPECT_TRUE(requests[i].withClient) << i;
    }
    EXPECT_EQ(requests.back().c, 'x');
    EXPECT_TRUE(requests.back().options == AirOptions::adminByte(63));
    EXPECT_TRUE(requests.back().withClient) << "its client gets the CR LF of a wrap";
    EXPECT_EQ(host_.record().morseHolds, 0) << "the line released what it held";
}

TEST_F(ChatSession, ChatMacrosAnswerTheClientAlone)
{
    startChat();
    auto bob = user("bob");
    const std::string prefix = "\n\rbob::  ";

    host_.set([](auto& s) { s.mode = MODE_ASCII; });
    bob->send("^D^2\r\n");
    ASSERT_TRUE(linesDone(1));
    EXPECT_EQ(sentText(), prefix + "^D^2\r\n") << "the air gets the macro as typed";
    EXPECT_EQ(bob->until("\r\n"), prefix + kDel + "Wednesday, July 15, 2026" + kDel + kDel + "\a\a" + kDel + "\r\n");

    host_.set([](auto& s) { s.mode = MODE_PSK31; });
    bob->send("^t\r\n");
    ASSERT_TRUE(linesDone(2));
    EXPECT_EQ(bob->until("\r\n"), prefix + kDel + "12:00(UTC)t\r\n");

    host_.set([](auto& s) { s.mode = MODE_ITA2; });
    bob->send("^U^w^x\r\n");
    ASSERT_TRUE(linesDone(3));
    EXPECT_EQ(bob->until("\r\n"),
              "\n\rBOB::  " + kDel + "12:00(UTC)" + kDel + kDel + "Wednesday" + kDel + kDel + "X\r\n");

    host_.set([](auto& s) { s.mode = MODE_CW; });
    bob->send("^L\r\n");
    ASSERT_TRUE(linesDone(4));
    EXPECT_EQ(bob->drain(), "July 15, 2026") << "in Morse only the macro texts reach the client";
}

TEST_F(ChatSession, FiveBitLinesWrapAtABlankPastTheWrapColumnOrAfterTheLineLength)
{
    host_.set([](auto& s) { s.autoLine72 = 68; });
    startChat();
    auto bob = user("bob");
    // "BOB::  " takes columns 1 to 7 after the leading "\n\r".
    const std::string noBlank(100, 'A');
    bob->send(noBlank + "\r\n");
    ASSERT_TRUE(linesDone(1));
    std::string expected = "\n\rBOB::  " + std::string(62, 'A') + "\r\n" + std::string(38, 'A') + "\r\n";
    EXPECT_EQ(baudotText(), expected) << "broken after column 69";
    EXPECT_EQ(bob->until(expected), expected) << "the client too";
    bob->drain();

    // A blank in column 64 ends the line after it.
    const std::string blank = std::string(56, 'B') + " " + std::string(20, 'C');
    bob->send(blank + "\r\n");
    ASSERT_TRUE(linesDone(2));
    EXPECT_EQ(baudotText().substr(expected.size()),
              "\n\rBOB::  " + std::string(56, 'B') + " \r\n" + std::string(20, 'C') + "\r\n");

    host_.set([](auto& s) { s.autoLine72 = 0; });
    auto amy = user("amy");  // 0 means no limit
    const std::size_t before = baudotText().size();
    amy->send(noBlank + " " + noBlank + "\r\n");
    ASSERT_TRUE(linesDone(3));
    EXPECT_EQ(baudotText().substr(before), "\n\rAMY::  " + noBlank + " " + noBlank + "\r\n");
}

TEST_F(ChatSession, TextAfterTheLastLineEndWaitsForTheNextLineAndLinesThatCameTogetherGoAsOne)
{
    host_.set([](auto& s) { s.mode = MODE_ASCII; });
    startChat();
    auto bob = user("bob");
    bob->send("one\r\ntwo\r\nthr");
    ASSERT_TRUE(linesDone(1));
    bob->send("ee\r\n");
    ASSERT_TRUE(linesDone(2));
    EXPECT_EQ(sentText(), "\n\rbob::  one\r\ntwo\r\n\n\rbob::  three\r\n");

    bob->send("\r\n");  // an empty line never goes on the air
    ASSERT_TRUE(takenIn(*bob, "bob"));
    bob->send("four\r\n");
    ASSERT_TRUE(linesDone(3));
    EXPECT_TRUE(sentText().ends_with("one\r\ntwo\r\n\n\rbob::  three\r\n\n\rbob::  four\r\n"));
    const auto done = air();
    EXPECT_EQ(std::count(done.begin(), done.end(), "WAIT 1"), 3);
}

TEST_F(ChatSession, TheLoginsLineEndIsNotALineAndTextAfterItIsKept)
{
    host_.set([](auto& s) { s.mode = MODE_ASCII; });
    startChat();
    RawTcpClient client(port(Listener::Chat));
    client.until("Enter User Name:  ");
    client.send("bob\r");
    // The welcome says the name was taken; its LF comes in a packet of its own.
    client.until(kBeginSession);
    client.send("\nhello\r\n");
    ASSERT_TRUE(linesDone(1));
    EXPECT_EQ(sentText(), "\n\rbob::  hello\r\n");

    RawTcpClient eve(port(Listener::Chat));
    eve.until("Enter User Name:  ");
    eve.send("eve\r\nat on");
    eve.until(kBeginSession);
    eve.send("ce\r\n");
    ASSERT_TRUE(linesDone(2));
    EXPECT_TRUE(sentText().ends_with("\n\rbob::  hello\r\n\n\reve::  at once\r\n")) << sentText();
}

TEST_F(ChatSession, WhatWentOnTheAirDuringTheLoginFollowsItUnlessItWrappedTheRing)
{
    startChat();
    for (int k : {100, 300}) {
        SCOPED_TRACE(k);
        RawTcpClient client(port(Listener::Chat));
        client.until("Enter User Name:  ");
        std::string written;
        for (int i = 0; i < k; ++i) {
            written += char('a' + i % 26);
            host_.echoRing().write(static_cast<unsigned char>(written.back()));
        }
        client.send("name" + std::to_string(k) + "\r\n");
        client.until(kBeginSession);
        // What the ring still holds, and nothing before it.
        const std::string kept = written.substr(written.size() - std::size_t(k % 256));
        EXPECT_EQ(client.until(kept), kept);
    }
}

TEST_F(ChatSession, ALineWaitsWhileAFileHoldsTheTransmitter)
{
    host_.set([](auto& s) { s.mode = MODE_ASCII; });
    startChat();
    auto bob = user("bob");
    ASSERT_TRUE(host_.takeTxBusy());  // the file sender
    bob->send("later\r\n");
    ASSERT_TRUE(eventually([&] { return bob->unacknowledged() == 0; }));
    host_.echoRing().write('F');  // the file goes on; the session forwards it
    EXPECT_EQ(bob->until("F"), "F");
    awaitPass(*bob);  // the session has had the line since, and left it
    EXPECT_EQ(sentText(), "");
    host_.releaseTxBusy();
    ASSERT_TRUE(linesDone(1));
    EXPECT_EQ(sentText(), "\n\rbob::  later\r\n");
}

// The end of a file goes on the air (into the ring) in the moment between the
// session's last look at the ring and its take of txBusy, which succeeds at
// once: the user still gets the whole of it, before the echo of its own line.
TEST_F(ChatSession, WhatWentOnTheAirJustBeforeTheTakeReachesTheUserBeforeItsLine)
{
    std::atomic<bool> written{false};
    host_.beforeTryTake([&] {
        if (!written.exchange(true))
            for (char c : std::string("THE BAND \r\nEND"))
                host_.echoRing().write(static_cast<unsigned char>(c));
    });
    startChat();
    auto bob = user("bob");
    bob->send("hi\r\n");
    ASSERT_TRUE(linesDone(1));
    EXPECT_EQ(bob->until("HI\r\n"), "THE BAND \r\nEND\n\rBOB::  HI\r\n");
}

TEST_F(ChatSession, AutostartKeysForALineAndReleasesWhenTheQueueIsEmpty)
{
    host_.set([](auto& s) {
        s.autoStart = true;
        s.mode = MODE_ASCII;
    });
    startChat();
    auto bob = user("bob");
    bob->send("a\r\n");
    ASSERT_TRUE(linesDone(1));
    EXPECT_EQ(air(), (std::vector<std::string>{"TX", "IDLE 3/3/0", "IDLE 0/3/3", "RX", "WAIT 1"}));

    host_.setQueue({"news.txt"});
    bob->send("b\r\n");
    ASSERT_TRUE(linesDone(2));
    EXPECT_EQ(air().size(), 9u) << "a queue with entries keeps the transmitter on";
    EXPECT_EQ(air().back(), "WAIT 1");
    EXPECT_EQ(air()[7], "IDLE 0/3/3");
}

TEST_F(ChatSession, AClientThatClosesIsGoneFromTheListAtOnce)
{
    startChat();
    auto bob = user("bob");
    const int pid = rowPid("bob");
    const auto closed = std::chrono::steady_clock::now();
    bob.reset();
    ASSERT_TRUE(eventually([&] { return host_.chatUsers().size() == 0; }, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 1s);
    EXPECT_TRUE(host_.waitForLog("Ending connection for [" + std::to_string(pid) + "] bob "));
}

TEST_F(ChatSession, AKilledSessionLeavesANewConnectionOnTheSameDescriptorAlone)
{
    startChat();
    auto bob = user("bob");
    const auto rows = host_.chatUsers().rows();
    ASSERT_EQ(rows.size(), 1u);
    // The next client's own socket is made now, so that the server's next
    // accept may get the number that the killed session frees.
    RawTcpClient amy(RawTcpClient::Unconnected{});
    ASSERT_TRUE(host_.chatUsers().kill(rows[0].id));
    EXPECT_TRUE(bob->closedByServer());
    ASSERT_TRUE(host_.waitForLog("Ending connection for [" + rows[0].pid + "] bob "));

    amy.connect(port(Listener::Chat));
    amy.until("Enter User Name:  ");
    amy.send("amy\r\n");
    amy.until(kBeginSession);
    ASSERT_TRUE(eventually([&] { return rowPid("amy") > 0; }));
    EXPECT_EQ(rowPid("amy"), std::stoi(rows[0].pid)) << "the system gave the new connection the same number";
    ASSERT_TRUE(eventually([&] { return threadsEnded() == 1; })) << "bob's session has done all it does";
    const auto after = host_.chatUsers().rows();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].user, "amy");
    host_.set([](auto& s) { s.mode = MODE_ASCII; });
    amy.send("still here\r\n");
    ASSERT_TRUE(linesDone(1));
    EXPECT_EQ(amy.until("\r\n", 2000), "\n\ramy::  still here\r\n");
}

TEST_F(ChatSession, AClientThatStopsReadingIsDisconnectedAndTheOthersGoOn)
{
    startChat();
    RawTcpClient idle(port(Listener::Chat));
    idle.setReceiveBuffer(4096);
    idle.until("Enter User Name:  ");
    idle.send("idle\r\n");
    idle.until(kBeginSession);
    auto amy = user("amy");
    ASSERT_TRUE(eventually([&] { return host_.chatUsers().size() == 2; }));

    // The file sender writes on and never waits for a chat user; one that
    // reads keeps getting the text. The writer here waits for amy after every
    // 255 characters, so that her nice-19 session never falls a whole ring
    // behind (which would lose text by design) on a busy machine.
    std::atomic<bool> done{false};
    std::atomic<std::size_t> amyGot{0};
    std::thread reader([&] {
        while (!done)
            amyGot += amy->drain(5).size();
    });
    std::size_t written = 0;
    const auto started = std::chrono::steady_clock::now();
    while (host_.chatUsers().size() == 2 && std::chrono::steady_clock::now() - started < 20s) {
        for (int i = 0; i < 255; ++i)
            host_.echoRing().write('x');
        written += 255;
        if (!eventually([&] { return amyGot.load() >= written; }))
            break;
    }
    // Everything written reaches amy, also what came after the idle client went.
    EXPECT_TRUE(eventually([&] { return amyGot.load() >= written; }));
    done = true;
    reader.join();
    amyGot += amy->drain(50).size();
    ASSERT_EQ(host_.chatUsers().size(), 1u);
    EXPECT_EQ(host_.chatUsers().rows()[0].user, "amy");
    const auto lines = log();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("ChatSessionThread : [") && l.ends_with("] idle leaves 65536 bytes unread -- Ending connection");
    }));
    EXPECT_GT(written, 64'000u) << "the idle client was dropped only after it left 64 KB unread";
    EXPECT_EQ(amyGot.load(), written) << "the reader got all of it";
}

TEST_F(ChatSession, AnHourWithoutInputEndsTheSession)
{
    startChat();
    auto bob = user("bob");
    const int pid = rowPid("bob");
    clock_.advanceBy(3600 * platform::kNanosPerSecond);
    awaitPass(*bob);
    EXPECT_EQ(host_.chatUsers().size(), 1u) << "an hour is not more than an hour";
    clock_.advanceBy(platform::kNanosPerSecond);
    EXPECT_TRUE(host_.waitForLog("Ending connection for [" + std::to_string(pid) + "] bob "));
    EXPECT_TRUE(bob->closedByServer());
}

TEST_F(ChatSession, TheCloseRequestEndsSessionsWhateverTheyWaitFor)
{
    startChat();
    RawTcpClient login(port(Listener::Chat));  // at the name prompt
    login.until("Enter User Name:  ");
    auto chatting = user("bob");
    auto waiting = user("amy");  // a line waiting for txBusy
    ASSERT_TRUE(host_.takeTxBusy());
    waiting->send("line\r\n");
    ASSERT_TRUE(eventually([&] { return waiting->unacknowledged() == 0; }));
    awaitPass(*waiting);  // it has had its line since, and waits for txBusy

    const auto asked = std::chrono::steady_clock::now();
    host_.shutdownSignal().request();
    EXPECT_TRUE(login.closedByServer(5000));
    EXPECT_TRUE(chatting->closedByServer(5000));
    EXPECT_TRUE(waiting->closedByServer(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_TRUE(eventually([&] { return host_.chatUsers().size() == 0; }));
    EXPECT_EQ(sentText(), "");
}

}  // namespace
}  // namespace quorvel::testing
