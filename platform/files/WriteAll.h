#pragma once
// Writing a whole buffer to a descriptor: the one loop that every writer of
// files uses, so that a short write or a signal in the middle of a write never
// loses the rest of the bytes.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace quorvel::platform {

// Writes all of `data` to `fd`: at the file position (at the end, for a
// descriptor opened to append), or from `offset` on when one is given (the
// file position then stays where it is). Goes on after a short write and
// after a signal that interrupts a write (EINTR). False when a write fails,
// with errno set (EIO for a write that took nothing without an error); the
// bytes written before the failure stay written.
bool writeAll(int fd, std::string_view data, std::optional<off_t> offset = std::nullopt);

// The calls through which an append's bytes reach the disk: the system's
// write(2) and fdatasync(2). A test hands in calls that take a write only in
// part or fail the flush, which a real disk does not do on demand.
struct DiskWrites {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fdatasync;

    static DiskWrites system();
};

// writeAll at the file position, through `disk.write`.
bool writeAll(const DiskWrites& disk, int fd, std::string_view data);

}  // namespace quorvel::platform
