#pragma once
// The real program in a working folder of its own, started without a display:
// a pseudo-terminal pair for its serial port, the process with a pidfd to wait
// on, and its daily log files. Every wait is bounded, so a program that hangs
// fails the test quickly.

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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// The program under test, started in `folder` with `env` added (without a
// display and without QT_QPA_PLATFORM unless `env` names them); what it prints
// goes to `output` (a file name in `folder`, or a path).
class Program {
public:
    Program(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& env,
            const fs::path& output = "stdout.txt")
    {
        const std::string out = (folder / output).string();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("QT_QPA_PLATFORM");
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
    pid_t pid() const { return pid_; }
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

inline std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every daily log file of the folder, oldest first (a run may cross midnight).
inline std::string dailyLogs(const fs::path& folder)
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

// Waits until `logLine` stands in the daily logs of `folder`; false when the
// program ends or `timeout` passes first.
inline bool waitForLogLine(Program& program, const fs::path& folder, const std::string& logLine,
                           std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (dailyLogs(folder).find(logLine) != std::string::npos)
            return true;
        if (program.exited() || Clock::now() >= deadline)
            return false;
        // The log has no descriptor to wait on; the program's end has one.
        pollfd p{program.pidFd(), POLLIN, 0};
        ::poll(&p, 1, 50);
    }
}

// Reads the serial line into `bytes` until `logLine` stands in the daily logs,
// the program ends or `timeout` passes, then lets the last bytes through
// (what was written before the log line has reached the master by then).
// Whether the log line came.
inline bool readAirUntilLogged(const Pty& pty, Program& program, const fs::path& folder, const std::string& logLine,
                               std::chrono::seconds timeout, std::vector<std::uint8_t>& bytes)
{
    const auto deadline = Clock::now() + timeout;
    bool done = false;
    while (!done && Clock::now() < deadline && !program.exited()) {
        pollfd p[2] = {{pty.master(), POLLIN, 0}, {program.pidFd(), POLLIN, 0}};
        ::poll(p, 2, 500);
        pty.drainInto(bytes);
        done = dailyLogs(folder).find(logLine) != std::string::npos;
    }
    pollfd p{pty.master(), POLLIN, 0};
    while (::poll(&p, 1, 300) > 0 && (p.revents & POLLIN)) {
        const std::size_t before = bytes.size();
        pty.drainInto(bytes);
        if (bytes.size() == before)
            break;
    }
    return done;
}

// The environment that makes COM1 the pseudo-terminal and lets COM2 to COM8
// name nothing, so the program's probe touches no device of this machine.
inline std::vector<std::pair<std::string, std::string>> stationEnvironment(const Pty& pty)
{
    std::vector<std::pair<std::string, std::string>> env = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"QUORVEL_COM1", pty.slavePath()},
    };
    for (int n = 2; n <= 8; ++n)
        env.emplace_back("QUORVEL_COM" + std::to_string(n), "/nonexistent/quorvel-no-such-port");
    return env;
}

// An X display that nothing serves (no socket, no lock file), such as ":97";
// empty when none is found.
inline std::string deadXDisplay()
{
    for (int n = 97; n < 200; ++n) {
        const std::string number = std::to_string(n);
        if (!fs::exists("/tmp/.X11-unix/X" + number) && !fs::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
    return "";
}

class ProgramTest : public ::testing::Test {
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

    fs::path folder_;
};

}  // namespace quorvel::e2e
