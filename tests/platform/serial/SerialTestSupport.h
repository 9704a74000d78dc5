#pragma once
// Shared pieces of the serial tests: a pseudo-terminal pair, a scoped
// environment variable, and the virtual-clock driving that the window's pump
// does.

#include "platform/Clock.h"
#include "platform/serial/SerialLine.h"

#include <fcntl.h>
#include "support/PseudoTerminal.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::platform::test {

// A pseudo-terminal: the slave stands in for the port device, the test reads
// what reached the other end at the master.
using PtyPair = quorvel::testing::PseudoTerminal;

// Sets an environment variable for the scope, restoring it afterwards. Only
// while no other thread reads the environment.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = getenv(name))
            old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    void set(const std::optional<std::string>& value)
    {
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Drives a virtual clock as the window's pump does: lets every participant
// finish what it does at this instant, then moves time to the earliest
// sleeper, until `done` holds. False if nobody waits for time any more or
// time would pass `limit`.
inline bool runClockUntil(VirtualClock& clock, const std::function<bool()>& done,
                          Nanos limit = 3600 * kNanosPerSecond)
{
    for (;;) {
        if (!clock.waitUntilParticipantsIdle(10 * kNanosPerSecond))
            return false;
        if (done())
            return true;
        const Nanos next = clock.nextSleeperDeadline();
        if (next == kForever || next > limit)
            return false;
        clock.advanceTo(next);
        // A sleeper that the advance woke still counts as idle until its thread
        // runs; wait until it has left the clock's sleepers before asking again.
        while (clock.nextSleeperDeadline() <= clock.monotonicNs())
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

// Sends `bytes` as the user-interface thread does: submit, then pump until the
// line is free. Returns the clock time at which each byte was done.
inline std::vector<Nanos> sendPumped(VirtualClock& clock, SerialLine& line,
                                     const std::vector<std::uint8_t>& bytes)
{
    std::vector<Nanos> doneAt;
    for (std::uint8_t b : bytes) {
        if (!line.submitByte(b))
            break;
        if (!runClockUntil(clock, [&] { return !line.writeBusy(); }))
            break;
        doneAt.push_back(clock.monotonicNs());
    }
    return doneAt;
}

}  // namespace quorvel::platform::test
