#include "servers/ConnectionLimit.h"

#include <iterator>

namespace quorvel::servers {

ConnectionLimit::Admission ConnectionLimit::admit(const std::string& address, int stationLimit)
{
    std::lock_guard lock(mutex_);
    if (sessions_ >= stationLimit)
        return Admission::StationFull;
    int& count = byAddress_[address];
    if (count >= perAddress_)
        return Admission::AddressFull;
    ++count;
    ++sessions_;
    return Admission::Admitted;
}

void ConnectionLimit::release(const std::string& address)
{
    std::lock_guard lock(mutex_);
    const auto it = byAddress_.find(address);
    if (it == byAddress_.end())
        return;
    --sessions_;
    if (--it->second == 0)
        byAddress_.erase(it);
}

bool ConnectionLimit::logRefusal(const std::string& address)
{
    const platform::Nanos now = clock_.monotonicNs();
    std::lock_guard lock(mutex_);
    if (const auto it = lastLogged_.find(address); it != lastLogged_.end()) {
        if (now - it->second < kLogEvery)
            return false;
        it->second = now;
        return true;
    }
    if (lastLogged_.size() >= kLogTable) {
        for (auto it = lastLogged_.begin(); it != lastLogged_.end();)
            it = now - it->second >= kLogEvery ? lastLogged_.erase(it) : std::next(it);
        // A table full of this minute's addresses: the rest go unlogged
        // until it empties.
        if (lastLogged_.size() >= kLogTable)
            return false;
    }
    lastLogged_.emplace(address, now);
    return true;
}

}  // namespace quorvel::servers
