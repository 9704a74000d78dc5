// The gain and noise stage: the worker's levels add exactly nothing, odd counts
// stay inside their buffer, the noise filter has the response it is meant to
// have, and filtered noise keeps its level.
#include "modems/afsk/Generators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <complex>
#include <numeric>
#include <vector>

namespace quorvel::afsk {
namespace {

const double kPi = 4.0 * std::atan(1.0);

double responseDb(double hz)
{
    std::complex<double> sum;
    for (int k = 0; k < kNoiseFilterTaps; ++k)
        sum += noiseFilterTaps[std::size_t(k)] * std::polar(1.0, -2.0 * kPi * hz * k / 8000.0);
    return 20.0 * std::log10(std::abs(sum));
}

TEST(GainAndNoise, TheWorkersLevelsOnlyScaleTheSignal)
{
    for (int filtered : {0, 1}) {
        TonePhases phases;
        CGenerators stage(phases);
        std::vector<double> samples = {std::sqrt(2.0), 0.0, -1.0, 0.5};
        stage.AddNoise(int(samples.size()), samples.data(), 4739.0, 0.0, filtered);
        EXPECT_NEAR(samples[0], 6702.0, 0.3) << filtered;
        EXPECT_EQ(samples[1], 0.0) << filtered;
        EXPECT_EQ(samples[2], -4739.0) << filtered;
        EXPECT_EQ(samples[3], 2369.5) << filtered;
    }
}

// The stage written out plainly: every noise value through the filter, every
// sample scaled. `noise` holds the raw noise of each sample (level x u x f).
class PlainStage {
public:
    void add(int count, double* samples, double gain, const double* noise, int filtered)
    {
        for (int i = 0; i < count; ++i)
            samples[i] = filtered ? gain * samples[i] + filter(1.1 * noise[i]) : noise[i] + gain * samples[i];
    }

private:
    double filter(double value)
    {
        line_[std::size_t(index_)] = value;
        double y = 0.0;
        for (int j = 0; j < kNoiseFilterTaps; ++j)
            y += noiseFilterTaps[std::size_t((j - index_ + kNoiseFilterTaps) % kNoiseFilterTaps)] *
                 line_[std::size_t(j)];
        if (--index_ < 0)
            index_ = kNoiseFilterTaps - 1;
        return y;
    }
    std::array<double, kNoiseFilterTaps> line_{};
    int index_ = kNoiseFilterTaps - 1;
};

// What the wave output keeps of a sample.
std::int16_t sample16(double value)
{
    return std::int16_t(int(value));
}

TEST(GainAndNoise, AtLevelZeroTheSamplesAreThoseOfTheFullComputation)
{
    // Characters as the worker renders them (1320 samples at 45.45 baud, an odd
    // 545 at 110), with a burst of real noise in between whose filter tail must
    // still reach the following silent characters.
    const std::vector<std::pair<int, double>> calls = {
        {1320, 0.0}, {545, 0.0}, {1320, 0.0}, {1320, 300.0}, {20, 0.0}, {545, 0.0}, {1320, 0.0}, {1320, 0.0}};
    for (int filtered : {0, 1}) {
        SCOPED_TRACE(filtered);
        TonePhases phases;
        CGenerators stage(phases);
        // The same seed without gain or filter: the raw noise that `stage` draws.
        CGenerators twin(phases);
        PlainStage plain;
        long t = 0;
        int callsSinceNoise = 99;
        for (const auto& [count, level] : calls) {
            std::vector<double> input(std::size_t(count) + 1, -7.0);
            for (int i = 0; i < count; ++i, ++t)
                input[std::size_t(i)] = t % 97 == 0 ? (t % 2 ? -0.0 : 0.0) : std::sqrt(2.0) * std::sin(0.3 * double(t));
            std::vector<double> ours = input, expected = input, noise(std::size_t(count), 0.0);
            stage.AddNoise(count, ours.data(), 4739.0, level, filtered);
            twin.AddNoise(count, noise.data(), 0.0, level, 0);
            plain.add(count, expected.data(), 4739.0, noise.data(), filtered);
            callsSinceNoise = level != 0.0 ? 0 : callsSinceNoise + 1;
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(sample16(ours[std::size_t(i)]), sample16(expected[std::size_t(i)]))
                    << "level " << level << ", sample " << i;
                // Once the noise has left the delay line only the gain remains.
                if (level == 0.0 && (callsSinceNoise > 2 || !filtered)) {
                    ASSERT_EQ(ours[std::size_t(i)], expected[std::size_t(i)]) << "level 0, sample " << i;
                }
            }
            EXPECT_EQ(ours[std::size_t(count)], -7.0) << "written past the count";
        }
    }
}

TEST(GainAndNoise, AnOddCountStaysInsideItsBuffer)
{
    for (int filtered : {0, 1}) {
        TonePhases phases;
        CGenerators stage(phases);
        std::vector<double> samples(546, 1.0);
        samples[545] = -99.0;  // one past the 545 of a character at 110 baud
        stage.AddNoise(545, samples.data(), 2.0, 100.0, filtered);
        EXPECT_EQ(samples[545], -99.0) << filtered;
        EXPECT_NE(samples[544], 2.0) << "the last sample gets its noise too";
        stage.GaussianNoise(samples.data(), 545, 1.0);
        EXPECT_EQ(samples[545], -99.0) << filtered;
    }
}

TEST(GainAndNoise, TheFilterIsTheBandPassItShouldBe)
{
    const auto& h = noiseFilterTaps;
    for (int k = 0; k < kNoiseFilterTaps; ++k)
        EXPECT_EQ(h[std::size_t(k)], h[std::size_t(58 - k)]) << k;
    EXPECT_EQ(h[29], 0.85015276);
    EXPECT_EQ(h[28], 0.048464111);
    EXPECT_EQ(h[27], -0.14135815);
    EXPECT_EQ(h[0], 0.0015461946);
    EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 0.0039443557, 1e-9);
    const double power = std::inner_product(h.begin(), h.end(), h.begin(), 0.0);
    EXPECT_NEAR(1.1 * 1.1 * power, 1.0, 0.005);

    EXPECT_LT(responseDb(0.0), -45.0);
    EXPECT_NEAR(responseDb(250.0), -3.0, 0.5);
    EXPECT_NEAR(responseDb(3550.0), -3.0, 0.5);
    EXPECT_LT(responseDb(4000.0), -45.0);
    for (double hz = 400.0; hz <= 3300.0; hz += 25.0)
        EXPECT_NEAR(responseDb(hz), 0.0, 0.1) << hz;
}

TEST(GainAndNoise, FilteredNoiseKeepsItsLevel)
{
    std::printf("noise seed %u\n", CGenerators::kDefaultSeed);
    TonePhases phases;
    CGenerators stage(phases);
    std::vector<double> samples(80000, 0.0);
    stage.AddNoise(int(samples.size()), samples.data(), 1.0, 1000.0, 1);
    double sum = 0.0, squares = 0.0;
    for (std::size_t i = 100; i < samples.size(); ++i) {
        sum += samples[i];
        squares += samples[i] * samples[i];
    }
    const double n = double(samples.size() - 100);
    const double mean = sum / n;
    EXPECT_NEAR(std::sqrt(squares / n - mean * mean), 1000.0, 30.0);
    EXPECT_NEAR(mean, 0.0, 10.0);
}

TEST(GainAndNoise, TheSweepGoesDownFirstThenUpAtItsRate)
{
    TonePhases phases;
    CGenerators stage(phases);
    stage.SetSweep(8000, 2210.0, 100, 85);
    std::vector<double> samples(8000 * 3);
    stage.Sweep(samples.data(), int(samples.size()));
    // The frequency in a window: zero crossings over time.
    auto hzAround = [&](double seconds) {
        const std::size_t from = std::size_t(seconds * 8000) - 400, to = from + 800;
        int crossings = 0;
        for (std::size_t i = from + 1; i < to; ++i)
            crossings += (samples[i - 1] < 0.0) != (samples[i] < 0.0);
        return crossings / 2.0 / 0.1;
    };
    EXPECT_NEAR(hzAround(0.45), 2165.0, 15.0);  // falling from 2210 to 2125
    EXPECT_NEAR(hzAround(1.3), 2170.0, 15.0);   // rising again
    EXPECT_NEAR(hzAround(2.2), 2260.0, 15.0);   // on its way up to 2295
}

}  // namespace
}  // namespace quorvel::afsk
