#pragma once
// Writing a whole buffer to a descriptor: the one loop that every writer of
// files uses, so that a short write or a signal in the middle of a write never
// loses the rest of the bytes.

#include <sys/types.h>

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

}  // namespace quorvel::platform
