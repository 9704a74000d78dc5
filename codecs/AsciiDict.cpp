/*
 * Reads the replacement dictionary file into a new 101-bucket table and publishes it by swapping a
 * shared pointer under a mutex. Lookup and size copy that pointer under the same mutex and then
 * read the table without holding the lock. Because a published table is const and only ever
 * replaced whole, a reader running during a reload sees either the old table or the new one, never
 * a half-built one. parseKey and shownKey serve the parser: the first turns the quoted key into a
 * bounded number, the second shortens a rejected key for its log line.
 */
#include "codecs/AsciiDict.h"

#include <fstream>

namespace quorvel::codecs {

namespace {

// A rejected key longer than this is shown in the log by its first 20 characters followed by
// "...".
constexpr std::size_t kShownKeyLength = 20;

// These are the six characters that isspace accepts in the C locale.
bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the key the way atoi does (leading white space, a sign, digits; anything
// else ends the number), but without overflow: a number beyond the key range
// comes back as kMaxKey + 1.
long parseKey(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && isCSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Examples: " +233x" gives 233; "1e3" gives 1; "-5" gives -5; "" or "abc" gives 0. For
    // "99999", 999 saturates to 256 and stays there (2569 saturates back to 256), so no digit
    // count can overflow a long.
    long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > CAsciiDict::kMaxKey)
            value = CAsciiDict::kMaxKey + 1;  // saturate; out of range anyway
    }
    return negative ? -value : value;
}

std::string shownKey(const std::string& key)
{
    // Control characters, tab and CR among them, become spaces so that the quoted key keeps the
    // log entry on one line; bytes above 127 are left as they are.
    std::string shown = key.substr(0, kShownKeyLength);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    }
    return key.size() > kShownKeyLength ? shown + "..." : shown;
}

}  // namespace

// Starts from an empty table, so Lookup and size work before any load.
CAsciiDict::CAsciiDict() : table_(std::make_shared<const Table>()) {}

std::shared_ptr<const CAsciiDict::Table> CAsciiDict::snapshot() const
{
    // The lock covers only the copy of the pointer; that copy keeps the table alive for the caller
    // even if LoadJson swaps in another one meanwhile.
    std::lock_guard guard(mutex_);
    return table_;
}

std::optional<std::string> CAsciiDict::Lookup(int key) const
{
    // A negative key would give a negative bucket from Hash's modulo. A key above 255 just finds
    // nothing: 334 lands in bucket 31, where no entry ever has key 334.
    if (key < 0)
        return std::nullopt;
    const auto table = snapshot();
    for (const Entry& e : (*table)[Hash(key)]) {
        if (e.key == key)
            return e.text;
    }
    return std::nullopt;
}

std::size_t CAsciiDict::size() const
{
    const auto table = snapshot();
    // Counts over one snapshot, so the number belongs to a single table even during a reload.
    std::size_t n = 0;
    for (const auto& bucket : *table)
        n += bucket.size();
    return n;
}

bool CAsciiDict::LoadJson(const std::string& path, const LogFn& log)
{
    const auto say = [&](const std::string& text) {
        if (log)
            log(text);
    };

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        say("LoadJson : Cannot open " + path + ", replacement dictionary unchanged (" +
            std::to_string(size()) + " entries)");
        return false;
    }

    // Entries are built into a private table; the shared one is not touched until the whole file
    // has been read.
    auto table = std::make_shared<Table>();
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // getline sets eof only when the last line had no line feed, so this records whether the
        // line ended in LF. An unclosed text on a final line without LF is taken without a line
        // feed and without a log line.
        const bool hadLineFeed = !in.eof();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A NUL ends the line, as it ends any C string read from the file.
        if (const auto nul = line.find('\0'); nul != std::string::npos)
            line.resize(nul);
        const std::string where = "LoadJson : " + path + " line " + std::to_string(lineNo) + ": ";

        const auto keyOpen = line.find('"');
        if (keyOpen == std::string::npos)
            continue;  // braces, blank lines
        const auto keyClose = line.find('"', keyOpen + 1);
        if (keyClose == std::string::npos) {
            say(where + "no closing quote after the key, line skipped");
            continue;
        }
        const std::string keyText = line.substr(keyOpen + 1, keyClose - keyOpen - 1);
        const long key = parseKey(keyText);
        // "0", "256" and "-5" are rejected, but "1e3" is accepted as key 1, because parseKey stops
        // at the first non-digit.
        if (key < kMinKey || key > kMaxKey) {
            say(where + "key \"" + shownKey(keyText) + "\" is not a character code from " +
                std::to_string(kMinKey) + " to " + std::to_string(kMaxKey) + ", line skipped");
            continue;
        }
        const auto colon = line.find(':', keyClose + 1);
        if (colon == std::string::npos) {
            say(where + "no colon after key " + std::to_string(key) + ", line skipped");
            continue;
        }
        const auto textOpen = line.find('"', colon + 1);
        if (textOpen == std::string::npos) {
            say(where + "no quoted text for key " + std::to_string(key) + ", line skipped");
            continue;
        }

        std::string text;
        bool closed = false;
        bool cut = false;
        std::size_t i = textOpen + 1;
        // The length check comes before each character is added: a text of exactly 255 characters
        // followed by its closing quote is not cut. An escaped quote counts as one character, and
        // a backslash at the end of the line stays a backslash. Example: a\"b" gives a"b.
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                closed = true;
                break;
            }
            if (text.size() == kMaxTextLength) {
                cut = true;
                break;
            }
            if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
                text += '"';
                ++i;
                continue;
            }
            text += c;
        }
        if (!closed && !cut && hadLineFeed) {
            // A text of exactly 255 characters that reaches the end of the line gets no line feed,
            // but the line is still logged.
            if (text.size() < kMaxTextLength)
                text += '\n';
            say(where + "text of key " + std::to_string(key) +
                " has no closing quote, taken to the end of the line");
        }
        if (cut)
            say(where + "text of key " + std::to_string(key) + " cut to " +
                std::to_string(kMaxTextLength) + " characters");

        // The key is 1 to 255 here, so the cast keeps its value and Hash gives a bucket from 1 to
        // 53.
        auto& bucket = (*table)[Hash(static_cast<int>(key))];
        bool replaced = false;
        // A duplicate key overwrites its earlier text in place, so size counts it once.
        for (Entry& e : bucket) {
            if (e.key == key) {
                e.text = text;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            bucket.insert(bucket.begin(), Entry{static_cast<int>(key), text});
    }
    // bad() reports a stream failure, not the end of the file; the partly built table is dropped,
    // and lines already logged stay logged.
    if (in.bad()) {
        say("LoadJson : Read error in " + path + " after line " + std::to_string(lineNo) +
            ", replacement dictionary unchanged");
        return false;
    }

    std::shared_ptr<const Table> fresh = std::move(table);
    {
        std::lock_guard guard(mutex_);
        // After the swap, fresh holds the old table and releases it at return, outside the lock.
        table_.swap(fresh);
    }
    // The old table goes when its last reader lets go of it.
    return true;
}

}  // namespace quorvel::codecs
