#pragma once
// Whether a refusal is to be logged now: at most once a minute for each key
// (an address, a network), for at most kTable keys a minute, so that a client
// that is refused again and again, or from many addresses, fills no disk.
// Times are on the station's clock. Any thread.

#include "platform/Clock.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvel::servers {

class RefusalLog {
public:
    static constexpr std::size_t kTable = 1024;
    static constexpr platform::Nanos kEvery = 60 * platform::kNanosPerSecond;

    explicit RefusalLog(const platform::Clock& clock) : clock_(clock) {}
    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;

    // True when a refusal of `key` is to be logged now; it then counts as
    // logged.
    bool due(const std::string& key);

private:
    const platform::Clock& clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, platform::Nanos> lastLogged_;
};

}  // namespace quorvel::servers
