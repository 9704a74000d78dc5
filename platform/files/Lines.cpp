/*
 * Splits a file into lines by reading it in 64 KiB pieces with pread from offset 0, so the
 * descriptor's own position never moves. A line that crosses a piece boundary is gathered in
 * `line`, while a line that ends inside one piece is passed straight from the piece buffer.
 * `skipping` and `number` carry over from one piece to the next.
 */
#include "platform/files/Lines.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace quorvel::platform {

bool ForEachLine(int fd, std::size_t maxLine,
                 const std::function<bool(std::string_view, LineKind, std::size_t)>& each)
{
    constexpr std::size_t kPiece = 64 * 1024;
    std::vector<char> piece(kPiece);
    std::string line;       // the line so far, when it began in an earlier piece
    bool skipping = false;  // inside a line reported TooLong
    std::size_t number = 1;
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, piece.data(), piece.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        offset += n;
        std::string_view rest(piece.data(), std::size_t(n));
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view part = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            if (!skipping) {
                // Example: with maxLine 10, 6 bytes carried over from the last piece plus a 5-byte
                // part make 11, so TooLong is reported once, before the line's end is even seen.
                if (line.size() + part.size() > maxLine) {
                    line.clear();
                    if (!each({}, LineKind::TooLong, number))
                        return true;
                    skipping = true;
                } else if (end == std::string_view::npos) {
                    line.append(part);
                } else if (line.empty()) {
                    if (!each(part, LineKind::Whole, number))
                        return true;
                } else {
                    line.append(part);
                    if (!each(line, LineKind::Whole, number))
                        return true;
                    line.clear();
                }
            }
            // Runs while skipping too: the newline that ends a TooLong line clears the flag and
            // moves on to the next number.
            if (end != std::string_view::npos) {
                skipping = false;
                ++number;
            }
        }
    }
    if (!skipping && !line.empty())
        each(line, LineKind::Unterminated, number);
    return true;
}

}  // namespace quorvel::platform
