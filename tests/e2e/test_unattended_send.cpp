// The real program, unattended: started without a display in a working folder
// whose settings file names COM1, enables the scheduler at start-up and turns
// No Timer on, and whose schedule.lst names one small file. COM1 is a
// pseudo-terminal; the test reads the five-bit codes at its other end, finds
// the log lines of the send in the day's log file, and ends the program with
// SIGTERM. Every wait is bounded: a program that hangs fails the test quickly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint8_t kLtrs = 31;

// A pseudo-terminal pair. The test holds the slave open too, so the master
// never reports a hang-up while the program probes, closes and reopens it.
class Pty {
public:
    Pty()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        char name[128] = {};
        if (ptsname_r(master_, name, sizeof name) != 0)
            return;
        slavePath_ = name;
        heldSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Pty()
    {
        if (heldSlave_ >= 0)
            ::close(heldSlave_);
        if (master_ >= 0)
            ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0 && heldSlave_ >= 0; }
    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // Appends whatever has arrived to `bytes`, without waiting.
    void drainInto(std::vector<std::uint8_t>& bytes) const
    {
        std::uint8_t buffer[512];
        for (;;) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }

private:
    int master_ = -1;
    int heldSlave_ = -1;
    std::string slavePath_;
};

// The program under test, started in `folder` with `env` added.
class Program {
public:
    Program(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& env)
    {
        const std::string out = (folder / "stdout.txt").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            for (const auto& [name, value] : env)
                ::setenv(name.c_str(), value.c_str(), 1);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execl(QUORVEL_PROGRAM, QUORVEL_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ > 0)
            pidFd_ = int(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Program()
    {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (pidFd_ >= 0)
            ::close(pidFd_);
    }

    bool started() const { return pid_ > 0 && pidFd_ >= 0; }
    int pidFd() const { return pidFd_; }
    void signal(int sig) const { ::kill(pid_, sig); }

    // The wait status once the program has ended, or nothing.
    std::optional<int> exited()
    {
        if (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
        }
        return status_;
    }

    // Blocks until the program ends or `timeout` passes.
    std::optional<int> waitExit(std::chrono::milliseconds timeout)
    {
        pollfd p{pidFd_, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) > 0)
            return exited();
        return exited();
    }

private:
    pid_t pid_ = -1;
    int pidFd_ = -1;
    std::optional<int> status_;
};

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every daily log file of the folder, oldest first (a run may cross midnight).
std::string dailyLogs(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder / "log", ec))
        if (entry.path().extension() == ".log")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& f : files)
        text += readAll(f);
    return text;
}

class UnattendedSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quorvel-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        fs::create_directories(folder_ / "data");
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(folder_);
        else
            std::printf("working folder kept for inspection: %s\n", folder_.c_str());
    }
    void write(const fs::path& relative, const std::string& text)
    {
        std::ofstream(folder_ / relative, std::ios::binary) << text;
    }

    // The station of these tests: COM1 is `pty`, no listeners, the scheduler on
    // at start under No Timer, and schedule.lst naming `file`.
    std::unique_ptr<Program> startStation(const Pty& pty, const std::string& file)
    {
        write("Quorvel.ini",
              "// End-to-end station: one port, no listeners, scheduler on at start\r\n"
              "QELTCALLSIGN=\"e2etest\"\r\n"
              "QELTCOMMPORT=\"COM1\"\r\n"
              "MODE=\"MILITARY\"\r\n"
              "BAUD=\"B45\"\r\n"
              "QELTEMAILSMTPPORTS=0,0\r\n"
              "QELTTELNETPORTNUMBER=0\r\n"
              "QELTADMINPORTNUMBER=0\r\n"
              "QELTSCHEDULERENABLE=1\r\n"
              "QELTSCHEDULERSTARTENABLED=1\r\n"
              "QELTNOTIMER=1\r\n");
        write("data/schedule.lst", file + "\r\n");
        // COM1 is the pseudo-terminal; the other ports name nothing, so the probe
        // touches no device of this machine.
        std::vector<std::pair<std::string, std::string>> env = {
            {"QT_QPA_PLATFORM", "offscreen"},
            {"QUORVEL_COM1", pty.slavePath()},
        };
        for (int n = 2; n <= 8; ++n)
            env.emplace_back("QUORVEL_COM" + std::to_string(n), (folder_ / "no-such-port").string());
        return std::make_unique<Program>(folder_, env);
    }

    fs::path folder_;
};

}  // namespace

TEST_F(UnattendedSend, TheScheduledFileGoesOutOnTheSerialPortAndTheProgramEndsCleanlyOnSigterm)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";

    write("data/rtty.txt", "RYRYRY CQ DE TEST\n");
    const auto station = startStation(pty, "rtty.txt");
    Program& program = *station;
    ASSERT_TRUE(program.started());

    // Read the line until the send is complete in the log, the program ends,
    // or the deadline passes (the send itself takes about 20 s).
    const std::string completed = "Completed sending <rtty.txt>.";
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    std::vector<std::uint8_t> bytes;
    bool done = false;
    while (!done && Clock::now() < deadline) {
        pollfd p[2] = {{pty.master(), POLLIN, 0}, {program.pidFd(), POLLIN, 0}};
        ::poll(p, 2, 500);
        pty.drainInto(bytes);
        if (program.exited())
            break;
        done = dailyLogs(folder_).find(completed) != std::string::npos;
    }
    ASSERT_FALSE(program.exited()) << "the program ended by itself:\n" << readAll(folder_ / "stdout.txt");
    ASSERT_TRUE(done) << "no \"" << completed << "\" within the deadline; log:\n" << dailyLogs(folder_);
    // What was written before the log line has reached the master by now; let
    // the last bytes through.
    pollfd p{pty.master(), POLLIN, 0};
    while (::poll(&p, 1, 300) > 0 && (p.revents & POLLIN)) {
        const std::size_t before = bytes.size();
        pty.drainInto(bytes);
        if (bytes.size() == before)
            break;
    }

    // Idle LTRS, the file's codes (Military column), idle LTRS again. The line
    // end goes out as CR CR LF LTRS, that LTRS joining the idle after it; a
    // LTRS before the first letter would join the idle before it.
    const std::vector<std::uint8_t> file = {
        10, 21, 10, 21, 10, 21,  // R Y R Y R Y
        4, 14, 23,               // space C Q
        4, 9, 1,                 // space D E
        4, 16, 1, 5, 16,         // space T E S T
        8, 8, 2,                 // CR CR LF
    };
    std::size_t lead = 0;
    while (lead < bytes.size() && bytes[lead] == kLtrs)
        ++lead;
    std::size_t tail = 0;
    while (tail < bytes.size() - lead && bytes[bytes.size() - 1 - tail] == kLtrs)
        ++tail;
    const std::vector<std::uint8_t> payload(bytes.begin() + std::ptrdiff_t(lead),
                                            bytes.end() - std::ptrdiff_t(tail));
    EXPECT_EQ(payload, file);
    // 7 s of idle before the file and 5 s after it, at 45 baud (1/6 s a code).
    EXPECT_GE(lead, 30u);
    EXPECT_GE(tail, 20u);
    for (std::uint8_t b : bytes)
        ASSERT_LT(b, 32) << "a code wider than five bits";

    program.signal(SIGTERM);
    const auto status = program.waitExit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the program did not end within 20 s of SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    if (WIFEXITED(*status)) {
        EXPECT_EQ(WEXITSTATUS(*status), 0) << readAll(folder_ / "stdout.txt");
    }

    const std::string log = dailyLogs(folder_);
    std::size_t at = 0;
    for (const char* line : {"> ***** Quorvel has been STARTED *****\n", "> CmEnable : Scheduler ENABLED\n",
                             "> File <rtty.txt> in TRANSMIT Queue.\n", "> CmTX : Transmitter ON\n",
                             "> TXFile : Sending file <rtty.txt>.\n", "> Completed sending <rtty.txt>.\n",
                             "> ***** Quorvel has been TERMINATED *****\n"}) {
        const std::size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "log:\n" << log;
        if (found != std::string::npos)
            at = found;
    }
}

// SIGTERM ten seconds into the text of a 2,000-character file (about five and a
// half minutes at 45 baud): the send ends at its next character as CANCEL would
// end it, and the program is gone within five seconds, with status 0, having
// written its last byte before it went.
TEST_F(UnattendedSend, SigtermInTheMiddleOfALongSendEndsTheSendAndTheProgramWithinFiveSeconds)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    std::string text;
    while (text.size() < 2000)
        text += "RYRYRYRYRY THE QUICK BROWN FOX 0123456789\n";
    text.resize(2000);
    write("data/long.txt", text);
    const auto station = startStation(pty, "long.txt");
    Program& program = *station;
    ASSERT_TRUE(program.started());

    std::vector<std::uint8_t> bytes;
    auto readFor = [&](Clock::time_point until, const std::function<bool()>& done) {
        while (!done() && Clock::now() < until) {
            pollfd p[2] = {{pty.master(), POLLIN, 0}, {program.pidFd(), POLLIN, 0}};
            ::poll(p, 2, 200);
            pty.drainInto(bytes);
            if (program.exited())
                return;
        }
    };
    const std::string started = "TXFile : Sending file <long.txt>.";
    readFor(Clock::now() + std::chrono::seconds(60),
            [&] { return dailyLogs(folder_).find(started) != std::string::npos; });
    ASSERT_FALSE(program.exited()) << readAll(folder_ / "stdout.txt");
    ASSERT_NE(dailyLogs(folder_).find(started), std::string::npos) << dailyLogs(folder_);
    readFor(Clock::now() + std::chrono::seconds(10), [] { return false; });
    ASSERT_FALSE(program.exited()) << readAll(folder_ / "stdout.txt");

    program.signal(SIGTERM);
    const auto signalled = Clock::now();
    std::optional<int> status;
    while (!status && Clock::now() < signalled + std::chrono::seconds(20)) {
        status = program.waitExit(std::chrono::milliseconds(100));
        pty.drainInto(bytes);
    }
    const auto took = Clock::now() - signalled;
    ASSERT_TRUE(status.has_value()) << "still running 20 s after SIGTERM";
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    if (WIFEXITED(*status)) {
        EXPECT_EQ(WEXITSTATUS(*status), 0) << readAll(folder_ / "stdout.txt");
    }

    // Whatever was written is at the master by now; nothing comes after.
    pty.drainInto(bytes);
    const std::size_t atExit = bytes.size();
    pollfd p{pty.master(), POLLIN, 0};
    ::poll(&p, 1, 500);
    pty.drainInto(bytes);
    EXPECT_EQ(bytes.size(), atExit) << "bytes on the line after the exit";
    // Ten seconds of text at six characters a second: far from the whole file.
    std::size_t textCodes = 0;
    for (std::uint8_t b : bytes)
        textCodes += b != kLtrs;
    EXPECT_GT(textCodes, 20u);
    EXPECT_LT(textCodes, 200u);

    const std::string log = dailyLogs(folder_);
    std::size_t at = 0;
    for (const char* line : {"> TXFile : Sending file <long.txt>.\n", "> Quorvel : Termination requested\n",
                             "> ABORTED sending <long.txt>.\n", "> ***** Quorvel has been TERMINATED *****\n"}) {
        const std::size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "log:\n" << log;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(log.find("Completed sending <long.txt>."), std::string::npos) << log;
}
