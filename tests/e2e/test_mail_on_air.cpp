// The real program's mail server: a mail sent with Python's smtplib comes out
// of the serial port (a pseudo-terminal) as five-bit code, a program killed
// in the middle of a mail leaves no half mail among the data folder's files,
// and a burst of clients connecting at once is greeted in full.
// The SMTP port is a free one; when another program takes it first (the
// "Cannot listen" line), the test starts again on another.
#include "ProgramHarness.h"

#include "codecs/BaudotCodeTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

using namespace quorvel::e2e;

namespace {

using namespace std::chrono_literals;

// `address` (dotted, of the loopback network) and `port` as a socket address.
sockaddr_in loopback(const char* address, int port)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &socketAddress.sin_addr);
    socketAddress.sin_port = htons(std::uint16_t(port));
    return socketAddress;
}

int freeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback("127.0.0.1", 0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A connection to 127.0.0.1:`port`, or -1.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback("127.0.0.1", port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// A connection from `from` (an address of the loopback network) to
// 127.0.0.1:`port`, or -1.
int connectFrom(const char* from, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in source = loopback(from, 0);
    const sockaddr_in address = loopback("127.0.0.1", port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// Opens `count` connections at once, the i-th from `from(i)`, and reads each
// one's first line for at most ten seconds in all: what each got (empty when
// nothing came, "closed" when it was closed without a line).
std::vector<std::string> connectAtOnce(int port, int count, const std::function<const char*(int)>& from)
{
    std::vector<int> fds(std::size_t(count), -1);
    std::vector<std::string> got(static_cast<std::size_t>(count));
    const sockaddr_in address = loopback("127.0.0.1", port);
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_in source = loopback(from(i), 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source), 0) << std::strerror(errno);
        const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        EXPECT_TRUE(r == 0 || errno == EINPROGRESS) << std::strerror(errno);
        fds[std::size_t(i)] = fd;
    }
    const auto whole = [](const std::string& text) { return text.find("\r\n") != std::string::npos; };
    const auto deadline = Clock::now() + 10s;
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i] >= 0 && !whole(got[i])) {
                waiting.push_back({fds[i], POLLIN, 0});
                which.push_back(i);
            }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (waiting.empty() || left.count() <= 0)
            break;
        if (::poll(waiting.data(), waiting.size(), int(left.count())) <= 0)
            continue;
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].revents == 0)
                continue;
            const std::size_t i = which[k];
            char buffer[512];
            const ssize_t n = ::recv(fds[i], buffer, sizeof buffer, 0);
            if (n > 0) {
                got[i].append(buffer, std::size_t(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (!whole(got[i]))
                    got[i] = "closed";
                ::close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
    return got;
}

// Reads from `fd` until `text` has come (or 10 s pass); what came.
std::string readUntil(int fd, const std::string& text)
{
    std::string got;
    const auto deadline = Clock::now() + 10s;
    while (got.find(text) == std::string::npos && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, std::size_t(n));
    }
    return got;
}

// Letters, blanks and line ends of five-bit codes in the Military column; a
// figure stands as '#'.
std::string decodeLetters(const std::vector<std::uint8_t>& codes)
{
    using namespace quorvel::codecs;
    std::map<std::uint8_t, char> letters;
    for (std::size_t c = 0; c < kBaudotRows; ++c) {
        const BaudotRow& row = baudotCodeTable[c];
        if ((row.shift == LTRS || (row.shift == kNoShift && (c == ' ' || c == '\r' || c == '\n'))) &&
            row.military != kNotSendable && !letters.count(row.military))
            letters[row.military] = char(c);
    }
    std::string text;
    bool figures = false;
    for (std::uint8_t code : codes) {
        if (code == LTRS)
            figures = false;
        else if (code == FIGS)
            figures = true;
        else if (figures && code != kCodeSpace && code != kCodeCr && code != kCodeLf)
            text += '#';
        else if (letters.count(code))
            text += letters[code];
    }
    return text;
}

class MailOnTheAir : public ProgramTest {
protected:
    // Starts the program with the first SMTP port on a free port (and with
    // `withChat` the chat port on another, in chatPort_); tries other ports
    // while another program takes a chosen one first.
    void startListening(const Pty& pty, bool withChat = false)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = freeTcpPort();
            chatPort_ = withChat ? freeTcpPort() : 0;
            write("Quorvel.ini",
                  "QELTCALLSIGN=\"e2etest\"\r\n"
                  "QELTCOMMPORT=\"COM1\"\r\n"
                  "MODE=\"MILITARY\"\r\n"
                  "BAUD=\"B45\"\r\n"
                  "QELTEMAILSMTPPORTS=" + std::to_string(port_) + ",0\r\n"
                  "QELTTELNETPORTNUMBER=" + std::to_string(chatPort_) + "\r\n"
                  "QELTADMINPORTNUMBER=0\r\n"
                  "QELTSCHEDULERENABLE=1\r\n"
                  "QELTSCHEDULERSTARTENABLED=1\r\n"
                  "QELTNOTIMER=1\r\n");
            program_ = std::make_unique<Program>(folder_, stationEnvironment(pty));
            ASSERT_TRUE(program_->started());
            // This attempt's ports: the log keeps the lines of earlier attempts.
            const auto refused = [&](int port) {
                return dailyLogs(folder_).find("Cannot listen on port " + std::to_string(port) + " ") !=
                       std::string::npos;
            };
            const std::string chatListening = "MTServerThread3 : Listening on port " + std::to_string(chatPort_) + "\n";
            const auto deadline = Clock::now() + 30s;
            bool smtpUp = false;
            while (Clock::now() < deadline && !program_->exited()) {
                if (refused(port_) || (withChat && refused(chatPort_)))
                    break;
                if (!smtpUp) {
                    const int fd = connectTo(port_);
                    smtpUp = fd >= 0;
                    if (smtpUp)
                        ::close(fd);
                }
                if (smtpUp && (!withChat || dailyLogs(folder_).find(chatListening) != std::string::npos))
                    return;
                std::this_thread::sleep_for(20ms);
            }
            ASSERT_FALSE(program_->exited()) << readAll(folder_ / "stdout.txt");
            program_.reset();  // killed: try another port
        }
        FAIL() << "no free port could be listened on";
    }

    // Starts the program as startListening does, with its descriptor limit
    // at 256; this process keeps at least 512 for the clients it makes.
    void startUnderDescriptorLimit(const Pty& pty, bool withChat = false)
    {
        rlimit own{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
        ASSERT_GE(own.rlim_max, rlim_t(512));
        rlimit low = own;
        low.rlim_cur = 256;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);  // the program inherits it
        startListening(pty, withChat);
        ::setrlimit(RLIMIT_NOFILE, &own);
        ASSERT_TRUE(program_);
        if (own.rlim_cur < 512) {
            own.rlim_cur = 512;
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
        }
    }

    // Three mails from 127.0.1.2 (another /24: slow clients of 127.0.0.1
    // may have put the mail server under stress, which limits their
    // network), each on a connection of its own: each is greeted and stored
    // within five seconds.
    void mailsFromElsewhereAreStored()
    {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const auto begin = Clock::now();
            const int fd = connectFrom("127.0.1.2", port_);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(readUntil(fd, "\r\n").substr(0, 4), "220 ");
            const std::string mail = "RCPT TO:<qelt@station.org>\r\nDATA\r\nSubject: room " + std::to_string(i) +
                                     "\r\n\r\nstill served\r\n.\r\n";
            ::send(fd, mail.data(), mail.size(), MSG_NOSIGNAL);
            const std::string stored = "250 message succesfully stored as \"room_" + std::to_string(i) + ".txt\"\r\n";
            EXPECT_NE(readUntil(fd, stored).find(stored), std::string::npos);
            EXPECT_LT(Clock::now() - begin, 5s);
            ::close(fd);
        }
    }

    // Ends the program with SIGTERM and expects a clean exit.
    void terminate()
    {
        program_->signal(SIGTERM);
        const auto status = program_->waitExit(20s);
        ASSERT_TRUE(status.has_value()) << "the program did not end within 20 s of SIGTERM";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readAll(folder_ / "stdout.txt");
    }

    // Sends one mail "CQ CQ DE TEST" with `subject` through Python's smtplib;
    // what the client printed: the replies to MAIL, RCPT and DATA, a line each.
    std::string sendMail(const std::string& subject)
    {
        write("client.py", R"(import smtplib, sys
s = smtplib.SMTP("127.0.0.1", int(sys.argv[1]), timeout=30)
print(s.mail("ham@example.org")[0])
print(s.rcpt("qelt@station.org")[0])
code, text = s.data("Subject: %s\r\n\r\nCQ CQ DE TEST\r\n" % sys.argv[2])
print(code, text.decode())
s.quit()
)");
        const std::string command = std::string("timeout 60 ") + QUORVEL_PYTHON3 + " " +
                                    (folder_ / "client.py").string() + " " + std::to_string(port_) + " " + subject +
                                    " 2>&1";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[1024];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                output.append(buffer, n);
            ::pclose(pipe);
        }
        return output;
    }

    std::vector<std::string> visibleDataFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_ / "data"))
            if (entry.path().filename().string()[0] != '.')
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<Program> program_;
    int port_ = 0;
    int chatPort_ = 0;
};

}  // namespace

TEST_F(MailOnTheAir, AMailSentWithSmtplibGoesOutOfTheSerialPortAsFiveBitCode)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    startListening(pty);
    ASSERT_TRUE(program_);

    EXPECT_EQ(sendMail("qst"), "250\n250\n250 message succesfully stored as \"qst.txt\"\n");

    const std::string completed = "Completed sending <qst.txt>.";
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(readAirUntilLogged(pty, *program_, folder_, completed, 150s, bytes))
        << "no \"" << completed << "\"; log:\n" << dailyLogs(folder_);
    const std::string text = decodeLetters(bytes);
    EXPECT_NE(text.find("SUBJECT# QST"), std::string::npos) << text;
    EXPECT_NE(text.find("CQ CQ DE TEST"), std::string::npos) << text;
    EXPECT_NE(text.find("NNNN"), std::string::npos) << text;
    terminate();

    const std::string log = dailyLogs(folder_);
    std::size_t at = 0;
    const std::string listening = "> MTServerThread1 : Listening on port " + std::to_string(port_) + "\n";
    for (const std::string& line : {listening, std::string("> MTServerThread1 : SMTP E-Mail Connect from [127.000.000.001]\n"),
                                    std::string("> StoreDataMessage : \"data/qst.txt\" submitted to queue\n"),
                                    std::string("> 250 message succesfully stored as \"qst.txt\"\n"),
                                    std::string("> TXFile : Sending file <qst.txt>.\n"),
                                    std::string("> Completed sending <qst.txt>.\n"),
                                    std::string("> ***** Quorvel has been TERMINATED *****\n")}) {
        const std::size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "log:\n" << log;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(readAll(folder_ / "data" / "schedule_temp.lst"), "qst.txt\n");
}

TEST_F(MailOnTheAir, AProgramKilledInTheMiddleOfAMailLeavesNoHalfMailAndTheNextStartClearsIt)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    startListening(pty);
    ASSERT_TRUE(program_);
    const auto before = visibleDataFiles();

    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0);
    EXPECT_NE(readUntil(fd, "\r\n").find("220 "), std::string::npos);
    const std::string start = "RCPT TO:<qelt@station.org>\r\nDATA\r\n";
    ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    EXPECT_NE(readUntil(fd, "354 Send Data\r\n").find("354 Send Data\r\n"), std::string::npos);
    const std::string half = "Subject: partial\r\n\r\nhalf of a bulletin\r\n";
    ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);

    // The half mail has reached the disk, in the hidden folder (all of it but
    // the line end that may open the end marker).
    const fs::path incoming = folder_ / "data" / ".incoming";
    const auto deadline = Clock::now() + 10s;
    std::uintmax_t spooled = 0;
    while (spooled < half.size() - 2 && Clock::now() < deadline) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(incoming, ec))
            spooled = std::max(spooled, fs::file_size(entry.path(), ec));
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(spooled, half.size() - 2);
    program_->signal(SIGKILL);
    ASSERT_TRUE(program_->waitExit(10s).has_value());
    ::close(fd);

    EXPECT_EQ(visibleDataFiles(), before);
    EXPECT_FALSE(fs::is_empty(incoming));

    startListening(pty);
    ASSERT_TRUE(program_);
    EXPECT_TRUE(fs::is_empty(incoming));
    EXPECT_EQ(visibleDataFiles(), before);
    terminate();
}

// A mail whose name cannot go into schedule_temp.lst (a folder planted at its
// name) is answered and queued all the same, its name kept on the disk in the
// station's record; it goes into the list at the next start once the folder
// is gone, whether the program was killed or stopped while it was there. When
// the record cannot take the name either, the mail is refused with 452 and
// leaves no file. Before, such names lived in memory only: a kill lost them.
TEST_F(MailOnTheAir, ANameThatCouldNotBeListedOutlivesAKillAndAStopAndIsListedOnce)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    const fs::path list = folder_ / "data" / "schedule_temp.lst";
    const fs::path record = folder_ / "data" / ".schedule_temp.late";
    const std::string failed = "> Unable to open schedule_temp.lst file for ";
    startListening(pty);
    ASSERT_TRUE(program_);
    fs::create_directory(list);
    EXPECT_EQ(sendMail("killed"), "250\n250\n250 message succesfully stored as \"killed.txt\"\n");
    EXPECT_NE(dailyLogs(folder_).find(failed + "killed.txt\n"), std::string::npos);
    program_->signal(SIGKILL);
    ASSERT_TRUE(program_->waitExit(20s));
    fs::remove(list);

    startListening(pty);
    ASSERT_TRUE(program_);
    EXPECT_EQ(readAll(list), "killed.txt\n");
    EXPECT_FALSE(fs::exists(record));
    const fs::path kept = list.string() + ".kept";
    fs::rename(list, kept);  // the operator's list, out of the way of the folder
    fs::create_directory(list);
    EXPECT_EQ(sendMail("stopped"), "250\n250\n250 message succesfully stored as \"stopped.txt\"\n");
    terminate();
    const std::string log = dailyLogs(folder_);
    const std::size_t waits =
        log.find("> AppendScheduleTemp : 1 names wait in .schedule_temp.late for the next start\n");
    EXPECT_NE(waits, std::string::npos) << log;
    EXPECT_LT(waits, log.rfind("> ***** Quorvel has been TERMINATED *****\n")) << log;
    fs::remove(list);
    fs::rename(kept, list);

    startListening(pty);
    ASSERT_TRUE(program_);
    EXPECT_EQ(readAll(list), "killed.txt\nstopped.txt\n");

    fs::rename(list, kept);
    fs::create_directory(list);
    fs::create_directory(record);
    // An older bulletin of the refused mail's name (listed, not queued) keeps
    // its text: nothing of the refused mail may go on the air.
    write("data/bulletin.txt", "OLDER BULLETIN\r\n");
    const std::vector<std::string> before = visibleDataFiles();
    // smtplib raises on the 452; its message names the reply.
    for (const char* subject : {"refused", "bulletin"}) {
        const std::string refused = sendMail(subject);
        EXPECT_EQ(refused.rfind("250\n250\n", 0), 0u) << refused;
        EXPECT_NE(refused.find("452"), std::string::npos) << refused;
        EXPECT_NE(refused.find("insufficient system storage"), std::string::npos) << refused;
    }
    EXPECT_EQ(visibleDataFiles(), before);
    EXPECT_EQ(readAll(folder_ / "data" / "bulletin.txt"), "OLDER BULLETIN\r\n");
    terminate();
    fs::remove(list);
    fs::remove(record);
}

// Every mail answered 250 is on the disk whole and named in schedule_temp.lst,
// even when the program is killed in the middle of a burst of mails; the list
// holds whole lines only.
TEST_F(MailOnTheAir, AProgramKilledDuringABurstKeepsEveryAnsweredMailWholeAndListed)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    startListening(pty);
    ASSERT_TRUE(program_);

    // Four clients send mails one after another and print each reply as it
    // comes; they end when the program is gone.
    write("burst.py", R"(import smtplib, sys, threading
port = int(sys.argv[1])
lock = threading.Lock()
def client(n):
    try:
        s = smtplib.SMTP("127.0.0.1", port, timeout=30)
        for i in range(10000):
            s.mail("ham@example.org")
            s.rcpt("qelt@station.org")
            code, text = s.data("Subject: burst %d %d\r\n\r\nQST DE BURST %d %d\r\nSECOND LINE\r\n" % (n, i, n, i))
            with lock:
                print(code, text.decode(), flush=True)
    except Exception:
        pass
threads = [threading.Thread(target=client, args=(n,)) for n in range(4)]
for t in threads: t.start()
for t in threads: t.join()
)");
    const std::string command = std::string("timeout 60 ") + QUORVEL_PYTHON3 + " " +
                                (folder_ / "burst.py").string() + " " + std::to_string(port_) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> answered;
    bool killed = false;
    char line[512];
    const std::string prefix = "250 message succesfully stored as \"";
    while (std::fgets(line, sizeof line, pipe)) {
        std::string reply(line);
        if (reply.rfind(prefix, 0) == 0) {
            const std::size_t end = reply.find('"', prefix.size());
            ASSERT_NE(end, std::string::npos) << reply;
            answered.push_back(reply.substr(prefix.size(), end - prefix.size()));
        } else {
            ADD_FAILURE() << "unexpected reply: " << reply;
        }
        if (!killed && answered.size() >= 40) {
            program_->signal(SIGKILL);
            killed = true;
        }
    }
    ::pclose(pipe);
    ASSERT_TRUE(killed) << "only " << answered.size() << " mails were answered";
    ASSERT_TRUE(program_->waitExit(10s).has_value());

    const std::string list = readAll(folder_ / "data" / "schedule_temp.lst");
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back(), '\n') << "half a line at the end";
    std::vector<std::string> listed;
    std::istringstream lines(list);
    for (std::string name; std::getline(lines, name);)
        listed.push_back(name);
    for (const std::string& name : answered) {
        SCOPED_TRACE(name);
        int n = -1, i = -1;
        ASSERT_EQ(std::sscanf(name.c_str(), "burst_%d_%d.txt", &n, &i), 2);
        const std::string number = std::to_string(n) + " " + std::to_string(i);
        EXPECT_EQ(readAll(folder_ / "data" / name), "Subject: burst " + number + "\r\n\r\r\nQST DE BURST " + number +
                                                         "\r\nSECOND LINE\r\r\nNNNN\r\r\n");
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << "not in schedule_temp.lst";
    }
}

// Two hundred clients that connect in the same instant each get an answer
// at once: from one address 50 are greeted and the rest refused with 421
// (none is left waiting), and from four addresses all are greeted. A listener
// whose queue of finished handshakes overflows loses connections silently:
// the kernel completes them with SYN cookies and drops the client's last ACK,
// and the client waits for a greeting that never comes.
TEST_F(MailOnTheAir, TwoHundredClientsConnectingAtOnceAreAllAnsweredWithinTenSeconds)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    startListening(pty);
    ASSERT_TRUE(program_);

    const auto oneAddress = connectAtOnce(port_, 200, [](int) { return "127.0.0.1"; });
    int greeted = 0, refused = 0;
    for (const std::string& got : oneAddress) {
        greeted += got.starts_with("220 ");
        refused += got == "421 Too many connections, try again later\r\n";
    }
    EXPECT_EQ(greeted + refused, 200) << "none left waiting";
    // The start-up's probe connections may still hold a session or two.
    EXPECT_LE(greeted, 50);
    EXPECT_GE(greeted, 45);

    const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    const auto fourAddresses = connectAtOnce(port_, 200, [&](int i) { return addresses[i % 4]; });
    EXPECT_EQ(std::count_if(fourAddresses.begin(), fourAddresses.end(),
                            [](const std::string& got) { return got.starts_with("220 "); }),
              200);
    terminate();
}

// With the descriptor limit at 256, 300 clients from one address that send a
// byte and nothing more leave room for mail from elsewhere: each is answered
// 250 within five seconds.
TEST_F(MailOnTheAir, SlowClientsFromOneAddressUnderALowDescriptorLimitLeaveRoomForMail)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    ASSERT_NO_FATAL_FAILURE(startUnderDescriptorLimit(pty));

    std::vector<int> slow;
    for (int i = 0; i < 300; ++i) {
        const int fd = connectFrom("127.0.0.1", port_);
        if (fd >= 0) {
            ::send(fd, "H", 1, MSG_NOSIGNAL);
            slow.push_back(fd);
        }
    }
    ASSERT_NO_FATAL_FAILURE(mailsFromElsewhereAreStored());
    for (int fd : slow)
        ::close(fd);
    terminate();
}

// Chat sessions are counted too: with the descriptor limit at 256, 240 silent
// chat clients from one address leave room for mail from elsewhere.
TEST_F(MailOnTheAir, SilentChatClientsUnderALowDescriptorLimitLeaveRoomForMail)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    ASSERT_NO_FATAL_FAILURE(startUnderDescriptorLimit(pty, /*withChat=*/true));

    std::vector<int> silent;
    for (int i = 0; i < 240; ++i) {
        const int fd = connectFrom("127.0.0.1", chatPort_);
        if (fd >= 0)
            silent.push_back(fd);
    }
    for (int fd : silent)
        readUntil(fd, "\r\n");  // greeted, or refused and closed
    ASSERT_NO_FATAL_FAILURE(mailsFromElsewhereAreStored());
    for (int fd : silent)
        ::close(fd);
    terminate();
}

// When the descriptors run out (here: the limit is lowered to what the
// program holds), a listener says so in the log, once a minute, and answers
// a waiting SMTP client 421 instead of leaving it in the queue.
TEST_F(MailOnTheAir, AtTheDescriptorLimitTheListenerLogsItAndAnswers421)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer runtimes need descriptors of their own: UBSan probes
    // memory through a pipe and, finding none, reports a valid object's
    // vptr as invalid; the TSan runtime does not start the program at all.
    GTEST_SKIP() << "needs a process whose every descriptor may be taken; not under a sanitizer";
#endif
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    ASSERT_NO_FATAL_FAILURE(startUnderDescriptorLimit(pty, /*withChat=*/true));
    // Clients cannot take the program's last descriptors, since its sessions
    // are counted against the limit; what else can is played here by a limit
    // lowered to the program's lowest free descriptor, again before each
    // probe: a descriptor that it held for a moment (a session's that ended)
    // may be free again. The descriptors are read until they stay the same
    // for a moment, so that none held for a moment (a listener's spare given
    // up) counts.
    rlimit full{0, 256};
    const auto heldNow = [&] {
        std::set<int> held;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(program_->pid()) + "/fd"))
            held.insert(std::stoi(entry.path().filename().string()));
        return held;
    };
    const auto exhaust = [&] {
        std::set<int> held = heldNow();
        for (;;) {
            std::this_thread::sleep_for(50ms);
            std::set<int> again = heldNow();
            if (again == held)
                break;
            held = std::move(again);
        }
        int lowestFree = 0;
        while (held.contains(lowestFree))
            ++lowestFree;
        full.rlim_cur = rlim_t(lowestFree);
        return ::prlimit(program_->pid(), RLIMIT_NOFILE, &full, nullptr) == 0;
    };
    const auto logged = [&](const std::string& line) { return dailyLogs(folder_).find(line) != std::string::npos; };

    const std::string chatFailed = "MTServerThread3 : Cannot accept a connection (Too many open files)";
    for (int probe = 0; probe < 40 && !logged(chatFailed); ++probe) {
        ASSERT_TRUE(exhaust());
        const int fd = connectFrom("127.0.0.1", chatPort_);
        ASSERT_GE(fd, 0);
        const std::string reply = readUntil(fd, "\r\n");
        EXPECT_TRUE(reply.empty() || reply == "Too many connections, try again later\r\n") << reply;
        ::close(fd);
    }
    ASSERT_TRUE(logged(chatFailed));
    // Every SMTP probe is answered 421, whether the accept failed or the
    // session found no room: none is left waiting.
    const std::string smtpFailed = "MTServerThread1 : Cannot accept a connection (Too many open files)";
    for (int probe = 0; probe < 40 && (probe < 3 || !logged(smtpFailed)); ++probe) {
        ASSERT_TRUE(exhaust());
        const int fd = connectTo(port_);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(readUntil(fd, "\r\n"), "421 Too many connections, try again later\r\n") << "probe " << probe;
        ::close(fd);
    }
    EXPECT_TRUE(logged(smtpFailed));
    const std::string log = dailyLogs(folder_);
    std::size_t count = 0;
    for (std::size_t at = log.find(chatFailed); at != std::string::npos; at = log.find(chatFailed, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << "once a minute";
    full.rlim_cur = 256;
    ::prlimit(program_->pid(), RLIMIT_NOFILE, &full, nullptr);
    terminate();
}
