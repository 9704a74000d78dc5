/*
 * Turns chat characters and times into the sessions' client text; callers feed the macro step one
 * character at a time, and the shared pending flag carries a '^' over to the next character.
 */
#include "servers/ChatText.h"

#include "codecs/MacroExpander.h"

#include <cstdio>
#include <ctime>

namespace quorvel::servers {

namespace {

constexpr int kCaret = '^';
constexpr int kDel = 127;
constexpr char kBell = 7;

std::tm localTm(std::int64_t seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // The reentrant call fills a local tm, so concurrent sessions share no static result.
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

bool IsPrintableName(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 32 || c > 126)
            return false;
    return true;
}

std::string FormatLoginTime(std::int64_t seconds)
{
    const std::tm tm = localTm(seconds);
    char text[32];
    // tm_mon counts from 0, hence the +1.
    std::snprintf(text, sizeof text, "%02d/%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

int ExpandChatMacro(int ch, std::atomic<bool>& pending, std::int64_t seconds, std::string& text)
{
    using codecs::MacroExpander;
    text.clear();
    const int b = ch & 0xFF;
    if (b == kCaret) {
        pending.store(true);
        return kDel;
    }
    // Reading and clearing in one step lets a '^' turn exactly one following character into a
    // macro.
    if (!pending.exchange(false))
        return b;
    const int macro = (b >= 'a' && b <= 'z') ? b - 'a' + 'A' : b;
    if (macro >= '1' && macro <= '9') {
        // For '^3', text holds three BEL and the client gets 127 in place of '3'; '0' goes out as
        // itself.
        text.assign(std::size_t(macro - '0'), kBell);
        return kDel;
    }
    switch (macro) {
    case 'D': text = MacroExpander::longDate(localTm(seconds)); return kDel;
    case 'L': text = MacroExpander::date(localTm(seconds)); return kDel;
    case 'W': text = MacroExpander::weekday(localTm(seconds)); return kDel;
    case 'T': text = MacroExpander::localTime(localTm(seconds)); return kDel;
    case 'U': {
        const auto t = static_cast<std::time_t>(seconds);
        std::tm utc{};
        gmtime_r(&t, &utc);
        text = MacroExpander::utcTime(utc);
        return kDel;
    }
    default: return b;
    }
}

}  // namespace quorvel::servers
