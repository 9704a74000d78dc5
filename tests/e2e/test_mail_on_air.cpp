// The real program's mail server: a mail sent with Python's smtplib comes out
// of the serial port (a pseudo-terminal) as five-bit code, a program killed
// in the middle of a mail leaves no half mail among the data folder's files,
// and a burst of clients connecting at once is greeted in full.
// The SMTP port is a free one; when another program takes it first (the
// "Cannot listen" line), the test starts again on another.
#include "ProgramHarness.h"

#include "transmitter/BaudotCodeTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

using namespace quorvel::e2e;

namespace {

using namespace std::chrono_literals;

int freeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    ::close(fd);
    return -1;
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
    using namespace quorvel::transmitter;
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
    // Starts the program with the first SMTP port on a free port; tries other
    // ports while another program takes the chosen one first.
    void startListening(const Pty& pty)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = freeTcpPort();
            write("Quorvel.ini",
                  "QELTCALLSIGN=\"e2etest\"\r\n"
                  "QELTCOMMPORT=\"COM1\"\r\n"
                  "MODE=\"MILITARY\"\r\n"
                  "BAUD=\"B45\"\r\n"
                  "QELTEMAILSMTPPORTS=" + std::to_string(port_) + ",0\r\n"
                  "QELTTELNETPORTNUMBER=0\r\n"
                  "QELTADMINPORTNUMBER=0\r\n"
                  "QELTSCHEDULERENABLE=1\r\n"
                  "QELTSCHEDULERSTARTENABLED=1\r\n"
                  "QELTNOTIMER=1\r\n");
            program_ = std::make_unique<Program>(folder_, stationEnvironment(pty));
            ASSERT_TRUE(program_->started());
            const auto deadline = Clock::now() + 30s;
            while (Clock::now() < deadline && !program_->exited()) {
                if (dailyLogs(folder_).find("Cannot listen on port") != std::string::npos)
                    break;
                const int fd = connectTo(port_);
                if (fd >= 0) {
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
            ASSERT_FALSE(program_->exited()) << readAll(folder_ / "stdout.txt");
            program_.reset();  // killed: try another port
        }
        FAIL() << "no free port could be listened on";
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
// name) is answered and queued all the same, and its name goes into the file
// once the folder is gone: here when the program ends.
TEST_F(MailOnTheAir, ANameThatCouldNotBeListedIsListedOnceTheListCanBeWritten)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    startListening(pty);
    ASSERT_TRUE(program_);
    const fs::path list = folder_ / "data" / "schedule_temp.lst";
    fs::create_directory(list);
    EXPECT_EQ(sendMail("late"), "250\n250\n250 message succesfully stored as \"late.txt\"\n");
    EXPECT_NE(dailyLogs(folder_).find("> Unable to open schedule_temp.lst file for late.txt\n"), std::string::npos);
    fs::remove(list);
    terminate();
    EXPECT_EQ(readAll(list), "late.txt\n");
    const std::string log = dailyLogs(folder_);
    const std::size_t late = log.find("> AppendScheduleTemp : 1 names recorded late\n");
    EXPECT_NE(late, std::string::npos) << log;
    EXPECT_LT(late, log.find("> ***** Quorvel has been TERMINATED *****\n")) << log;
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

// Two hundred clients that connect in the same instant are all accepted and
// greeted. A listener whose queue of finished handshakes overflows loses
// connections silently: the kernel completes them with SYN cookies and drops
// the client's last ACK, and the client waits for a greeting that never comes.
TEST_F(MailOnTheAir, TwoHundredClientsConnectingAtOnceAreAllGreetedWithinTenSeconds)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    startListening(pty);
    ASSERT_TRUE(program_);

    constexpr int kClients = 200;
    struct Client {
        int fd = -1;
        std::string got;
    };
    std::vector<Client> clients(kClients);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port_));
    for (Client& c : clients) {
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(c.fd, 0);
        const int r = ::connect(c.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << std::strerror(errno);
    }
    const auto deadline = Clock::now() + 10s;
    auto greeted = [](const Client& c) { return c.got.find("\r\n") != std::string::npos; };
    int refused = 0;
    for (;;) {
        std::vector<pollfd> waiting;
        for (const Client& c : clients)
            if (c.fd >= 0 && !greeted(c))
                waiting.push_back({c.fd, POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (waiting.empty() || left.count() <= 0)
            break;
        if (::poll(waiting.data(), waiting.size(), int(left.count())) <= 0)
            continue;
        for (const pollfd& p : waiting) {
            if (p.revents == 0)
                continue;
            Client& c = *std::find_if(clients.begin(), clients.end(), [&](const Client& x) { return x.fd == p.fd; });
            char buffer[512];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                c.got.append(buffer, std::size_t(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ++refused;
                ::close(c.fd);
                c.fd = -1;
            }
        }
    }
    int greetedCount = 0;
    for (Client& c : clients) {
        if (greeted(c)) {
            ++greetedCount;
            EXPECT_EQ(c.got.substr(0, 4), "220 ");
        }
        if (c.fd >= 0)
            ::close(c.fd);
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(greetedCount, kClients);
    terminate();
}
