/*
 * Tests MacroExpander by feeding it one character at a time and recording what reaches its two
 * send callbacks and what each call returns. Date and time macros are checked at fixed
 * virtual-clock instants under several TZ rules, once in ASCII mode, where text goes to SendChar,
 * and once in ITA2 mode, where it goes to SendBaudotChar. Bell and blank macros are checked per
 * mode. The last tests show that an unfinished caret stays pending in the expander across calls,
 * inputs and threads.
 */
#include "codecs/MacroExpander.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "station/Vocabulary.h"

using namespace quorvel;
using namespace quorvel::codecs;
using quorvel::platform::VirtualClock;

namespace {

constexpr std::int64_t kWinterMs = 1'797'280'507'000;  // Mon 2026-12-14 20:35:07 UTC
constexpr std::int64_t kSummerMs = 1'783'155'900'000;  // Sat 2026-07-04 09:05:00 UTC
constexpr const char* kPacific = "PST8PDT,M3.2.0,M11.1.0";
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets TZ for one test and puts the old value back.
class ZoneGuard {
public:
    ZoneGuard()
    {
        if (const char* tz = std::getenv("TZ"))
            old_ = tz;
    }
    // Restoring TZ alone is not enough: tzset makes the C library reread it, so later local-time
    // conversions in other tests do not keep this test's zone.
    ~ZoneGuard()
    {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void set(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// What one call of ExpandMacro did: the codes given to SendChar, the characters
// given to SendBaudotChar, and the result.
struct Output {
    std::vector<int> sendChar;
    std::string baudotText;
    std::vector<int> results;
};

// Each character is one ExpandMacro call, so a two-character macro such as "^D" yields two entries
// in results; anything the last character leaves pending stays in m for the next run.
Output run(MacroExpander& m, const std::string& text, int mode)
{
    Output out;
    for (char c : text)
        out.results.push_back(m.ExpandMacro(
            c, mode, [&](int code) { out.sendChar.push_back(code); },
            [&](int ch) { out.baudotText += static_cast<char>(ch); }));
    return out;
}

std::string asText(const std::vector<int>& codes)
{
    std::string s;
    for (int c : codes)
        s += static_cast<char>(c);
    return s;
}

struct TextMacroCase {
    const char* tz;
    std::int64_t wallMs;
    const char* macro;
    const char* text;
};

// In the last three rows, kWinterMs plus 11 h 24 min moves 20:35 UTC to 07:59 UTC on the 15th,
// while Pacific time goes from 12:35 to 23:59 PST, still the 14th, so ^D must follow the local
// date.
const TextMacroCase kTextMacros[] = {
    {kPacific, kWinterMs, "^D", "Monday, December 14, 2026"},
    {kPacific, kWinterMs, "^d", "Monday, December 14, 2026"},
    {kPacific, kWinterMs, "^L", "December 14, 2026"},
    {kPacific, kWinterMs, "^l", "December 14, 2026"},
    {kPacific, kWinterMs, "^W", "Monday"},
    {kPacific, kWinterMs, "^T", "12:35(PST)"},
    {kPacific, kWinterMs, "^t", "12:35(PST)"},
    {kPacific, kWinterMs, "^U", "20:35(UTC)"},
    {kPacific, kWinterMs, "^u", "20:35(UTC)"},
    {kPacific, kSummerMs, "^D", "Saturday, July 4, 2026"},
    {kPacific, kSummerMs, "^L", "July 04, 2026"},
    {kPacific, kSummerMs, "^W", "Saturday"},
    {kPacific, kSummerMs, "^T", "02:05(PDT)"},
    {kPacific, kSummerMs, "^U", "09:05(UTC)"},
    {"UTC0", kWinterMs, "^T", "20:35(UTC)"},
    {"UTC0", kWinterMs, "^D", "Monday, December 14, 2026"},
    {kCentralEurope, kWinterMs, "^T", "21:35(CET)"},
    {kCentralEurope, kSummerMs, "^T", "11:05(CES)"},  // first three letters of CEST
    {kCentralEurope, kWinterMs, "^U", "20:35(UTC)"},
    {"<+03>-3", kWinterMs, "^T", "23:35(+03)"},
    // Just before midnight in Pacific time it is already the next day in UTC.
    {kPacific, kWinterMs + (11 * 3600 + 24 * 60) * 1000LL, "^D", "Monday, December 14, 2026"},
    {kPacific, kWinterMs + (11 * 3600 + 24 * 60) * 1000LL, "^T", "23:59(PST)"},
    {kPacific, kWinterMs + (11 * 3600 + 24 * 60) * 1000LL, "^U", "07:59(UTC)"},
};

void checkTextMacros()
{
    ZoneGuard zone;
    for (const auto& c : kTextMacros) {
        zone.set(c.tz);
        VirtualClock clock(c.wallMs);
        // Each mode gets its own expander, so every run starts with no caret pending.
        MacroExpander ascii(clock);
        // In ASCII mode the text must arrive only through SendChar, one code per character, with
        // nothing through the baudot callback; ITA2 mode reverses that.
        const Output seven = run(ascii, c.macro, MODE_ASCII);
        EXPECT_EQ(asText(seven.sendChar), c.text) << c.macro << " in " << c.tz;
        EXPECT_EQ(seven.results, (std::vector<int>{'^', '^'})) << c.macro;
        EXPECT_TRUE(seven.baudotText.empty());

        MacroExpander fiveBit(clock);
        const Output five = run(fiveBit, c.macro, MODE_ITA2);
        EXPECT_EQ(five.baudotText, c.text) << c.macro << " in " << c.tz;
        EXPECT_TRUE(five.sendChar.empty());
    }
}

}  // namespace

TEST(MacroExpander, DatesAndTimesInEnglishAndCFormats)
{
    checkTextMacros();
}

TEST(MacroExpander, DatesAndTimesIgnoreTheProcessLocale)
{
    // The old locale name is copied into a string before the switch because the next setlocale
    // call may overwrite the returned text. It is put back after the checks, which do not return
    // early, and a skip leaves the locale unchanged.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 not installed";
    checkTextMacros();
    std::setlocale(LC_ALL, old.c_str());
}

TEST(MacroExpander, BellsAndBlank)
{
    VirtualClock clock;
    // One expander serves every case because each case is a complete caret-digit pair, which
    // leaves nothing pending for the next case.
    MacroExpander m(clock);
    struct Case {
        const char* text;
        int mode;
        std::vector<int> sendChar;
    } cases[] = {
        {"^3", MODE_ITA2, {27, 11, 11, 11, 31}},
        {"^3", MODE_TELEX, {27, 11, 11, 11, 31}},
        {"^3", MODE_MILITARY, {27, 5, 5, 5, 31}},
        {"^1", MODE_CW, {27, 5, 31}},  // any other mode takes the Military column
        {"^9", MODE_ITA2, {27, 11, 11, 11, 11, 11, 11, 11, 11, 11, 31}},
        {"^3", MODE_ASCII, {7, 7, 7}},
        {"^2", MODE_PSK31, {7, 7}},
        {"^0", MODE_MILITARY, {0}},
        {"^0", MODE_ASCII, {}},
    };
    // The digit is the repeat count: "^9" in ITA2 gives nine 11s between 27 and 31, and "^2" in
    // PSK31 gives two 7s. "^0" sends a single 0 in the Military column and nothing in ASCII.
    for (const auto& c : cases) {
        const Output out = run(m, c.text, c.mode);
        EXPECT_EQ(out.sendChar, c.sendChar) << c.text << " mode " << c.mode;
        EXPECT_EQ(out.results, (std::vector<int>{'^', '^'})) << c.text;
        EXPECT_TRUE(out.baudotText.empty());
    }
}

TEST(MacroExpander, OtherCharactersComeBackUnchanged)
{
    VirtualClock clock;
    MacroExpander m(clock);
    Output out = run(m, "^Q", MODE_ASCII);
    EXPECT_EQ(out.results, (std::vector<int>{'^', 'Q'}));
    EXPECT_TRUE(out.sendChar.empty());
    // An unknown macro letter ends the pending state instead of waiting for another character.
    EXPECT_FALSE(m.macroPending());

    // A byte above 127, passed as a signed char, comes back as its unsigned value.
    out = run(m, "^\xE9", MODE_ITA2);
    EXPECT_EQ(out.results, (std::vector<int>{'^', 0xE9}));

    // "^^" keeps the flag: the caret never comes back as a character.
    out = run(m, "^^", MODE_ITA2);
    EXPECT_TRUE(m.macroPending());
    out = run(m, "3", MODE_ITA2);
    EXPECT_EQ(out.sendChar, (std::vector<int>{27, 11, 11, 11, 31}));

    // Without a caret before it, '3' is ordinary text and sends nothing.
    out = run(m, "ab3", MODE_ITA2);
    EXPECT_EQ(out.results, (std::vector<int>{'a', 'b', '3'}));
    EXPECT_TRUE(out.sendChar.empty());
}

TEST(MacroExpander, PendingCaretCarriesIntoTheNextTextOfAnyCaller)
{
    VirtualClock clock;
    MacroExpander m(clock);
    // The trailing caret of "END^" leaves the expander pending. The other thread then finishes the
    // macro, so the pending flag belongs to the expander object, not to a thread or a call.
    run(m, "END^", MODE_ASCII);
    EXPECT_TRUE(m.macroPending());
    std::vector<int> bells;
    std::thread other([&] {
        EXPECT_EQ(m.ExpandMacro('2', MODE_ASCII, [&](int c) { bells.push_back(c); }, {}), '^');
    });
    other.join();
    EXPECT_EQ(bells, (std::vector<int>{7, 7}));
    EXPECT_FALSE(m.macroPending());
}
