// The tone keyer: its two phase steps, the bits it keys and where they begin,
// and the phase it carries across characters, idle cells and keyers.
#include "modems/afsk/MSKGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel::afsk {
namespace {

const double kTwoPi = 8.0 * std::atan(1.0);

// Renders `count` samples and reads back, sample by sample, which tone was
// keyed ('M' mark, 'S' space): each sample is the one the keyer makes from the
// previous phase plus exactly one of its two steps.
std::string keyedLevels(CMSKGen& keyer, const TonePhases& phases, int count, int code, int dataBits)
{
    std::vector<double> samples(std::size_t(count) + 1, 12345.0);
    double phase = phases.keyerPhase;
    keyer.GenerateChar(samples.data(), count, code, dataBits);
    EXPECT_EQ(samples[std::size_t(count)], 12345.0) << "wrote past the buffer";
    std::string levels;
    for (int i = 0; i < count; ++i) {
        const double mark = std::fmod(phase + keyer.markStep(), kTwoPi);
        const double space = std::fmod(phase + keyer.spaceStep(), kTwoPi);
        if (samples[std::size_t(i)] == std::sin(mark) + std::cos(mark)) {
            levels += 'M';
            phase = mark;
        } else if (samples[std::size_t(i)] == std::sin(space) + std::cos(space)) {
            levels += 'S';
            phase = space;
        } else {
            ADD_FAILURE() << "sample " << i << " is neither tone";
            return levels;
        }
    }
    EXPECT_EQ(phase, phases.keyerPhase.load()) << "keyerPhase holds the last sample's phase";
    return levels;
}

// The runs of a level string: "MMSSS" gives "M2 S3".
std::string runs(const std::string& levels)
{
    std::string out;
    for (std::size_t i = 0; i < levels.size();) {
        std::size_t j = i;
        while (j < levels.size() && levels[j] == levels[i])
            ++j;
        if (!out.empty())
            out += ' ';
        out += levels[i];
        out += std::to_string(j - i);
        i = j;
    }
    return out;
}

TEST(ToneKeyer, StepsOfTheDefaultTones)
{
    TonePhases phases;
    CMSKGen keyer(phases);
    keyer.Init(8000, 2210.0, 85.0, 45.45f);
    EXPECT_DOUBLE_EQ(keyer.spaceStep(), kTwoPi * 2295.0 / 8000.0);
    EXPECT_DOUBLE_EQ(keyer.markStep(), kTwoPi * 2125.0 / 8000.0);
    EXPECT_DOUBLE_EQ(keyer.bitPeriod(), 1.0 / double(45.45f));
}

struct BitCase {
    const char* name;
    int code;
    int dataBits;
    const char* runs;  // of the first character of a run at 50 baud (160 samples a bit)
};

class ToneKeyerBits : public ::testing::TestWithParam<BitCase> {};

TEST_P(ToneKeyerBits, KeysStartBitDataBitsLeastSignificantFirstThenMark)
{
    const BitCase& c = GetParam();
    TonePhases phases;
    CMSKGen keyer(phases);
    keyer.Init(8000, 2210.0, 85.0, 50.0f);
    // A character before, so the bit clock is what it is in a run of characters.
    keyedLevels(keyer, phases, 1200, 31, c.dataBits);
    // The first boundary: where the carried clock reaches one bit period. At 50
    // baud a character of 1200 samples is 7.5 bits: the previous call ended half
    // a bit (80 samples) after its last boundary, so this one keys 79 samples of
    // mark and its start bit begins with the 80th.
    const std::string levels = keyedLevels(keyer, phases, c.dataBits == 5 ? 1200 : 1760, c.code, c.dataBits);
    EXPECT_EQ(runs(levels), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ToneKeyerBits,
    ::testing::Values(
        BitCase{"Ltrs", 31, 5, "M79 S160 M961"},
        BitCase{"LetterA", 3, 5, "M79 S160 M320 S480 M161"},
        BitCase{"AWithBitsAboveItsFive", 3 | 0x40, 5, "M79 S160 M320 S480 M161"},
        BitCase{"Blank", 0, 5, "M1200"},
        BitCase{"SixBitsKeyMarkAfterTheData", 0x20, 6, "M79 S960 M721"},
        BitCase{"EightBitsKeyTheTopBit", 0x80, 8, "M79 S1280 M401"},
        BitCase{"EightBitsAllOnes", 0xFF, 8, "M79 S160 M1521"}),
    [](const ::testing::TestParamInfo<BitCase>& info) { return std::string(info.param.name); });

TEST(ToneKeyer, CharactersStartAlternatelySevenAndEightBitsApartAt45Baud)
{
    TonePhases phases;
    CMSKGen keyer(phases);
    keyer.Init(8000, 2210.0, 85.0, 45.45f);
    std::string levels;
    for (int i = 0; i < 20; ++i)
        levels += keyedLevels(keyer, phases, 1320, 31, 5);
    std::vector<std::size_t> starts;
    for (std::size_t i = 1; i < levels.size(); ++i)
        if (levels[i - 1] == 'M' && levels[i] == 'S')
            starts.push_back(i);
    ASSERT_EQ(starts.size(), 20u);
    for (std::size_t k = 1; k < starts.size(); ++k) {
        const std::size_t gap = starts[k] - starts[k - 1];
        const std::size_t expected = gap < 1320 ? 1232 : 1408;
        EXPECT_NEAR(double(gap), double(expected), 1.0) << k;
        if (k > 2) {  // from a bit clock of 0 the first two characters both take seven bits
            EXPECT_NE(gap < 1320, starts[k - 1] - starts[k - 2] < 1320) << "gaps alternate at " << k;
        }
    }
}

TEST(ToneKeyer, TheCharacterAfterAPauseIsKeyedWhole)
{
    TonePhases phases;
    CMSKGen keyer(phases);
    keyer.Init(8000, 2210.0, 85.0, 50.0f);
    keyedLevels(keyer, phases, 1200, 3, 5);
    // Seconds of idle mark, as between an operator's keystrokes.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(runs(keyedLevels(keyer, phases, 1200, 0, 5)), "M1200");
    EXPECT_LT(keyer.bitClock(), keyer.bitPeriod());
    const std::string levels = keyedLevels(keyer, phases, 1200, 3, 5);
    const std::size_t start = levels.find('S');
    ASSERT_LT(start, 161u) << "the start bit begins at the first boundary";
    EXPECT_EQ(runs(levels.substr(start)).rfind("S160 M320 S480 M", 0), 0u) << runs(levels);
}

TEST(ToneKeyer, ThePhaseRunsOnIntoANewKeyer)
{
    TonePhases phases;
    CMSKGen first(phases);
    first.Init(8000, 2210.0, 85.0, 45.45f);
    std::vector<double> samples(1320);
    first.GenerateChar(samples.data(), 1320, 3, 5);
    const double phase = phases.keyerPhase;
    ASSERT_LT(std::fabs(phase), kTwoPi);

    CMSKGen second(phases);
    second.Init(8000, 2210.0, 85.0, 45.45f);
    second.GenerateChar(samples.data(), 1, 0, 5);
    const double next = std::fmod(phase + second.markStep(), kTwoPi);
    EXPECT_EQ(samples[0], std::sin(next) + std::cos(next));
}

}  // namespace
}  // namespace quorvel::afsk
