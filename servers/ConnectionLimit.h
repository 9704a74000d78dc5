#pragma once
// How many SMTP sessions run at once: at most kPerAddress from one address,
// at most a station-wide number that the server set works out from the
// descriptor limit, and, when the caller asks for it (under stress), at most a
// number from one /24 network. A connection past any is refused (the listener
// answers 421 and closes it); refusals are logged at most once a minute per
// address, for at most kLogTable addresses a minute. Times are on the
// station's clock. Any thread.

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

    enum class Admission { Admitted, AddressFull, NetworkFull, StationFull };
    // Counts a session from `address` when the limits leave room for it
    // (`stationLimit` sessions at once in all and, when `networkLimit` is
    // above 0, that many from the address's /24); release() ends it.
    Admission admit(const std::string& address, int stationLimit, int networkLimit = 0);
    void release(const std::string& address);
    // Sessions counted now.
    int sessions() const;
    // The /24 of an address as the listeners write it ("127.000.000.001"
    // gives "127.000.000").
    static std::string networkOf(const std::string& address);
    // Whether a refusal of `address` is to be logged now (once a minute).
    bool logRefusal(const std::string& address);

private:
    const platform::Clock& clock_;
    const int perAddress_;
    mutable std::mutex mutex_;
    int sessions_ = 0;
    std::unordered_map<std::string, int> byAddress_;
    std::unordered_map<std::string, int> byNetwork_;
    std::unordered_map<std::string, platform::Nanos> lastLogged_;
};

}  // namespace quorvel::servers
