// The SMTP dialogue byte for byte over raw sockets: the reply table of both
// ports, whole-line commands however they are split, the error count, the
// recipient test, the DATA phase's end in any split, and the time-out.

#include "ServerFixture.h"
#include "support/Eventually.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

class SmtpSession : public ServerTest {};

TEST_F(SmtpSession, TheRepliesOfTheFirstPortByteForByte)
{
    start();
    auto client = greeted();
    const std::pair<std::string, std::string> dialogue[] = {
        {"HELO client.example\r\n", "250 quorvel.test\r\n"},
        {"EHLO client.example\r\n", "250 quorvel.test\r\n"},
        {"MAIL FROM:<ham@example.org>\r\n", "250 Ready to Receive\r\n"},
        {"RCPT TO:<nobody@example.org>\r\n", "550 No such user here\r\n"},
        {"RCPT TO:<qelt@station.org>\r\n", "250 Recipient OK\r\n"},
        {"NOOP\r\n", "250\r\n"},
        {"X-AUTO-RCPT: <auto>\r\n", "250 X-AUTO-RCPT OK\r\n"},
        {"VRFY someone\r\n", "502 command [vrfy] not implemented\r\n"},
        {"FOO\r\n", "502 command [] not implemented\r\n"},
        {"DATA\r\n", "354 Send Data\r\n"},
        {"Subject: Hi\r\n\r\nHello\r\n.\r\n", "250 message succesfully stored as \"Hi.txt\"\r\n"},
        {"RSET\r\n", "250 Reset\r\n"},
        {"DATA\r\n", "452  Requested action not taken: improper protocol sequence, no CMDRCPT\r\n"},
    };
    for (const auto& [command, reply] : dialogue)
        EXPECT_EQ(ask(*client, command), reply) << command;
    EXPECT_TRUE(client->closedByServer());
    ASSERT_TRUE(host_.waitForLog("Ending connection"));

    EXPECT_EQ(log(), (std::vector<std::string>{
                         "MTServerThread1 : Listening on port " + std::to_string(port(Listener::Smtp1)),
                         "MTServerThread2 : Listening on port " + std::to_string(port(Listener::Smtp2)),
                         "QELT Telnet Port disabled",
                         "Admin Telnet Port disabled",
                         "MTServerThread1 : SMTP E-Mail Connect from [127.000.000.001]",
                         "SMTP E-Mail Received from [helo client.example]",
                         "SMTP E-Mail Received from [ehlo client.example]",
                         "mail from: ham@example.org ",
                         "RCPT TO:<nobody@example.org> has been rejected",
                         "RCPT TO:<qelt@station.org>",
                         "X-AUTO-RCPT:<auto>",
                         "502 command [vrfy] not implemented",
                         "502 command [] not implemented",
                         "354 Send Data",
                         "StoreDataMessage : \"" + dataFolder_ + "Hi.txt\" submitted to queue",
                         "250 message succesfully stored as \"Hi.txt\"",
                         "250 Reset RSET",
                         "452  Requested action not taken: improper protocol sequence, no CMDRCPT",
                         "Ending connection",
                     }));
    EXPECT_EQ(host_.record().handedOver, std::vector<std::string>{"Hi.txt"});
}

TEST_F(SmtpSession, TheSecondPortCountsNoopAndXAutoRcptAndLogsTheAcceptedRecipient)
{
    start();
    auto client = greeted(Listener::Smtp2);
    EXPECT_EQ(ask(*client, "RCPT TO:<QELT@station.org>\r\n"), "250 Recipient OK\r\n");
    EXPECT_EQ(ask(*client, "NOOP\r\n"), "502 command [noop] not implemented\r\n");
    EXPECT_EQ(ask(*client, "X-AUTO-RCPT: <a>\r\n"), "502 command [x-auto-rcpt:] not implemented\r\n");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ask(*client, "NOOP\r\n"), "502 command [noop] not implemented\r\n");
    // The sixth error: its reply, then the 500 reply, then the end.
    EXPECT_EQ(ask(*client, "NOOP\r\n"), "502 command [noop] not implemented\r\n");
    EXPECT_EQ(client->line(), "500 Too many command syntax errors, I quit!\r\n");
    EXPECT_TRUE(client->closedByServer());
    ASSERT_TRUE(host_.waitForLog("Ending connection"));
    const auto lines = log();
    const auto rcpt = std::find(lines.begin(), lines.end(), "RCPT TO:<qelt@station.org>");
    ASSERT_NE(rcpt, lines.end());
    ASSERT_NE(rcpt + 1, lines.end());
    EXPECT_EQ(rcpt[1], "250 Recipient OK");
    EXPECT_TRUE(logged("500 Too many command syntax errors, I quit!"));
}

TEST_F(SmtpSession, FiveErrorsAreToleratedTheSixthEndsTheSession)
{
    start();
    auto client = greeted();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ask(*client, "HELP\r\n"), "502 command [help] not implemented\r\n");
    EXPECT_EQ(ask(*client, "RCPT TO:<stranger@example.org>\r\n"), "550 No such user here\r\n");
    EXPECT_EQ(ask(*client, "NOOP\r\n"), "250\r\n");
    // A rejected recipient counts, and the session goes on: a later one that
    // passes lets the mail through.
    EXPECT_EQ(sendMail(*client, "x"), "250 message succesfully stored as \"" + kFirstDateName + "\"\r\n");
    EXPECT_EQ(ask(*client, "TURN\r\n"), "502 command [turn] not implemented\r\n");
    EXPECT_EQ(client->line(), "500 Too many command syntax errors, I quit!\r\n");
    EXPECT_TRUE(client->closedByServer());
}

TEST_F(SmtpSession, ACommandSplitOverSegmentsIsOneCommand)
{
    start();
    auto client = greeted();
    client->sendApart("HE");
    client->sendApart("LO x");
    EXPECT_EQ(ask(*client, "\r\n"), "250 quorvel.test\r\n");
    client->sendApart("MAIL FR");
    client->sendApart("OM:<a@b>\r\nRCPT TO:<qelt@station.org>\r\nDA");
    client->send("TA\r\n");
    EXPECT_EQ(client->line(), "250 Ready to Receive\r\n");
    EXPECT_EQ(client->line(), "250 Recipient OK\r\n");
    EXPECT_EQ(client->line(), "354 Send Data\r\n");
    EXPECT_EQ(ask(*client, "Subject: split\r\n\r\nbody\r\n.\r\n"), "250 message succesfully stored as \"split.txt\"\r\n");
    EXPECT_FALSE(logged("502 command [] not implemented"));
}

TEST_F(SmtpSession, CommandsInOneSegmentAreAnsweredInOrderEvenAfterQuit)
{
    start();
    auto client = greeted();
    client->send("HELO a\r\nMAIL FROM:<b@c>\r\nRCPT TO:<qelt@c>\r\nQUIT\r\nNOOP\r\n");
    EXPECT_EQ(client->rest(), "250 quorvel.test\r\n"
                              "250 Ready to Receive\r\n"
                              "250 Recipient OK\r\n"
                              "221 goodby, have a nice day\r\n"
                              "250\r\n");
    EXPECT_TRUE(client->closedByServer(0));
}

TEST_F(SmtpSession, APipelinedMailAndTheCommandsAfterItInOneSegment)
{
    start();
    auto client = greeted();
    client->send("RCPT TO:<qelt@station.org>\r\nDATA\r\nSubject: P\r\n\r\nbody\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(client->rest(), "250 Recipient OK\r\n"
                              "354 Send Data\r\n"
                              "250 message succesfully stored as \"P.txt\"\r\n"
                              "221 goodby, have a nice day\r\n");
    EXPECT_EQ(readData("P.txt"), "Subject: P\r\n\r\r\nbody\r\r\nNNNN\r\r\n");
}

TEST_F(SmtpSession, ARecipientThatContainsTheAddressPassesWhateverItsCase)
{
    start();
    host_.set([](auto& s) { s.recipientAddress = "NEWS@"; });
    auto client = greeted();
    EXPECT_EQ(ask(*client, "RCPT TO:<bignews@station.org>\r\n"), "250 Recipient OK\r\n");
    EXPECT_EQ(ask(*client, "RCPT TO:<News@x>\r\n"), "250 Recipient OK\r\n");
    EXPECT_EQ(ask(*client, "RCPT TO:<new@station.org>\r\n"), "550 No such user here\r\n");
    // An empty address would be contained in every recipient: none passes.
    host_.set([](auto& s) { s.recipientAddress = ""; });
    EXPECT_EQ(ask(*client, "RCPT TO:<news@station.org>\r\n"), "550 No such user here\r\n");
}

TEST_F(SmtpSession, TwoMailsOnOneConnectionGetTwoNames)
{
    start();
    host_.set([](auto& s) { s.useSubjectFileName = false; });
    auto client = greeted();
    EXPECT_EQ(sendMail(*client, "one"), "250 message succesfully stored as \"" + kFirstDateName + "\"\r\n");
    // The same millisecond on the clock: the second name gets a suffix.
    EXPECT_EQ(ask(*client, "DATA\r\n"), "354 Send Data\r\n");
    EXPECT_EQ(ask(*client, "two\r\n.\r\n"), "250 message succesfully stored as \"E_20260715_120000.000_2.txt\"\r\n");
    // No header at all: the text follows the separator.
    EXPECT_EQ(readData(kFirstDateName), "\r\r\none\r\r\nNNNN\r\r\n");
    EXPECT_EQ(readData("E_20260715_120000.000_2.txt"), "\r\r\ntwo\r\r\nNNNN\r\r\n");
    EXPECT_EQ(host_.record().handedOver,
              (std::vector<std::string>{kFirstDateName, "E_20260715_120000.000_2.txt"}));
}

TEST_F(SmtpSession, ALastLineWithoutLineEndCountsWhenTheClientCloses)
{
    start();
    auto client = greeted();
    client->send("QUIT");
    client->closeWriting();
    EXPECT_EQ(client->rest(), "221 goodby, have a nice day\r\n");
    ASSERT_TRUE(host_.waitForLog("Ending connection"));
    EXPECT_FALSE(logged("Socket Closed while Waiting for first Helo (or timeout)"));
}

TEST_F(SmtpSession, ALineOfMoreThan1000BytesIsAnUnknownCommand)
{
    start();
    auto client = greeted();
    client->sendApart(std::string(600, 'A'));
    client->sendApart(std::string(600, 'B'));
    EXPECT_EQ(client->line(), "502 command [] not implemented\r\n");
    client->send("CCC\r\nHELO x\r\n");  // the rest of the long line is skipped
    EXPECT_EQ(client->line(), "250 quorvel.test\r\n");
    EXPECT_EQ(ask(*client, "HELO " + std::string(995, 'h') + "\r\n"), "250 quorvel.test\r\n");
    EXPECT_EQ(ask(*client, "HELO " + std::string(996, 'h') + "\r\n"), "502 command [] not implemented\r\n");
}

TEST_F(SmtpSession, ClientTextInTheLogShowsControlCharactersAsQuestionMarks)
{
    start();
    auto client = greeted();
    EXPECT_EQ(ask(*client, std::string("HELO a\x1b[2Jb\x7f\r\n")), "250 quorvel.test\r\n");
    EXPECT_EQ(ask(*client, std::string("RCPT TO:<x\x01y>\r\n")), "550 No such user here\r\n");
    EXPECT_TRUE(logged("SMTP E-Mail Received from [helo a?[2jb?]"));
    EXPECT_TRUE(logged("RCPT TO:<x?y> has been rejected"));
}

// One connection cannot flood the log: the lines that only repeat the
// client's text stop after 200 with one line that says so, and that text is
// cut at 200 characters. A mail's own lines are logged whatever came before.
TEST_F(SmtpSession, ClientTextInTheLogIsCutAndStopsAfterTwoHundredLinesAMailsLinesDoNot)
{
    const std::string notice =
        "SmtpSessionThread1 : 200 lines of client text logged, further HELO, EHLO, MAIL FROM, RSET and unknown "
        "commands of this connection are not logged";
    start({1, 0, 0, 0});
    auto client = greeted();
    const std::pair<std::string, std::string> lines[] = {
        {"HELO " + std::string(199, 'x') + "yz\r\n", "SMTP E-Mail Received from [helo " + std::string(195, 'x') + "...]"},
        {"HELO " + std::string(195, 'x') + "\r\n", "SMTP E-Mail Received from [helo " + std::string(195, 'x') + "]"},
        {"MAIL FROM:<" + std::string(300, 'x') + ">\r\n", "mail from: " + std::string(189, 'x') + "..."},
        {"RSET " + std::string(195, 'x') + "\r\n", "250 Reset RSET " + std::string(195, 'x')},
        {"RSET " + std::string(196, 'x') + "\r\n", "250 Reset RSET " + std::string(195, 'x') + "..."},
    };
    for (const auto& [line, logLine] : lines) {
        client->send(line);
        client->line();
        EXPECT_TRUE(host_.waitForLog(logLine)) << logLine;
    }

    // MAIL FROM lines of 990 characters, sent ahead of their replies, with a
    // mail after each 100 commands (the most a session answers between two):
    // 94 and 98 before the first two mails (200 client lines with the five
    // above and the two recipients), 97 and an unknown command before the last.
    const std::string from = "MAIL FROM:<" + std::string(977, 'r') + ">\r\n";
    const auto fromLines = [&](int n) {
        for (int i = 0; i < n; ++i)
            client->send(from);
        int readies = 0;
        while (readies < n && client->line() == "250 Ready to Receive\r\n")
            ++readies;
        EXPECT_EQ(readies, n);
    };
    fromLines(94);
    EXPECT_EQ(sendMail(*client, "Subject: first\r\n\r\nx"), "250 message succesfully stored as \"first.txt\"\r\n");
    fromLines(98);
    EXPECT_EQ(sendMail(*client, "Subject: second\r\n\r\nx"), "250 message succesfully stored as \"second.txt\"\r\n");
    fromLines(97);
    EXPECT_EQ(ask(*client, "FOO\r\n"), "502 command [] not implemented\r\n");
    EXPECT_EQ(sendMail(*client, "Subject: after\r\n\r\nstill logged"),
              "250 message succesfully stored as \"after.txt\"\r\n");
    EXPECT_EQ(ask(*client, "QUIT\r\n"), "221 goodby, have a nice day\r\n");
    ASSERT_TRUE(host_.waitForLog("Ending connection"));

    const auto logLines = log();
    std::size_t bytes = 0;
    for (const std::string& line : logLines)
        bytes += line.size() + 1;
    EXPECT_LT(bytes, 200'000u);
    EXPECT_EQ(std::count(logLines.begin(), logLines.end(), notice), 1);
    EXPECT_FALSE(logged("502 command [] not implemented"));
    const auto at = std::find(logLines.begin(), logLines.end(), notice);
    ASSERT_NE(at, logLines.end());
    EXPECT_EQ(at[-1], "mail from: " + std::string(189, 'r') + "...");
    EXPECT_EQ(std::count(logLines.begin(), at, at[-1]), 193);
    EXPECT_EQ(std::count(logLines.begin(), at, "RCPT TO:<qelt@station.org>"), 2);
    EXPECT_EQ(std::count(at, logLines.end(), "RCPT TO:<qelt@station.org>"), 0);
    EXPECT_EQ(std::vector<std::string>(at + 1, logLines.end()),
              (std::vector<std::string>{"354 Send Data",
                                        "StoreDataMessage : \"" + dataFolder_ + "after.txt\" submitted to queue",
                                        "250 message succesfully stored as \"after.txt\"",
                                        "221 goodby, have a nice day", "Ending connection"}));
}

// The marker straddles the receive boundaries of mails of these sizes when
// they arrive in 512-byte segments.
TEST_F(SmtpSession, TheEndOfMailIsFoundAcrossSegmentBoundaries)
{
    start();
    host_.set([](auto& s) { s.useSubjectFileName = false; });
    auto client = greeted();
    EXPECT_EQ(ask(*client, "RCPT TO:<qelt@station.org>\r\n"), "250 Recipient OK\r\n");
    int n = 1;
    for (std::size_t size : {509u, 510u, 511u, 512u, 513u, 1021u}) {
        SCOPED_TRACE(size);
        std::string body;
        for (std::size_t i = 0; body.size() < size; ++i)
            body += (i % 60 == 59) ? '\n' : char('a' + i % 26);
        body.resize(size);
        std::string stream;
        for (char c : body)
            stream += c == '\n' ? std::string("\r\n") : std::string(1, c);
        stream += "\r\n.\r\n";
        EXPECT_EQ(ask(*client, "DATA\r\n"), "354 Send Data\r\n");
        for (std::size_t at = 0; at < stream.size(); at += 512)
            client->sendApart(stream.substr(at, 512));
        const std::string name = n == 1 ? kFirstDateName : "E_20260715_120000.000_" + std::to_string(n) + ".txt";
        EXPECT_EQ(client->line(), "250 message succesfully stored as \"" + name + "\"\r\n");
        ++n;
    }
    // An empty line or an end marker alone right after the 354.
    EXPECT_EQ(ask(*client, "DATA\r\n"), "354 Send Data\r\n");
    EXPECT_EQ(ask(*client, ".\r\n"), "250 message succesfully stored as \"E_20260715_120000.000_7.txt\"\r\n");
    EXPECT_EQ(readData("E_20260715_120000.000_7.txt"), "");
}

TEST_F(SmtpSession, ADotStuffedLineIsStoredWithoutItsExtraDot)
{
    start();
    EXPECT_EQ(mailAlone("Subject: dots\r\n\r\n..hidden\r\n...\r\n. \r\nend"),
              "250 message succesfully stored as \"dots.txt\"\r\n");
    EXPECT_EQ(readData("dots.txt"), "Subject: dots\r\n\r\r\n.hidden\r\n..\r\n \r\nend\r\r\nNNNN\r\r\n");
}

TEST_F(SmtpSession, AMailOfMoreThanOneMebibyteIsReadToItsEndAndRefused)
{
    start();
    auto client = greeted();
    EXPECT_EQ(ask(*client, "RCPT TO:<qelt@station.org>\r\n"), "250 Recipient OK\r\n");
    EXPECT_EQ(ask(*client, "DATA\r\n"), "354 Send Data\r\n");
    std::string line(998, 'x');
    line += "\r\n";
    for (int i = 0; i < 1100; ++i)
        client->send(line);
    EXPECT_EQ(ask(*client, ".\r\n"), "552 Requested mail action aborted: exceeded storage allocation\r\n");
    EXPECT_EQ(ask(*client, "NOOP\r\n"), "250\r\n");
    EXPECT_TRUE(logged("StoreDataMessage : Message of 1099998 bytes not stored, more than 1048576 allowed"));
    EXPECT_EQ(listing(), std::vector<std::string>{"badwords"});
    // The session's spool file is emptied after each mail, removed with it.
    const auto spool = listing(".incoming", true);
    ASSERT_EQ(spool.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(dataFolder_ + ".incoming/" + spool[0]), 0u);
    EXPECT_EQ(ask(*client, "QUIT\r\n"), "221 goodby, have a nice day\r\n");
    ASSERT_TRUE(host_.waitForLog("Ending connection"));
    EXPECT_EQ(listing(".incoming", true), std::vector<std::string>{});
    EXPECT_TRUE(host_.record().handedOver.empty());
}

TEST_F(SmtpSession, NoDataWithinTheTimeOutEndsTheCommandPhase)
{
    start({1, 0, 0, 0}, 300ms);
    auto client = greeted();
    EXPECT_EQ(client->line(), "552 Requested mail action aborted: exceeded timeout\r\n");
    EXPECT_TRUE(client->closedByServer());
    ASSERT_TRUE(host_.waitForLog("Ending connection"));
    EXPECT_EQ(log(), (std::vector<std::string>{"MTServerThread1 : Listening on port " + std::to_string(port()),
                                               "SMTP Port Number 2 disabled", "QELT Telnet Port disabled",
                                               "Admin Telnet Port disabled",
                                               "MTServerThread1 : SMTP E-Mail Connect from [127.000.000.001]",
                                               "Socket Closed while Waiting for first Helo (or timeout)",
                                               "Ending connection"}));
}

// A client that pipelines commands and never reads: once the socket has
// stopped taking replies for the receive time-out, the session ends as a
// silent client's does, instead of waiting that long again for every reply.
TEST_F(SmtpSession, AReplyThatTheClientDoesNotTakeWithinTheTimeOutEndsTheSession)
{
    start({1, 0, 0, 0}, 1s);
    RawTcpClient client{RawTcpClient::Unconnected{}};
    client.setReceiveBuffer(4096);
    client.connect(port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.line(), kGreeting);

    // Replies of 200 KB each (HELO's carries the server's name): fewer than
    // the 100 commands a session answers between two mails fill the kernel's
    // buffers on both sides.
    host_.set([](auto& s) { s.smtpServerName = std::string(200'000, 'h'); });
    std::string noops;
    for (int i = 0; i < 10'000; ++i)
        noops += "HELO a\r\n";
    std::atomic<bool> done{false};
    std::atomic<std::size_t> sent{0};
    std::thread writer([&] {
        while (!done && sent < 12'000'000) {
            pollfd p{client.fd(), POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::send(client.fd(), noops.data(), noops.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                return;  // the server has closed
            if (n > 0)
                sent += std::size_t(n);
        }
    });
    const bool ended = host_.waitForLog("Ending connection", 60s);
    done = true;
    writer.join();
    ASSERT_TRUE(ended) << sent << " bytes sent";
    // It ended while the client was still sending, not by a silence.
    EXPECT_LT(sent, 12'000'000u);
    const auto lines = log();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Socket Closed while Waiting for first Helo (or timeout)", "Ending connection"}));
}

TEST_F(SmtpSession, NoDataWithinTheTimeOutEndsTheDataPhaseAndStoresNothing)
{
    start({1, 0, 0, 0}, 300ms);
    auto client = greeted();
    EXPECT_EQ(ask(*client, "RCPT TO:<qelt@station.org>\r\n"), "250 Recipient OK\r\n");
    EXPECT_EQ(ask(*client, "DATA\r\n"), "354 Send Data\r\n");
    client->send("Subject: half\r\n\r\nhalf a mail\r\n");
    EXPECT_EQ(client->line(), "552 Requested mail action aborted: exceeded timeout\r\n");
    EXPECT_TRUE(client->closedByServer());
    ASSERT_TRUE(host_.waitForLog("Ending connection"));
    const auto lines = log();
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "Socket Unexpectedly Closed while Storing Temp Data File",
                        "451 Log file \"" + dataFolder_ + kFirstDateName + "\" failed to end in DOT",
                        "452  Requested action not completed: socket probably closed or timeout",
                        "Ending connection"}));
    EXPECT_EQ(listing("", true), (std::vector<std::string>{".incoming", "badwords"}));
    EXPECT_EQ(listing(".incoming", true), std::vector<std::string>{});
}

TEST_F(SmtpSession, AClientThatClosesInTheMiddleOfAMailGetsNothingStored)
{
    start();
    {
        auto client = greeted();
        EXPECT_EQ(ask(*client, "RCPT TO:<qelt@station.org>\r\n"), "250 Recipient OK\r\n");
        EXPECT_EQ(ask(*client, "DATA\r\n"), "354 Send Data\r\n");
        client->send("Subject: gone\r\n\r\npart\r\n.");
    }
    ASSERT_TRUE(host_.waitForLog("Ending connection"));
    EXPECT_TRUE(logged("Socket Unexpectedly Closed while Storing Temp Data File"));
    EXPECT_TRUE(logged("452  Requested action not completed: socket probably closed or timeout"));
    EXPECT_EQ(listing(), std::vector<std::string>{"badwords"});
}

TEST_F(SmtpSession, StopInTheMiddleOfAMailStoresNothingAndAnswersNothingMore)
{
    start();
    auto client = greeted();
    EXPECT_EQ(ask(*client, "RCPT TO:<qelt@station.org>\r\n"), "250 Recipient OK\r\n");
    EXPECT_EQ(ask(*client, "DATA\r\n"), "354 Send Data\r\n");
    const std::string part = "Subject: cut\r\n\r\nabout to be cut\r\n";
    client->send(part);
    // The session has taken the part: it stands in its spool file, all but
    // the line end that may open the end marker.
    ASSERT_TRUE(eventually([&] {
        const auto spool = listing(".incoming", true);
        std::error_code ec;
        return spool.size() == 1 &&
               std::filesystem::file_size(dataFolder_ + ".incoming/" + spool[0], ec) == part.size() - 2;
    }));
    const auto before = std::chrono::steady_clock::now();
    servers_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_TRUE(servers_->ended());
    EXPECT_EQ(client->rest(), "");
    EXPECT_TRUE(client->closedByServer(0));
    EXPECT_EQ(listing(), std::vector<std::string>{"badwords"});
    EXPECT_EQ(listing(".incoming", true), std::vector<std::string>{});
    EXPECT_TRUE(host_.record().handedOver.empty());
}

// Recipients are client text too: cut at 200 characters and counted with the
// connection's other such lines, so accepted recipients cannot flood the log.
TEST_F(SmtpSession, RecipientLinesAreCutAndCountedAsClientText)
{
    start();
    auto client = greeted(Listener::Smtp2);
    const std::string longName = "QELT@" + std::string(980, 'q');
    EXPECT_EQ(ask(*client, "RCPT TO:<" + longName + ">\r\n"), "250 Recipient OK\r\n");
    EXPECT_EQ(ask(*client, "RCPT TO:<x" + std::string(500, 'n') + ">\r\n"), "550 No such user here\r\n");
    EXPECT_TRUE(host_.waitForLog("RCPT TO:<qelt@" + std::string(195, 'q') + "...>"));
    EXPECT_TRUE(host_.waitForLog("RCPT TO:<x" + std::string(199, 'n') + "...> has been rejected"));
    client.reset();
    auto first = greeted();
    EXPECT_EQ(ask(*first, "X-AUTO-RCPT:<" + std::string(300, 'a') + ">\r\n"), "250 X-AUTO-RCPT OK\r\n");
    EXPECT_TRUE(host_.waitForLog("X-AUTO-RCPT:<" + std::string(200, 'a') + "...>"));

    // Three times 99 accepted recipients of 990 characters ahead of their
    // replies, each time with a mail after them: 200 lines, the notice, and
    // nothing more.
    const std::string rcpt = "RCPT TO:<" + longName + ">\r\n";
    for (int round = 0; round < 3; ++round) {
        std::string burst;
        for (int i = 0; i < 99; ++i)
            burst += rcpt;
        first->send(burst + "DATA\r\n");
        int accepted = 0;
        while (accepted < 99 && first->line() == "250 Recipient OK\r\n")
            ++accepted;
        EXPECT_EQ(accepted, 99);
        EXPECT_EQ(first->line(), "354 Send Data\r\n");
        const std::string name = "round" + std::to_string(round);
        EXPECT_EQ(ask(*first, "Subject: " + name + "\r\n\r\nx\r\n.\r\n"),
                  "250 message succesfully stored as \"" + name + ".txt\"\r\n");
    }
    EXPECT_EQ(ask(*first, "QUIT\r\n"), "221 goodby, have a nice day\r\n");
    ASSERT_TRUE(host_.waitFor([](const auto& r) {
        return std::count(r.log.begin(), r.log.end(), "Ending connection") == 2;
    }));
    const auto lines = log();
    // One from the first connection, 199 beside the X-AUTO-RCPT line from this one.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RCPT TO:<qelt@" + std::string(195, 'q') + "...>"), 200);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "SmtpSessionThread1 : 200 lines of client text logged, further HELO, EHLO, MAIL FROM, RSET "
                         "and unknown commands of this connection are not logged"),
              1);
}

// All connections together log at most 3,000 lines of client text a minute;
// the lines past that are counted and told once the minute is over.
TEST_F(SmtpSession, ClientTextOfAllConnectionsIsLoggedUpToThreeThousandLinesAMinute)
{
    start({1, 0, 0, 0});
    const auto send = [&](RawTcpClient& client, int lines, const std::string& line, const std::string& reply) {
        std::string burst;
        for (int i = 0; i < lines; ++i)
            burst += line;
        client.send(burst);
        for (int i = 0; i < lines; ++i)
            ASSERT_EQ(client.line(), reply);
    };
    const auto fromLines = [](const std::vector<std::string>& lines) {
        return std::count(lines.begin(), lines.end(), "mail from: spam@example.org ");
    };
    // Thirty connections of 100 lines each, one after the other, fill the minute.
    for (int c = 0; c < 30; ++c) {
        auto client = greeted();
        send(*client, 100, "MAIL FROM:<spam@example.org>\r\n", "250 Ready to Receive\r\n");
    }
    ASSERT_TRUE(host_.waitFor([&](const auto& r) { return fromLines(r.log) == 3000; }));
    // HELO is logged before its reply: once the reply is in, the line has
    // been logged or counted.
    const std::string helo = "SMTP E-Mail Received from [helo spam]";
    auto late = greeted();
    send(*late, 10, "HELO spam\r\n", "250 quorvel.test\r\n");
    clock_.advanceBy(59 * platform::kNanosPerSecond);
    send(*late, 1, "HELO spam\r\n", "250 quorvel.test\r\n");
    EXPECT_FALSE(logged(helo));
    clock_.advanceBy(platform::kNanosPerSecond);
    send(*late, 1, "HELO spam\r\n", "250 quorvel.test\r\n");
    const auto lines = log();
    const auto at = std::find(lines.begin(), lines.end(), "SMTP : 11 lines of client text not logged in the last minute");
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(at[1], helo);
    EXPECT_EQ(fromLines(lines), 3000);
    // Connect lines are connection lines, under a budget of their own.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MTServerThread1 : SMTP E-Mail Connect from [127.000.000.001]"),
              31);
}

// A client cannot hold a session by trickling: a command line must be whole
// within the time-out from its first byte, and in DATA each time-out period
// must bring 512 bytes or the end.
TEST_F(SmtpSession, ATrickledCommandLineOrMailEndsTheSessionAsASilenceDoes)
{
    start({1, 0, 0, 0}, 600ms);
    for (const bool inData : {false, true}) {
        SCOPED_TRACE(inData ? "DATA" : "command");
        auto client = greeted();
        if (inData) {
            EXPECT_EQ(ask(*client, "RCPT TO:<qelt@station.org>\r\n"), "250 Recipient OK\r\n");
            EXPECT_EQ(ask(*client, "DATA\r\n"), "354 Send Data\r\n");
        }
        // A byte every 50 ms (a line every 2 s in DATA) for up to 5 s.
        const auto begin = std::chrono::steady_clock::now();
        std::string got;
        for (int i = 0; i < 100 && got.empty(); ++i) {
            client->sendApart(inData && i % 40 == 39 ? "\r\n" : "x");
            got = client->drain(50);
        }
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(got.substr(0, got.find("\r\n") + 2), "552 Requested mail action aborted: exceeded timeout\r\n");
        EXPECT_LT(took, 3s);
        EXPECT_TRUE(client->closedByServer());
    }
    ASSERT_TRUE(host_.waitFor([](const auto& r) {
        return std::count(r.log.begin(), r.log.end(), "Ending connection") == 2;
    }));
    EXPECT_TRUE(logged("Socket Unexpectedly Closed while Storing Temp Data File"));
    EXPECT_EQ(listing(), std::vector<std::string>{"badwords"});
}

// The time-out of the slow mails below, and a mail's head and six lines of
// 600 bytes, one every 300 ms: longer than the time-out in all, with more than
// 512 bytes in each such period even when a loaded machine delays a line.
constexpr auto kSlowMailTimeOut = 1200ms;
void sendSlowMail(RawTcpClient& client)
{
    const std::string line = std::string(598, 's') + "\r\n";
    client.send("Subject: slow\r\n\r\n");
    for (int i = 0; i < 6; ++i) {
        client.sendApart(line);
        std::this_thread::sleep_for(300ms);
    }
}

// A mail that comes slowly but with at least 512 bytes a time-out period is
// taken, and so are complete commands at any pace.
TEST_F(SmtpSession, ASlowMailWithEnoughBytesEachPeriodIsStored)
{
    start({1, 0, 0, 0}, kSlowMailTimeOut);
    auto client = greeted();
    EXPECT_EQ(ask(*client, "RCPT TO:<qelt@station.org>\r\n"), "250 Recipient OK\r\n");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(ask(*client, "DATA\r\n"), "354 Send Data\r\n");
    sendSlowMail(*client);
    EXPECT_EQ(ask(*client, ".\r\n"), "250 message succesfully stored as \"slow.txt\"\r\n");
}

// A command whose first bytes come with the end of a mail that took longer
// than the time-out has the time-out from then on, not from the DATA line.
TEST_F(SmtpSession, ACommandBegunWithTheEndOfASlowMailHasItsOwnTimeOut)
{
    start({1, 0, 0, 0}, kSlowMailTimeOut);
    auto client = greeted();
    EXPECT_EQ(ask(*client, "RCPT TO:<qelt@station.org>\r\n"), "250 Recipient OK\r\n");
    EXPECT_EQ(ask(*client, "DATA\r\n"), "354 Send Data\r\n");
    sendSlowMail(*client);
    EXPECT_EQ(ask(*client, ".\r\nQU"), "250 message succesfully stored as \"slow.txt\"\r\n");
    std::this_thread::sleep_for(100ms);  // the rest of the line a moment later
    EXPECT_EQ(ask(*client, "IT\r\n"), "221 goodby, have a nice day\r\n");
}

// At most 100 commands other than DATA and QUIT between two mails, MAIL FROM
// and RCPT TO among them, so that a session that never stores a mail cannot
// hold its place; the next one closes the session as too many errors do.
TEST_F(SmtpSession, CommandsOtherThanDataAndQuitAreLimitedBetweenTwoMails)
{
    start();
    auto client = greeted();
    const auto commands = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const char* lines[] = {"NOOP\r\n", "RSET\r\n", "HELO a\r\n", "MAIL FROM:<a@b>\r\n",
                                   "RCPT TO:<qelt@station.org>\r\n", "EHLO b\r\n"};
            const char* replies[] = {"250\r\n", "250 Reset\r\n", "250 quorvel.test\r\n", "250 Ready to Receive\r\n",
                                     "250 Recipient OK\r\n", "250 quorvel.test\r\n"};
            ASSERT_EQ(ask(*client, lines[i % 6]), replies[i % 6]) << i;
        }
    };
    // 99, the recipient as the 100th, the mail.
    commands(99);
    EXPECT_EQ(sendMail(*client, "Subject: one\r\n\r\nx"), "250 message succesfully stored as \"one.txt\"\r\n");
    commands(99);
    EXPECT_EQ(ask(*client, "FOO\r\n"), "502 command [] not implemented\r\n");
    // The 101st, sent with more behind it: its reply, the closing, nothing more.
    client->send("MAIL FROM:<a@b>\r\nNOOP\r\nQUIT\r\n");
    EXPECT_EQ(client->rest(), "250 Ready to Receive\r\n500 Too many command syntax errors, I quit!\r\n");
    EXPECT_TRUE(client->closedByServer(0));
    ASSERT_TRUE(host_.waitForLog("Ending connection"));
    EXPECT_TRUE(logged("500 Too many command syntax errors, I quit!"));
}

}  // namespace
}  // namespace quorvel::testing
