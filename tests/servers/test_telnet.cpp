// The internet link's socket against a real peer (Python) on loopback.
#include "servers/Telnet.h"

#include "platform/Clock.h"
#include "platform/Pump.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace quorvel {
namespace {

// The station's side: what the link asked of it.
class RecordingLinkHost final : public LinkHost {
public:
    // The host keeps every log line and every call in order, so a test can compare the whole
    // sequence, e.g. {"CmResume","CmRX","CmPause"} after one connection and hang-up.
    void AddLog(const std::string& text) override { log.push_back(text); }
    void CmRX() override { calls.push_back("CmRX"); }
    void CmPause() override { calls.push_back("CmPause"); }
    void CmResume() override { calls.push_back("CmResume"); }
    // Returns the setting as it is at the time of the call; the second test blanks it, and the
    // peer then receives only the two line feeds.
    std::string linkPassword() const override { return password; }

    // Matches whole log lines exactly; prefix checks use rfind(text, 0) instead.
    bool logged(const std::string& text) const { return std::find(log.begin(), log.end(), text) != log.end(); }

    std::string password = "s3cret";
    std::vector<std::string> log;
    std::vector<std::string> calls;
};

class RecordingAsker final : public platform::Asker {
public:
    // Records the caption and text and returns the default answer unchanged; every test expects
    // nothing to be asked.
    platform::BoxAnswer ask(const std::string& text, const std::string& caption, platform::BoxButtons,
                            platform::BoxAnswer answer) override
    {
        asked.push_back(caption + ": " + text);
        return answer;
    }
    std::vector<std::string> asked;
};

// Lower-case hex, two digits a byte, high nibble first: "\n" becomes "0a", so "s3cret\n\n" becomes
// 16 characters, the form the peer's send and recv commands use.
std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class LinkTest : public ::testing::Test {
protected:
    // Each wait in the pump gives up after ten seconds of monotonic time.
    static constexpr platform::Nanos kPatience = 10 * platform::kNanosPerSecond;

    void SetUp() override { pump_ = std::make_unique<platform::Pump>(clock_); }
    // Closing the peer's input lets it end by itself; one still running after five seconds is
    // killed.
    void TearDown() override
    {
        for (auto& peer : peers_) {
            peer->closeWriteChannel();
            if (!peer->waitForFinished(5000))
                peer->kill();
        }
        peers_.clear();
    }

    // Waits in the pump (the link's notifications are served) until `pred` holds.
    bool waitFor(const std::function<bool()>& pred)
    {
        // The deadline is absolute: the current monotonic time plus kPatience.
        return pump_->waitUntil(pred, clock_.monotonicNs() + kPatience);
    }

    QProcess& startPeer()
    {
        // Peers are held by pointer, so a reference returned here stays valid as more are started.
        peers_.push_back(std::make_unique<QProcess>());
        QProcess& peer = *peers_.back();
        peer.start(QStringLiteral(QUORVEL_PYTHON3), {QStringLiteral(QUORVEL_LINK_PEER)});
        EXPECT_TRUE(peer.waitForStarted(5000));
        return peer;
    }

    // Gives the peer a command and waits in the pump for its answer.
    std::string ask(QProcess& peer, const std::string& command)
    {
        // While it waits for the answer line, the pump also serves the link's notifications, so
        // the link's socket keeps working.
        peer.write((command + "\n").c_str());
        // On timeout an empty string comes back, which fails the comparisons that follow.
        if (!waitFor([&] { return peer.canReadLine(); })) {
            ADD_FAILURE() << "the peer did not answer " << command;
            return {};
        }
        return peer.readLine().trimmed().toStdString();
    }

    platform::RealClock clock_;
    std::unique_ptr<platform::Pump> pump_;
    RecordingLinkHost host_;
    RecordingAsker asker_;
    std::vector<std::unique_ptr<QProcess>> peers_;
};

TEST_F(LinkTest, AConnectionSendsThePasswordAndTwoLineFeedsEachTimeAndResumes)
{
    QProcess& peer = startPeer();
    // The peer listens on a port of its choosing and answers with its number.
    const int port = std::stoi(ask(peer, "listen"));
    Telnet link(host_, *pump_, asker_);
    // false means the connect has begun; true means it was refused at once, as at the empty host
    // and the second connect below.
    EXPECT_FALSE(link.StartSocketConnect("127.0.0.1", port));
    EXPECT_EQ(ask(peer, "accept"), "accepted");
    // The password and two line feeds: 6 + 2 = 8 bytes.
    EXPECT_EQ(ask(peer, "recv 8"), hex("s3cret\n\n"));
    // The state change and CmResume may come in separate pump turns, so both are awaited together.
    ASSERT_TRUE(waitFor([&] { return link.linkState() == LINK_CONNECTED && !host_.calls.empty(); }));
    EXPECT_EQ(host_.calls, std::vector<std::string>{"CmResume"});
    EXPECT_EQ(host_.password, "s3cret");  // the setting itself is unchanged

    // One line end a receive: what follows it stays.
    EXPECT_EQ(ask(peer, "send " + hex("abc\ndef")), "sent");
    // From "abc\ndef" the text up to the line end is dropped, leaving "def"; "gh" without a line
    // end is then appended.
    EXPECT_TRUE(waitFor([&] { return link.receivedText() == "def"; })) << link.receivedText();
    EXPECT_EQ(ask(peer, "send " + hex("gh")), "sent");
    EXPECT_TRUE(waitFor([&] { return link.receivedText() == "defgh"; }));

    // Whole pieces of a file, and an echo of what comes in.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("quorvel-link-" + std::to_string(::getpid()) + ".txt")).string();
    std::string text(2048, 'r');
    // Marking the first byte shows a shifted or truncated file in the comparison.
    text[0] = 'F';
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_TRUE(SendFileToSocket(link, path));
    EXPECT_EQ(ask(peer, "recv 2048"), hex(text));
    std::filesystem::remove(path);
    // Once the file is gone, nothing is sent and false comes back.
    EXPECT_FALSE(SendFileToSocket(link, path));
    link.setEcho(true);
    EXPECT_EQ(ask(peer, "send " + hex("ping")), "sent");
    // With echo on, what the link receives is written back to the peer.
    EXPECT_EQ(ask(peer, "recv 4"), hex("ping"));

    // The peer hangs up: transmitter off, paused, the text gone.
    EXPECT_EQ(ask(peer, "close"), "closed");
    ASSERT_TRUE(waitFor([&] { return link.linkState() == LINK_CLOSED; }));
    // The hang-up adds CmRX, then CmPause, after the earlier CmResume.
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"CmResume", "CmRX", "CmPause"}));
    EXPECT_EQ(link.receivedText(), "");
    EXPECT_EQ(link.Send("late"), -1);

    // Every new connection sends the password once more, the same.
    link.setLinkTarget("127.0.0.1", port);
    // Reconnect uses the target just set; the same peer accepts again on its listening port.
    EXPECT_FALSE(link.Reconnect());
    EXPECT_EQ(ask(peer, "accept"), "accepted");
    EXPECT_EQ(ask(peer, "recv 8"), hex("s3cret\n\n"));
    // The earlier three calls plus this connection's CmResume.
    EXPECT_TRUE(waitFor([&] { return host_.calls.size() == 4; }));
    EXPECT_EQ(host_.calls.back(), "CmResume");
    EXPECT_TRUE(link.StartSocketConnect("127.0.0.1", port));  // it holds a link already
    EXPECT_TRUE(asker_.asked.empty());
}

TEST_F(LinkTest, AReceiveThatBeginsWithALineEndEmptiesTheText)
{
    QProcess& peer = startPeer();
    const int port = std::stoi(ask(peer, "listen"));
    // With an empty password only the two line feeds go out.
    host_.password = "";
    Telnet link(host_, *pump_, asker_);
    link.StartSocketConnect("127.0.0.1", port);
    ask(peer, "accept");
    EXPECT_EQ(ask(peer, "recv 2"), hex("\n\n"));
    ASSERT_TRUE(waitFor([&] { return link.linkState() == LINK_CONNECTED; }));
    // The echo tells the peer that a piece was received on its own.
    link.setEcho(true);
    // Waiting for each piece's echo shows the link has read that piece before its text is checked.
    auto deliver = [&](const std::string& piece) {
        ask(peer, "send " + hex(piece));
        EXPECT_EQ(ask(peer, "recv " + std::to_string(piece.size())), hex(piece));
    };
    // A piece that begins with a line end clears everything, what follows it too: "" rather than
    // "xyz".
    deliver("\nxyz");
    EXPECT_EQ(link.receivedText(), "");
    // After other text the line end takes only what comes before it.
    deliver("partial");
    EXPECT_EQ(link.receivedText(), "partial");
    // With "partial" held, the same piece drops "partial\n" and keeps "xyz".
    deliver("\nxyz");
    EXPECT_EQ(link.receivedText(), "xyz");
}

TEST_F(LinkTest, TextWithoutLineEndsIsKeptToItsLast64Kilobytes)
{
    QProcess& peer = startPeer();
    const int port = std::stoi(ask(peer, "listen"));
    Telnet link(host_, *pump_, asker_);
    link.StartSocketConnect("127.0.0.1", port);
    ask(peer, "accept");
    ask(peer, "recv 8");
    ASSERT_TRUE(waitFor([&] { return link.linkState() == LINK_CONNECTED; }));
    // 100 KiB of 'a' ending in ten 'z's; only the newest kMaxReceivedText bytes may remain.
    std::string flood(100 * 1024, 'a');
    std::fill(flood.end() - 10, flood.end(), 'z');
    ask(peer, "send " + hex(flood));
    // Size and last byte together show that the whole flood has arrived, not just an early part of
    // it.
    ASSERT_TRUE(waitFor([&] { return link.receivedText().size() == Telnet::kMaxReceivedText &&
                                     link.receivedText().back() == 'z'; }));
    EXPECT_EQ(link.receivedText(), flood.substr(flood.size() - Telnet::kMaxReceivedText));
}

TEST_F(LinkTest, AListenerTakesOneCallerAndRefusesTheNextWithItsText)
{
    Telnet listener(host_, *pump_, asker_);
    // Port 0 lets the system choose; listeningPort reports the one chosen.
    ASSERT_FALSE(listener.StartSocketListen(0));
    EXPECT_EQ(listener.linkState(), LINK_LISTENING);
    const int port = listener.listeningPort();
    ASSERT_GT(port, 0);

    // One peer process makes the three callers, one after the other.
    QProcess& peer = startPeer();
    const std::string connect = "connect " + std::to_string(port);
    EXPECT_EQ(ask(peer, connect), "connected");
    ASSERT_TRUE(waitFor([&] { return listener.linkState() == LINK_CONNECTED; }));
    EXPECT_EQ(listener.peerName(), "127.0.0.1");
    // The accepted link is a separate object from the listener, and it is the one that sends.
    ASSERT_NE(listener.linkConnection(), nullptr);
    EXPECT_EQ(listener.linkConnection()->linkState(), LINK_CONNECTED);

    EXPECT_EQ(ask(peer, connect), "connected");
    // A second caller, while one is held, receives this text and is not taken.
    EXPECT_EQ(ask(peer, "recvall"), hex("Port already has connection from [127.0.0.1] \n\r Connection Reset"));

    // The accepted link carries text both ways.
    EXPECT_EQ(ask(peer, "use 0"), "using");
    EXPECT_EQ(listener.linkConnection()->Send("hello"), 5);
    EXPECT_EQ(ask(peer, "recv 5"), hex("hello"));

    // Once the link is down the next caller is taken.
    EXPECT_EQ(ask(peer, "close"), "closed");
    // When the accepted link closes, the listener goes back to LISTENING, and the host sees CmRX
    // and CmPause but no CmResume.
    ASSERT_TRUE(waitFor([&] { return listener.linkState() == LINK_LISTENING; }));
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"CmRX", "CmPause"}));
    EXPECT_EQ(ask(peer, connect), "connected");
    EXPECT_TRUE(waitFor([&] { return listener.linkState() == LINK_CONNECTED; }));
    EXPECT_EQ(listener.linkConnection()->linkState(), LINK_CONNECTED);
}

TEST_F(LinkTest, FailuresAreLoggedAndNeverTakenForALink)
{
    Telnet idle(host_, *pump_, asker_);
    // Never connected: Send returns -1, even for empty text.
    EXPECT_EQ(idle.Send("x"), -1);
    EXPECT_EQ(idle.Send(""), -1);

    EXPECT_TRUE(idle.StartSocketConnect("", 23));
    EXPECT_TRUE(host_.logged("StartSocketConnect - Error connecting"));

    // A port where nobody listens: the connect fails later, and no link rises.
    auto probe = std::make_unique<Telnet>(host_, *pump_, asker_);
    ASSERT_FALSE(probe->StartSocketListen(0));
    const int port = probe->listeningPort();
    Telnet busy(host_, *pump_, asker_);
    EXPECT_TRUE(busy.StartSocketListen(port));
    EXPECT_EQ(busy.linkState(), LINK_ERROR);
    EXPECT_TRUE(host_.logged("StartSocketListen - Error creating socket"));
    probe.reset();

    Telnet caller(host_, *pump_, asker_);
    // The connect begins without error; the refusal comes later, through the pump, as a log line.
    EXPECT_FALSE(caller.StartSocketConnect("127.0.0.1", port));
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(host_.log.begin(), host_.log.end(), [](const std::string& l) {
            return l.rfind("Telnet::OnConnect - Error connecting: ", 0) == 0;
        });
    }));
    // The failed connect leaves the link CLOSED, with no host calls and no question asked.
    EXPECT_EQ(caller.linkState(), LINK_CLOSED);
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_TRUE(asker_.asked.empty());
    EXPECT_EQ(caller.Send("x"), -1);
    // And it may try again.
    EXPECT_FALSE(caller.StartSocketConnect("127.0.0.1", port));
}

}  // namespace
}  // namespace quorvel
