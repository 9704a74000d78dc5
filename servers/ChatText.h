#pragma once
// The small text rules of the chat and ADMIN sessions: which user names are
// printable, the login time of a chat-user row, and the chat macros, which
// answer a '^' and the character after it to the client alone.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::servers {

// True when every character is in the range 32 to 126 (an empty text too).
bool IsPrintableName(std::string_view text);

// The local time of `seconds` (since 1970) as "%02d/%02d %02d:%02d:%02d":
// month, day, hour, minute, second.
std::string FormatLoginTime(std::int64_t seconds);

// The chat macros. `ch` is a character of a chat line (its low 8 bits count);
// `pending` is the one '^' flag of all chat sessions. Returns what the client
// is sent in place of `ch`: 127 for a '^' and for a handled macro character,
// else `ch`; `text` receives what the macro answers the client (bells, the
// date or time at `seconds`), else it is left empty.
//   ^1..^9  that many BEL     ^D  "Monday, December 14, 2026"
//   ^L  "December 14, 2026"   ^W  "Monday"
//   ^T  "12:35(PST)"          ^U  "20:35(UTC)"
int ExpandChatMacro(int ch, std::atomic<bool>& pending, std::int64_t seconds, std::string& text);

}  // namespace quorvel::servers
