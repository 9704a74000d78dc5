#pragma once
// A pseudo-terminal pair standing in for the terminal unit on the far end of a
// serial port: the station writes to the slave, the test reads the master.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvel::testing {

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            char name[128] = {};
            if (ptsname_r(master_, name, sizeof name) == 0)
                slavePath_ = name;
        }
    }
    ~PseudoTerminal() { closeMaster(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master_ >= 0 && !slavePath_.empty(); }
    const std::string& slavePath() const { return slavePath_; }

    // Hangs up the slave side, as an adapter pulled out does.
    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    // Reads until `count` bytes have arrived or `realWaitMs` passes without any.
    std::vector<std::uint8_t> read(std::size_t count, int realWaitMs = 1000)
    {
        std::vector<std::uint8_t> got;
        while (got.size() < count) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, realWaitMs) <= 0)
                break;
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Everything that arrives until the line has been quiet for `quietMs`.
    std::vector<int> readAll(int quietMs = 200)
    {
        const auto bytes = read(std::size_t(-1), quietMs);
        return std::vector<int>(bytes.begin(), bytes.end());
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

}  // namespace quorvel::testing
