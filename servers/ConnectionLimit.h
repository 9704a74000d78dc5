#pragma once
// How many sessions of one kind run at once: at most kPerAddress from one
// address, at most a station-wide number that the server set works out from
// the descriptor limit, and, when the caller asks for it (under stress), at
// most a number from one /24 network. Each session counts toward the
// station-wide number with what it holds (its cost: 1 when sessions are
// counted, the descriptors it holds when those are), and a session may hold
// more for a while (take()). A connection past any is refused (the listener
// answers and closes it); refusals are logged at most once a minute per
// address, for at most kLogTable addresses a minute. Times are on the
// station's clock. Any thread.

#include "platform/Clock.h"
#include "servers/RefusalLog.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvel::servers {

class ConnectionLimit {
public:
    static constexpr int kPerAddress = 50;
    static constexpr std::size_t kLogTable = RefusalLog::kTable;
    static constexpr platform::Nanos kLogEvery = RefusalLog::kEvery;

    explicit ConnectionLimit(const platform::Clock& clock, int perAddress = kPerAddress)
        : perAddress_(perAddress), refusals_(clock)
    {
    }
    ConnectionLimit(const ConnectionLimit&) = delete;
    ConnectionLimit& operator=(const ConnectionLimit&) = delete;

    enum class Admission { Admitted, AddressFull, NetworkFull, StationFull };
    // Counts a session from `address` that holds `cost` when the limits leave
    // room for it (`stationLimit` held at once in all and, when
    // `networkLimit` is above 0, that many sessions from the address's /24);
    // release() ends it.
    Admission admit(const std::string& address, int stationLimit, int networkLimit = 0, int cost = 1);
    void release(const std::string& address, int cost = 1);
    // Counts `cost` more held by a session already admitted when the
    // station-wide limit leaves room for it; give() returns it.
    bool take(int cost, int stationLimit);
    void give(int cost);
    // Sessions counted now.
    int sessions() const;
    // The /24 of an address as the listeners write it ("127.000.000.001"
    // gives "127.000.000").
    static std::string networkOf(const std::string& address);
    // Whether a refusal of `address` is to be logged now (once a minute).
    bool logRefusal(const std::string& address) { return refusals_.due(address); }

private:
    const int perAddress_;
    mutable std::mutex mutex_;
    int sessions_ = 0;
    int held_ = 0;
    std::unordered_map<std::string, int> byAddress_;
    std::unordered_map<std::string, int> byNetwork_;
    RefusalLog refusals_;
};

}  // namespace quorvel::servers
