// The servers in the station: started with the port settings at start-up,
// mails handed to the window's queue even in the middle of a send, and ended
// at closing.

#include "StationFixture.h"
#include "platform/net/Socket.h"
#include "support/RawTcpClient.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace quorvel;
using quorvel::testing::RawTcpClient;
using quorvel::testing::StationTest;

class StationServers : public StationTest {
protected:
    int smtpPort() { return dlg_->servers()->boundPort(servers::Listener::Smtp1); }
    std::string greeting() { return "220 " + platform::net::hostName() + " Simple Mail Transfer Service Ready\r\n"; }
    bool logged(const std::string& text)
    {
        const auto log = logTexts();
        return std::find(log.begin(), log.end(), text) != log.end();
    }
};

TEST_F(StationServers, PortsOfZeroInTheSettingsFileStartNoListener)
{
    writeFile("Quorvel.ini",
              "QELTEMAILSMTPPORTS=0,0\r\nQELTTELNETPORTNUMBER=0\r\nQELTADMINPORTNUMBER=0\r\n");
    dlg_->OnInitDialog();
    for (const char* line : {"SMTP Port Number 1 disabled", "SMTP Port Number 2 disabled", "QELT Telnet Port disabled",
                             "Admin Telnet Port disabled"})
        EXPECT_TRUE(logged(line)) << line;
    const auto rows = dlg_->m_chatUsers.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].user, "CHAT DISABLED");
    EXPECT_EQ(rows[1].user, "ADMIN DISABLED");
    EXPECT_FALSE(dlg_->m_chatUsers.enabled());
    EXPECT_EQ(smtpPort(), 0);
}

// The hand-over runs inside the pumping waits of a file send: the mail is
// queued and answered while the send is still under way.
TEST_F(StationServers, AMailIsQueuedAndAnsweredInTheMiddleOfAFileSend)
{
    dlg_->OnInitDialog();
    EXPECT_EQ(dlg_->st.smtpServerName.get(), platform::net::hostName());
    writeFile("data/a.txt", "RYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRY");
    dlg_->m_queueList.assign({"07/15/2026 18:00:00 a.txt"});

    RawTcpClient client(smtpPort());
    ASSERT_TRUE(client.connected());
    ASSERT_EQ(client.line(), greeting());
    client.send("RCPT TO:<qelt@station.org>\r\n");
    ASSERT_EQ(client.line(), "250 Recipient OK\r\n");
    client.send("DATA\r\n");
    ASSERT_EQ(client.line(), "354 Send Data\r\n");
    client.send("Subject: during\r\n\r\nQST QST\r\n");

    std::atomic<bool> replied{false};
    std::string reply;
    std::thread reader([&] {
        reply = client.line();
        replied = true;
        pump_->notify();
    });
    int lockAtReply = -1;
    std::vector<std::string> queueAtReply;
    std::chrono::steady_clock::duration handOverTime{};
    after(5, [&] {
        // 5 s into the send: the end of the mail arrives.
        const auto sent = std::chrono::steady_clock::now();
        client.send(".\r\n");
        pump_->waitUntil([&] { return replied.load(); });
        handOverTime = std::chrono::steady_clock::now() - sent;
        lockAtReply = dlg_->st.localLock;
        queueAtReply = dlg_->m_queueList.lines();
    });
    dlg_->CmEnable();
    runSeconds(1.01);
    reader.join();

    EXPECT_EQ(reply, "250 message succesfully stored as \"during.txt\"\r\n");
    EXPECT_EQ(lockAtReply, 1) << "the send had ended before the mail was answered";
    EXPECT_LT(handOverTime, std::chrono::seconds(2));
    ASSERT_EQ(queueAtReply.size(), 1u);
    EXPECT_NE(queueAtReply[0].find(" during.txt"), std::string::npos);
    EXPECT_EQ(readFile("data/schedule_temp.lst"), "during.txt\n");
    EXPECT_EQ(readFile("data/during.txt"), "Subject: during\r\n\r\r\nQST QST\r\r\nNNNN\r\r\n");
    EXPECT_TRUE(logged("StoreDataMessage : \"data/during.txt\" submitted to queue"));
}

TEST_F(StationServers, ClosingEndsEverySession)
{
    dlg_->OnInitDialog();
    RawTcpClient idle(smtpPort());
    ASSERT_EQ(idle.line(), greeting());
    dlg_->DestroyWindow();
    EXPECT_EQ(dlg_->servers(), nullptr);
    EXPECT_TRUE(idle.closedByServer(5000));
    const auto log = logTexts();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Ending connection");
    EXPECT_EQ(log.back(), "***** Quorvel has been TERMINATED *****");
}

// A chat line through the real station: it goes out of the serial port
// between the idle phases, comes back to its writer as the echo and reaches
// another user from the echo ring.
TEST_F(StationServers, AChatLineGoesOutOfThePortAndReachesTheOtherUsers)
{
    // A pumping wait runs the virtual clock from tick to tick as fast as the
    // machine goes, faster than sessions on a busy core read: no idle hour here.
    dlg_->serverOptions.chatIdleLimit = std::chrono::hours(24 * 365);
    dlg_->OnInitDialog();
    dlg_->OnCommand(ids::ID_MODE_ASCII);
    dlg_->st.TxLine = int(ids::ID_RS232CONTROL_RTS);
    dlg_->OnComPort(1);
    ASSERT_TRUE(dlg_->carriers().serial.portOpen());
    recorder_->clearEvents();
    const int port = dlg_->servers()->boundPort(servers::Listener::Chat);
    RawTcpClient bob(port);
    RawTcpClient amy(port);
    std::size_t loggedIn = 0;
    for (auto [client, name] : {std::pair{&bob, "bob"}, std::pair{&amy, "amy"}}) {
        client->until("Enter User Name:  ");
        client->send(std::string(name) + "\r\n");
        client->until("\n\r------------- Begin Session ---------------------\n\r\n\r");
        // The row follows the welcome; the next user logs in after it.
        ++loggedIn;
        ASSERT_TRUE(settlesWithoutTheClock([&] { return dlg_->m_chatUsers.size() == loggedIn; }));
    }
    const auto rows = dlg_->m_chatUsers.rows();
    EXPECT_EQ(rows[0].user, "bob");
    EXPECT_EQ(rows[1].user, "amy");

    bob.send("hi there\r\n");
    ASSERT_TRUE(settlesWithoutTheClock([&] { return dlg_->st.txBusy != 0; }));
    // The text window shows the line only while the session holds txBusy, so
    // both together mean the line is over, however fast it went.
    const std::string line = "\n\rbob::  hi there\r\n";
    pump_->waitUntil([&] { return dlg_->view.fields.get(ids::IDC_SEND_TEXT) == line && dlg_->st.txBusy == 0; });
    std::string air;
    for (auto b : recorder_->bytes())
        air += char(b);
    EXPECT_EQ(air, "\n\rbob::  hi there\r\n");
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_SEND_TEXT), "\n\rbob::  hi there\r\n");
    EXPECT_EQ(bob.until("\r\n", 5000), "\n\rbob::  hi there\r\n");
    EXPECT_EQ(amy.until("\r\n", 5000), "\n\rbob::  hi there\r\n");

    bob.closeWriting();
    ASSERT_TRUE(settlesWithoutTheClock([&] { return dlg_->m_chatUsers.size() == 1; }));
    EXPECT_TRUE(logged("Ending connection for [" + rows[0].pid + "] bob "));
}
