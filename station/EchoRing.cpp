#include "station/EchoRing.h"

namespace quorvel {

void EchoRing::write(unsigned char c)
{
    {
        std::lock_guard lock(mutex_);
        ring_[write_] = c;
        write_ = std::uint8_t(write_ + 1);
    }
    wakes_.wakeAll();
}

std::uint8_t EchoRing::writeIndex() const
{
    std::lock_guard lock(mutex_);
    return write_;
}

std::string EchoRing::readFrom(std::uint8_t& readIndex) const
{
    std::lock_guard lock(mutex_);
    std::string out;
    for (std::uint8_t at = readIndex; at != write_; ++at)
        out.push_back(char(ring_[at]));
    readIndex = write_;
    return out;
}

}  // namespace quorvel
