/*
 * Expands caret macros one character at a time. A caret sets an atomic pending flag and is
 * returned, and only the character right after it is read as a macro, clearing that flag. Digits
 * send raw codes through sendChar. Date and time letters read the clock once, break the time into
 * a std::tm and format it with the static helpers, whose text goes out character by character on
 * the mode's path.
 */
#include "codecs/MacroExpander.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "codecs/BaudotCodeTable.h"
#include "station/Vocabulary.h"

namespace quorvel::codecs {

namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

constexpr int kCaret = '^';
constexpr int kAsciiBell = 7;
constexpr int kBellCodeItaTelex = 11;  // J position
constexpr int kBellCodeMilitary = 5;   // S position
constexpr std::size_t kZoneLetters = 3;

std::string_view weekdayName(const std::tm& t)
{
    // An out-of-range tm_wday gives "?" instead of reading outside the table; monthName guards
    // tm_mon the same way.
    return (t.tm_wday >= 0 && t.tm_wday < 7) ? kWeekdays[t.tm_wday] : "?";
}

std::string_view monthName(const std::tm& t)
{
    return (t.tm_mon >= 0 && t.tm_mon < 12) ? kMonths[t.tm_mon] : "?";
}

std::string hoursMinutes(const std::tm& t)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.tm_hour, t.tm_min);
    return buf;
}

int upper(int b)
{
    // Folds ASCII letters only; bytes above 127 pass through unchanged.
    return (b >= 'a' && b <= 'z') ? b - 'a' + 'A' : b;
}

}  // namespace

MacroExpander::MacroExpander(const platform::Clock& clock) : clock_(clock) {}

std::string MacroExpander::longDate(const std::tm& t)
{
    // tm_year counts from 1900, so 126 prints as 2026.
    return std::string(weekdayName(t)) + ", " + std::string(monthName(t)) + " " +
           std::to_string(t.tm_mday) + ", " + std::to_string(t.tm_year + 1900);
}

std::string MacroExpander::date(const std::tm& t)
{
    char day[8];
    // Pads the day to two digits, so the 5th prints as "05".
    std::snprintf(day, sizeof day, "%02d", t.tm_mday);
    return std::string(monthName(t)) + " " + day + ", " + std::to_string(t.tm_year + 1900);
}

std::string MacroExpander::weekday(const std::tm& t)
{
    return std::string(weekdayName(t));
}

std::string MacroExpander::localTime(const std::tm& t)
{
    std::string text = hoursMinutes(t);
    // The zone name here is already an abbreviation ("PST", "CET"); a name with
    // fewer letters gives fewer.
    const std::string_view zone = t.tm_zone ? std::string_view(t.tm_zone) : std::string_view();
    if (!zone.empty()) {
        text += '(';
        text += zone.substr(0, kZoneLetters);
        text += ')';
    }
    return text;
}

std::string MacroExpander::utcTime(const std::tm& t)
{
    return hoursMinutes(t) + "(UTC)";
}

int MacroExpander::ExpandMacro(int ch, int mode, const SendCharFn& sendChar,
                               const SendBaudotCharFn& sendBaudotChar)
{
    // Masking maps a negative signed char into 0 to 255; for example -1 becomes 255.
    const int b = ch & 0xFF;
    if (b == kCaret) {
        macroPending_.store(true);
        return kCaret;
    }
    // exchange tests and clears the flag in one step, so two threads cannot both treat a character
    // as the macro character of the same caret.
    if (!macroPending_.exchange(false))
        return b;

    const bool sevenBit = isSevenBitMode(mode);
    // In seven-bit modes each byte is masked to 7 bits; otherwise it goes through the five-bit
    // encoder callback.
    const auto sendText = [&](const std::string& text) {
        for (unsigned char c : text) {
            if (sevenBit)
                sendChar(c & 0x7F);
            else
                sendBaudotChar(c);
        }
    };

    const int macro = upper(b);
    if (macro == '0') {
        if (!sevenBit)
            sendChar(blank);
        return kCaret;
    }
    if (macro >= '1' && macro <= '9') {
        const int bells = macro - '0';
        if (sevenBit) {
            for (int i = 0; i < bells; ++i)
                sendChar(kAsciiBell);
        } else {
            // The bell code sits at a different position depending on the mode, and the raw code
            // is bracketed by FIGS and LTRS.
            const int bell = (mode == MODE_ITA2 || mode == MODE_TELEX) ? kBellCodeItaTelex
                                                                       : kBellCodeMilitary;
            sendChar(FIGS);
            for (int i = 0; i < bells; ++i)
                sendChar(bell);
            sendChar(LTRS);
        }
        return kCaret;
    }
    if (macro != 'D' && macro != 'L' && macro != 'W' && macro != 'T' && macro != 'U')
        return b;

    // Floor division keeps times before 1970 on the right second.
    const std::int64_t ms = clock_.wallMs();
    // With ms = -1, truncating division gives 0, but (ms - 999) / 1000 = -1, the second before
    // 1970.
    const std::time_t now = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm tm{};
    // Only ^U is broken down in UTC; every other letter uses local time and its zone.
    if (macro == 'U')
        gmtime_r(&now, &tm);
    else
        localtime_r(&now, &tm);

    switch (macro) {
    case 'D': sendText(longDate(tm)); break;
    case 'L': sendText(date(tm)); break;
    case 'W': sendText(weekday(tm)); break;
    case 'T': sendText(localTime(tm)); break;
    case 'U': sendText(utcTime(tm)); break;
    }
    return kCaret;
}

}  // namespace quorvel::codecs
