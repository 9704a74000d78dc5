#pragma once
// How many sessions of one kind run at once: at most a number from one
// address, and at most a station-wide number that the server set works out
// from the descriptor limit. Each session counts toward the station-wide
// number with what it holds (its cost: 1 when sessions are counted, the
// descriptors it holds when those are), and a session may hold more for a
// while (take()). A connection past either limit is refused (the listener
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

    enum class Admission { Admitted, AddressFull, StationFull };
    // Counts a session from `address` that holds `cost` when both limits
    // leave room for it (`stationLimit` held at once in all); release() ends
    // it.
    Admission admit(const std::string& address, int stationLimit, int cost = 1);
    void release(const std::string& address, int cost = 1);
    // Counts `cost` more held by a session already admitted when the
    // station-wide limit leaves room for it; give() returns it.
    bool take(int cost, int stationLimit);
    void give(int cost);
    // Whether a refusal of `address` is to be logged now (once a minute).
    bool logRefusal(const std::string& address) { return refusals_.due(address); }

private:
    const int perAddress_;
    std::mutex mutex_;
    int held_ = 0;
    std::unordered_map<std::string, int> byAddress_;
    RefusalLog refusals_;
};

}  // namespace quorvel::servers
