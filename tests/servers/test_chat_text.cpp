// The chat sessions' text rules: printable names, the login time, and the
// chat macros with their shared '^'.

#include "servers/ChatText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace quorvel::servers {
namespace {

// Read in the Pacific zone that SetUp selects, this instant is 01:00 local, as the login-time and
// 't' expectations show.
constexpr std::int64_t kMonday = 1'797'238'800;  // 2026-12-14 09:00:00 UTC

class ChatText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // tzset makes the C library reread TZ, so local-time formatting is the same on every
        // machine.
        setenv("TZ", "PST8PDT", 1);
        tzset();
    }
    void TearDown() override
    {
        // TearDown puts UTC back so later tests don't inherit the Pacific zone.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(ChatText, NamesArePrintableAsciiOnly)
{
    EXPECT_TRUE(IsPrintableName(""));
    EXPECT_TRUE(IsPrintableName(" ~az09"));
    EXPECT_FALSE(IsPrintableName("a\tb"));
    EXPECT_FALSE(IsPrintableName("a\x7f"));
    EXPECT_FALSE(IsPrintableName("\xff\xfd"));
}

TEST_F(ChatText, TheLoginTimeIsLocalMonthDayAndTime)
{
    // 09:00 UTC minus PST's eight hours gives 01:00; December has no daylight shift.
    EXPECT_EQ(FormatLoginTime(kMonday), "12/14 01:00:00");
}

TEST_F(ChatText, MacrosAnswerInEnglishWithTheZonesLetters)
{
    struct Case {
        char letter;
        std::string text;
        int result;
    };
    const Case cases[] = {
        {'D', "Monday, December 14, 2026", 127}, {'l', "December 14, 2026", 127},
        {'W', "Monday", 127},                     {'t', "01:00(PST)", 127},
        {'U', "09:00(UTC)", 127},                 {'3', "\a\a\a", 127},
        {'0', "", '0'},                           {'x', "", 'x'},
    };
    // One flag serves all cases: each case arms it with '^', and the letter's call clears it.
    std::atomic<bool> pending{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        std::string text = "left over";
        EXPECT_EQ(ExpandChatMacro('^', pending, kMonday, text), 127);
        EXPECT_EQ(text, "");
        EXPECT_EQ(ExpandChatMacro(c.letter, pending, kMonday, text), c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_FALSE(pending.load());
        // With the flag cleared, a letter comes back as itself.
        EXPECT_EQ(ExpandChatMacro('D', pending, kMonday, text), 'D') << "no '^', no macro";
    }
}

TEST_F(ChatText, OnePendingCaretServesWhicheverSessionComesNext)
{
    std::atomic<bool> pending{false};
    std::string text;
    // The flag is shared, not per session, so any session's next call consumes it.
    ExpandChatMacro('^', pending, kMonday, text);  // one session
    EXPECT_EQ(ExpandChatMacro('w', pending, kMonday, text), 127);  // another
    EXPECT_EQ(text, "Monday");
    // The flag is clear again after 'w', so the character comes back masked to its low byte.
    EXPECT_EQ(ExpandChatMacro(0x1FE, pending, kMonday, text), 0xFE) << "only the low 8 bits count";
}

}  // namespace
}  // namespace quorvel::servers
