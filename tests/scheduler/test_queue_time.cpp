#include "scheduler/QueueTime.h"

#include "tests/scheduler/TestEnvironment.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvel
