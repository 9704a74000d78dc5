#include "servers/ConnectionLimit.h"

#include <iterator>

namespace quorvel::servers {

namespace {

// Counts one less of `key`, forgetting it at 0.
void countDown(std::unordered_map<std::string, int>& counts, const std::string& key)
{
    const auto it = counts.find(key);
    if (it != counts.end() && --it->second == 0)
        counts.erase(it);
}

}  // namespace

ConnectionLimit::Admission ConnectionLimit::admit(const std::string& address, int stationLimit, int networkLimit)
{
    std::lock_guard lock(mutex_);
    if (sessions_ >= stationLimit)
        return Admission::StationFull;
    const auto byAddress = byAddress_.find(address);
    if (byAddress != byAddress_.end() && byAddress->second >= perAddress_)
        return Admission::AddressFull;
    const std::string network = networkOf(address);
    const auto byNetwork = byNetwork_.find(network);
    if (networkLimit > 0 && byNetwork != byNetwork_.end() && byNetwork->second >= networkLimit)
        return Admission::NetworkFull;
    ++byAddress_[address];
    ++byNetwork_[network];
    ++sessions_;
    return Admission::Admitted;
}

void ConnectionLimit::release(const std::string& address)
{
    std::lock_guard lock(mutex_);
    if (byAddress_.find(address) == byAddress_.end())
        return;
    --sessions_;
    countDown(byAddress_, address);
    countDown(byNetwork_, networkOf(address));
}

int ConnectionLimit::sessions() const
{
    std::lock_guard lock(mutex_);
    return sessions_;
}

std::string ConnectionLimit::networkOf(const std::string& address)
{
    return address.substr(0, address.rfind('.'));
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
