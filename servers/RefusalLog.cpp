#include "servers/RefusalLog.h"

#include <iterator>

namespace quorvel::servers {

bool RefusalLog::due(const std::string& key)
{
    const platform::Nanos now = clock_.monotonicNs();
    std::lock_guard lock(mutex_);
    if (const auto it = lastLogged_.find(key); it != lastLogged_.end()) {
        if (now - it->second < kEvery)
            return false;
        it->second = now;
        return true;
    }
    if (lastLogged_.size() >= kTable) {
        for (auto it = lastLogged_.begin(); it != lastLogged_.end();)
            it = now - it->second >= kEvery ? lastLogged_.erase(it) : std::next(it);
        // A table full of this minute's keys: the rest go unlogged until it
        // empties.
        if (lastLogged_.size() >= kTable)
            return false;
    }
    lastLogged_.emplace(key, now);
    return true;
}

}  // namespace quorvel::servers
