#include "platform/files/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace quorvel::platform {

bool writeAll(int fd, std::string_view data, std::optional<off_t> offset)
{
    while (!data.empty()) {
        const ssize_t n = offset ? ::pwrite(fd, data.data(), data.size(), *offset)
                                 : ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data.remove_prefix(std::size_t(n));
        if (offset)
            *offset += n;
    }
    return true;
}

}  // namespace quorvel::platform
