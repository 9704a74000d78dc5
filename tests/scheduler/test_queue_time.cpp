#include "scheduler/QueueTime.h"

#include "tests/scheduler/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <random>

namespace quorvel {
namespace {

class QueueTimeTest : public ::testing::Test {
protected:
    void SetUp() override { test::UseBerlinTime(); }
};

struct ParseCase {
    const char* text;
    std::int64_t expected;
};

TEST_F(QueueTimeTest, ParsesLocalDateAndTimeOrGivesTheDefinedFailureValues)
{
    const ParseCase cases[] = {
        {"", 0},
        {"07/15/2026 14:05:00 news.txt", 1784117100},  // summer time: 12:05 UTC
        {"07/15/2026 14:04:50 $B45", 1784117090},
        {"02/30/2026 10:00:00 x", 1772442000},         // normalised to 2 March, winter time
        {"01/15/2026 10:00:60 x", 1768467660},         // second 60 is the next minute
        {"  07/15/2026   14:05:00", 1784117100},       // blanks before numbers are skipped
        {"07/15/2026\t14:05:00\tx", 1784117100},
        {"12/31/3000 00:00:00 x", 32535126000},        // last year accepted
        {"   ", -1},
        {"news.txt", -1},
        {"07/15/2026 14:05 x", -1},                    // five numbers only
        {"07-15-2026 14:05:00 x", -1},
        {"07/15/2026 14.05.00 x", -1},
        {"12/31/1969 23:59:59 x", -1},                 // year before 1970
        {"01/01/3001 00:00:00 x", -1},                 // year after 3000
        {"13/45/3000 99:99:99 x", -1},                 // normalised into 3001
        {"12/31/3000 23:59:60 x", -1},
        {"00/01/3001 00:00:00 x", 32532534000},        // normalised to 12/01/3000
        {"13/01/1969 00:00:00 x", -3600},              // normalised to 01/01/1970
        {"07/15/99999999999 14:05:00 x", -1},          // beyond int
        {"07/15/2026 14:05:99999999999 x", -1},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(ParseQueueTime(c.text), c.expected) << '"' << c.text << '"';
}

TEST_F(QueueTimeTest, FormatsTheEntryInLocalTimeAndReadsItBack)
{
    const std::string entry = FormatQueueEntry(1784117100, "news.txt");
    EXPECT_EQ(entry, "07/15/2026 14:05:00 news.txt");
    EXPECT_EQ(ParseQueueTime(entry), 1784117100);
    EXPECT_EQ(FormatQueueEntry(1772442000, "$B45"), "03/02/2026 10:00:00 $B45");
}

// Whatever six numbers an entry holds, a time that is accepted is one that the
// program can write back as an entry, and that entry reads back to the same date
// and time of day. In UTC that is the same time; in a zone with summer time an
// hour that the autumn change repeats is one text for two times.
TEST_F(QueueTimeTest, EveryAcceptedTimeFormatsAndReadsBackToItself)
{
    const unsigned seed = 20260715;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto field = [&](int low, int high) {
        if (std::uniform_int_distribution<int>(0, 49)(random) == 0)  // now and then anything
            return std::uniform_int_distribution<int>(std::numeric_limits<int>::min(),
                                                       std::numeric_limits<int>::max())(random);
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        int accepted = 0;
        for (int i = 0; i < 5000; ++i) {
            char text[120];
            std::snprintf(text, sizeof text, "%d/%d/%d %d:%d:%d x", field(-30, 40), field(-100, 400),
                          field(1960, 3010), field(-100, 200), field(-200, 200), field(-500, 500));
            const std::int64_t t = ParseQueueTime(text);
            if (t == -1)
                continue;
            ++accepted;
            const std::string entry = FormatQueueEntry(t, "x");
            ASSERT_FALSE(entry.empty()) << text;
            const std::int64_t back = ParseQueueTime(entry);
            ASSERT_NE(back, -1) << text << " was accepted but its entry " << entry << " is not";
            if (std::string(zone) == "UTC0")
                ASSERT_EQ(back, t) << text << " -> " << entry;
            else
                ASSERT_EQ(FormatQueueEntry(back, "x"), entry) << text;
        }
        EXPECT_GT(accepted, 1000);
    }
}

}  // namespace
}  // namespace quorvel
