#pragma once
// A pseudo-terminal pair standing in for the terminal unit on the far end of a
// serial port: the station writes to the slave, the test reads the master raw.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quorvel::testing {

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        termios raw{};
        tcgetattr(master_, &raw);
        cfmakeraw(&raw);
        tcsetattr(master_, TCSANOW, &raw);
    }
    ~PseudoTerminal()
    {
        if (master_ >= 0)
            close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master_ >= 0; }
    std::string slaveName() const { return ptsname(master_); }
    int master() const { return master_; }

    // Everything that arrives until the line has been quiet for `quietMs`.
    std::vector<int> readAll(int quietMs = 200) const
    {
        std::vector<int> bytes;
        unsigned char buffer[4096];
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, quietMs) > 0) {
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

private:
    int master_ = -1;
};

}  // namespace quorvel::testing
