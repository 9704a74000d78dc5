// The lines of the configuration dump as text.
#include "app/settings/ConfigDump.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Dump lines are numbered from 1, so line n is index n - 1 of kConfigDumpLines.
const ConfigDumpLine& line(int n)
{
    return kConfigDumpLines[std::size_t(n - 1)];
}

TEST(ConfigDumpFormat, ValuesArePaddedToFifteenAndNeverCut)
{
    EXPECT_EQ(formatDumpLine(line(2), dumpReal(double(45.45f))), "45.450001      \tBAUD\n");
    EXPECT_EQ(formatDumpLine(line(17), dumpInteger(1)), "1              QELTSchedulerStartEnabled\n");
    EXPECT_EQ(formatDumpLine(line(17), "123456789012345"), "123456789012345QELTSchedulerStartEnabled\n");
    // A value longer than 15 characters, here 23, is kept whole with no padding.
    EXPECT_EQ(formatDumpLine(line(26), "a.rather.long.host.name"), "a.rather.long.host.name\tipAddress\n");
    EXPECT_EQ(formatDumpLine(line(33), ""), "               \tQELTEmailAddress\n");
    EXPECT_EQ(dumpInteger(-1), "-1");
    EXPECT_EQ(dumpReal(2125.0), "2125.000000");
}

TEST(ConfigDumpFormat, LinesEndWithLfOrCrLfAndTheValueEndsAtABlankOrTab)
{
    // Both CR LF and LF end a line and an empty line between is kept, but a final line end adds no
    // empty line.
    EXPECT_EQ(splitDumpLines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(splitDumpLines("a\n"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(splitDumpLines("").empty());
    // The value is the text up to the first blank or tab, so an all-blank field reads as empty.
    EXPECT_EQ(dumpValueWord("COM1           \tm_CommPort"), "COM1");
    EXPECT_EQ(dumpValueWord("192.168.100.200\tipAddress"), "192.168.100.200");
    EXPECT_EQ(dumpValueWord("               \tQELTEmailAddress"), "");
    EXPECT_EQ(dumpValueWord("0              QELTSchedulerStartEnabled"), "0");
}

TEST(ConfigDumpFormat, ALineIsReadByItsKindWithinItsSettingsLimits)
{
    EXPECT_EQ(readDumpLine(line(17), "1              QELTSchedulerStartEnabled").integer, 1);
    EXPECT_EQ(readDumpLine(line(2), "45.450001      \tBAUD").real, 45.450001);
    EXPECT_EQ(readDumpLine(line(33), "               \tQELTEmailAddress").problem,
              "Line 33 QELTEmailAddress: an empty value refused, it must be 1 to 79 characters; value kept");
    // Run state is read by its kind only: the station does not apply it.
    const DumpRead tick = readDumpLine(line(6), "123456         \ttimerTick");
    EXPECT_TRUE(tick.accepted);
    EXPECT_EQ(tick.integer, 123456);
    // A protected text is taken as it stands; its limits apply once opened.
    const std::string word = "ENC1:" + std::string(400, 'x');
    // A 405-character ENC1: text comes back unchanged.
    EXPECT_EQ(readDumpLine(line(28), word + "\tipAuthentication").text, word);
}

}  // namespace
}  // namespace quorvel
