#include "servers/ConnectionLimit.h"

namespace quorvel::servers {

ConnectionLimit::Admission ConnectionLimit::admit(const std::string& address, int stationLimit, int cost)
{
    std::lock_guard lock(mutex_);
    if (held_ + cost > stationLimit)
        return Admission::StationFull;
    int& count = byAddress_[address];
    if (count >= perAddress_)
        return Admission::AddressFull;
    ++count;
    held_ += cost;
    return Admission::Admitted;
}

void ConnectionLimit::release(const std::string& address, int cost)
{
    std::lock_guard lock(mutex_);
    const auto it = byAddress_.find(address);
    if (it == byAddress_.end())
        return;
    held_ -= cost;
    if (--it->second == 0)
        byAddress_.erase(it);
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

}  // namespace quorvel::servers
