/*
 * Keeps one write loop for both writeAll forms: writeLoop takes a callable that behaves like
 * write(2) and calls it again on the rest of the buffer until every byte has gone.
 */
#include "platform/files/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace quorvel::platform {

namespace {

// `write(data, size)` writes at most `size` bytes of `data`, as write(2) does.
template <class Write>
bool writeLoop(std::string_view data, Write&& write)
{
    while (!data.empty()) {
        const ssize_t n = write(data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that takes nothing and reports no error would make the loop spin forever, so it
        // fails with EIO instead.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace

bool writeAll(int fd, std::string_view data, std::optional<off_t> offset)
{
    return writeLoop(data, [&](const char* bytes, std::size_t size) {
        if (!offset)
            return ::write(fd, bytes, size);
        const ssize_t n = ::pwrite(fd, bytes, size, *offset);
        // The offset moves only by the bytes actually written, so the next pwrite resumes right
        // after them.
        if (n > 0)
            *offset += n;
        return n;
    });
}

DiskWrites DiskWrites::system()
{
    return {[](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
            [](int fd) { return ::fdatasync(fd); }};
}

bool writeAll(const DiskWrites& disk, int fd, std::string_view data)
{
    return writeLoop(data, [&](const char* bytes, std::size_t size) { return disk.write(fd, bytes, size); });
}

}  // namespace quorvel::platform
