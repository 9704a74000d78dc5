/*
 * Counts sessions per address, per /24 network and station-wide, with the cost they hold, all
 * under one mutex. admit() checks the station, the address and then the network limit, and raises
 * all four counts only when every check passes. release() undoes this and must be given the same
 * cost as admit(). take() and give() move held cost without touching the session counts.
 */
#include "servers/ConnectionLimit.h"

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

ConnectionLimit::Admission ConnectionLimit::admit(const std::string& address, int stationLimit, int networkLimit,
                                                  int cost)
{
    std::lock_guard lock(mutex_);
    // The station check weighs held cost, not sessions: with 9 held, a cost of 2 and a limit of
    // 10, the session is refused.
    if (held_ + cost > stationLimit)
        return Admission::StationFull;
    const auto byAddress = byAddress_.find(address);
    if (byAddress != byAddress_.end() && byAddress->second >= perAddress_)
        return Admission::AddressFull;
    const std::string network = networkOf(address);
    const auto byNetwork = byNetwork_.find(network);
    // The network count is kept even when `networkLimit` is 0, so a later call with a limit sees
    // the sessions already running.
    if (networkLimit > 0 && byNetwork != byNetwork_.end() && byNetwork->second >= networkLimit)
        return Admission::NetworkFull;
    ++byAddress_[address];
    ++byNetwork_[network];
    ++sessions_;
    held_ += cost;
    return Admission::Admitted;
}

void ConnectionLimit::release(const std::string& address, int cost)
{
    std::lock_guard lock(mutex_);
    // An address with no counted session is ignored, so sessions_ and held_ are not lowered by it.
    if (byAddress_.find(address) == byAddress_.end())
        return;
    --sessions_;
    held_ -= cost;
    countDown(byAddress_, address);
    countDown(byNetwork_, networkOf(address));
}

bool ConnectionLimit::take(int cost, int stationLimit)
{
    std::lock_guard lock(mutex_);
    if (held_ + cost > stationLimit)
        return false;
    held_ += cost;
    return true;
}

void ConnectionLimit::give(int cost)
{
    std::lock_guard lock(mutex_);
    held_ -= cost;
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

}  // namespace quorvel::servers
