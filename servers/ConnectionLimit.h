#pragma once
// How many SMTP sessions run at once: at most kPerAddress from one address,
// and at most a station-wide number that the server set works out from the
// descriptor limit. A connection past either is refused (the listener answers
// 421 and closes it); refusals are logged at most once a minute per address,
// for at most kLogTable addresses a minute. Times are on the station's clock.
// Any thread.

#include "platform/Clock.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvel::servers {

class ConnectionLimit {
public:
    static constexpr int kPerAddress = 50;
    static constexpr std::size_t kLogTable = 1024;
    static constexpr platform::Nanos kLogEvery = 60 * platform::kNanosPerSecond;

    explicit ConnectionLimit(const platform::Clock& clock, int perAddress = kPerAddress)
        : clock_(clock), perAddress_(perAddress)
    {
    }
    ConnectionLimit(const ConnectionLimit&) = delete;
    ConnectionLimit& operator=(const ConnectionLimit&) = delete;

    enum class Admission { Admitted, AddressFull, StationFull };
    // Counts a session from `address` when both limits leave room for it
    // (`stationLimit` sessions at once in all); release() ends it.
    Admission admit(const std::string& address, int stationLimit);
    void release(const std::string& address);
    // Whether a refusal of `address` is to be logged now (once a minute).
    bool logRefusal(const std::string& address);

private:
    const platform::Clock& clock_;
    const int perAddress_;
    std::mutex mutex_;
    int sessions_ = 0;
    std::unordered_map<std::string, int> byAddress_;
    std::unordered_map<std::string, platform::Nanos> lastLogged_;
};

}  // namespace quorvel::servers
