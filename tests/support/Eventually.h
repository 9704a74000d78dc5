#pragma once
// Waits in real time, at most `timeout`, until `done` holds: for what other
// threads do. True when it came in time.

#include <chrono>
#include <functional>
#include <thread>

namespace quorvel::testing {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace quorvel::testing
