/*
 * Wraps a non-blocking, close-on-exec eventfd whose counter signal() increments and clear() reads
 * back to zero.
 */
#include "platform/EventFd.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

namespace quorvel::platform {

EventFd::EventFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void EventFd::signal()
{
    const std::uint64_t one = 1;
    while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void EventFd::clear()
{
    std::uint64_t value;
    // An already empty counter gives EAGAIN, which ends the loop.
    while (::read(fd_.get(), &value, sizeof value) < 0 && errno == EINTR) {
    }
}

}  // namespace quorvel::platform
