#pragma once
// The replacement dictionary: from a character code (1 to 255; the five-bit
// encoder asks for 128 to 255) to the text sent in its place. 101 buckets, a key's
// bucket being the key modulo 101.
//
// The table is immutable once built: LoadJson builds a new one and swaps it in
// whole, so a reload while a sender (any thread) is using a text never frees that
// text, and Lookup hands out a copy. Lookup and LoadJson may be called from any
// thread at any time.
//
// File format ("ascii_dict.json"), one entry per line, in the shape of a JSON
// object with one member per line:
//     {
//       "233": "E",
//       "223": "SS"
//     }
// A line with no double quote (the braces, blank lines) is ignored. On other
// lines: the key is the decimal number between the first two double quotes
// (leading blanks and a sign allowed, anything after the digits ignored); after
// the key's closing quote come a colon and the text in double quotes. In the text
// a backslash followed by a double quote stands for a double quote, any other
// backslash for itself. A text without its closing quote runs to the end of the
// line and keeps the line feed. Texts are cut at 255 characters. A later line with
// the same key replaces the earlier text. Lines are read whole whatever their
// length; a line ending in CR LF counts as ending in LF.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::codecs {

class CAsciiDict {
public:
    static constexpr int kBuckets = 101;
    static constexpr int kMinKey = 1;
    static constexpr int kMaxKey = 255;
    static constexpr std::size_t kMaxTextLength = 255;

    // Receives one log line (the main window's AddLog).
    using LogFn = std::function<void(const std::string& line)>;

    CAsciiDict();
    CAsciiDict(const CAsciiDict&) = delete;
    CAsciiDict& operator=(const CAsciiDict&) = delete;

    // The bucket of a key, 0 to 100 (keys are never negative).
    static int Hash(int key) { return key % kBuckets; }

    // The text stored for `key`, or nothing.
    std::optional<std::string> Lookup(int key) const;

    // Replaces the whole table by the entries of the file at `path` and returns
    // true. When the file cannot be opened the table stays as it was, a line is
    // logged and false is returned. Every line that looks like an entry but is not
    // a valid one (bad or out-of-range key, no colon, no quoted text) is logged
    // and skipped, as is a text cut to 255 characters; nothing stops the load.
    bool LoadJson(const std::string& path, const LogFn& log);

    // Number of entries.
    std::size_t size() const;

private:
    struct Entry {
        int key;
        std::string text;
    };
    using Table = std::array<std::vector<Entry>, kBuckets>;

    std::shared_ptr<const Table> snapshot() const;

    mutable std::mutex mutex_;
    std::shared_ptr<const Table> table_;
};

}  // namespace quorvel::codecs
