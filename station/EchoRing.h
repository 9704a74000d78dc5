#pragma once
// The echo ring: the last 256 characters that went on the air, which every chat
// and ADMIN user receives. Several writers (the file sender, chat and ADMIN
// sessions) and readers use it at once from any thread; each reader keeps its
// own 8-bit read index.
//
// A reader k characters behind gets all k while k is below 256; from 256 on it
// gets only the newest k modulo 256, without notice (nothing records how far
// readers are behind).

#include "platform/WakeList.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace quorvel {

class EchoRing {
public:
    static constexpr std::size_t kSize = 256;

    // Stores `c` at the write index and advances it, as one step.
    void write(unsigned char c);
    // The write index (`txEchoWrite`): where the next character goes, 0 to 255.
    std::uint8_t writeIndex() const;
    // Everything from `readIndex` up to the write index, oldest first; moves
    // `readIndex` to the write index.
    std::string readFrom(std::uint8_t& readIndex) const;

    // Calls `wake` after every write, on the writer's thread, until the returned
    // subscription is destroyed. `wake` must not block.
    using Subscription = platform::WakeList::Subscription;
    Subscription subscribe(std::function<void()> wake) { return wakes_.subscribe(std::move(wake)); }

private:
    mutable std::mutex mutex_;
    std::array<unsigned char, kSize> ring_{};
    std::uint8_t write_ = 0;
    platform::WakeList wakes_;
};

}  // namespace quorvel
