/*
 * Checks the engine's Varicode table and the Morse keyer's unit count without producing any audio.
 * Each 7-bit code word must match the test decoder's own table and the shape that lets a receiver
 * split characters.
 */
#include "modems/psk31/CwKeyer.h"
#include "modems/psk31/Varicode.h"
#include "tests/modems/psk31/AirDecoder.h"

#include <gtest/gtest.h>

#include <set>

using namespace quorvel::platform;
using namespace quorvel::psk31;

TEST(Varicode, EveryCodeWordIsWellFormedDistinctAndAsPublished)
{
    std::set<std::string_view> seen;
    for (int c = 0; c < 128; ++c) {
        std::string_view word = varicodeBits(c);
        ASSERT_FALSE(word.empty()) << c;
        EXPECT_EQ(word.front(), '1') << c;
        EXPECT_EQ(word.back(), '1') << c;
        // Two zeros in a row mark the gap between characters, so no word may contain them.
        EXPECT_EQ(word.find("00"), std::string_view::npos) << c;
        EXPECT_TRUE(seen.insert(word).second) << "duplicate word for " << c;
        EXPECT_EQ(std::string(word), quorvel::testing::varicodeOf(static_cast<unsigned char>(c)))
            << "code " << c;
    }
    for (int c : {-1, 128, 255, 1000})
        EXPECT_TRUE(varicodeBits(c).empty()) << c;
}

TEST(CwKeyer, TextLengthCountsDotsDashesAndGaps)
{
    // "E#E" counts like "EE" because '#' adds no units. "0" is five dashes: 5*3 + 4 = 19. "de" is
    // dash-dot-dot (7), a letter gap (3) and a dot (1), which gives 11.
    struct Case {
        const char* text;
        int units;
    };
    // Leading gap 3; dot 1, dash 3; 1 inside a letter, 3 between letters, 7 between words.
    for (Case c : {Case{"", 3}, Case{"E", 3 + 1}, Case{"EE", 3 + 1 + 3 + 1},
                   Case{"e e", 3 + 1 + 7 + 1}, Case{"T ", 3 + 3 + 7}, Case{"de ", 3 + 11 + 7},
                   Case{"E#E", 3 + 1 + 3 + 1}, Case{"0", 3 + 19}})
        EXPECT_EQ(CwKeyer::textUnits(c.text), c.units) << '"' << c.text << '"';
}
