#pragma once
// Reading a file line by line in pieces of bounded size: however long the
// file or its lines, no more than one piece and one line of at most the
// caller's length is held at a time, and the caller may stop at any line.
// Any thread.

#include <cstddef>
#include <functional>
#include <string_view>

namespace quorvel::platform {

enum class LineKind {
    Whole,          // a line with its line end (given without it)
    TooLong,        // a line longer than the caller's length (its text not given)
    Unterminated,   // the file's last line, without a line end
};

// Reads the open file `fd` from its start (pread: the file position stays)
// and calls `each` for every line in order, with its number (from 1). A
// TooLong line is reported as soon as it passes `maxLine` bytes; when `each`
// returns true, reading goes on after the line's end. Reading stops when
// `each` returns false (true is returned then). False when a read fails.
bool ForEachLine(int fd, std::size_t maxLine,
                 const std::function<bool(std::string_view line, LineKind kind, std::size_t number)>& each);

}  // namespace quorvel::platform
