#include "modems/afsk/Generators.h"

#include <cmath>

namespace quorvel::afsk {

const std::array<double, kNoiseFilterTaps> noiseFilterTaps = {
    0.0015461946,  // h[0]
    0.0005890509997,  // h[1]
    0.003330742776,  // h[2]
    -0.0002124193489,  // h[3]
    0.005109327393,  // h[4]
    -0.001068090258,  // h[5]
    0.005487454733,  // h[6]
    -0.00110396156,  // h[7]
    0.002968824263,  // h[8]
    0.0003152924844,  // h[9]
    -0.003269846276,  // h[10]
    0.002835234593,  // h[11]
    -0.01257013168,  // h[12]
    0.004618984287,  // h[13]
    -0.02247622262,  // h[14]
    0.002526525061,  // h[15]
    -0.02924798014,  // h[16]
    -0.00688587472,  // h[17]
    -0.02917035778,  // h[18]
    -0.02581785136,  // h[19]
    -0.0201954097,  // h[20]
    -0.05376545547,  // h[21]
    -0.003187533886,  // h[22]
    -0.08688296821,  // h[23]
    0.0178860556,  // h[24]
    -0.1186306087,  // h[25]
    0.03706086181,  // h[26]
    -0.14135815,  // h[27]
    0.048464111,  // h[28]
    0.85015276,  // h[29]
    0.048464111,  // h[30]
    -0.14135815,  // h[31]
    0.03706086181,  // h[32]
    -0.1186306087,  // h[33]
    0.0178860556,  // h[34]
    -0.08688296821,  // h[35]
    -0.003187533886,  // h[36]
    -0.05376545547,  // h[37]
    -0.0201954097,  // h[38]
    -0.02581785136,  // h[39]
    -0.02917035778,  // h[40]
    -0.00688587472,  // h[41]
    -0.02924798014,  // h[42]
    0.002526525061,  // h[43]
    -0.02247622262,  // h[44]
    0.004618984287,  // h[45]
    -0.01257013168,  // h[46]
    0.002835234593,  // h[47]
    -0.003269846276,  // h[48]
    0.0003152924844,  // h[49]
    0.002968824263,  // h[50]
    -0.00110396156,  // h[51]
    0.005487454733,  // h[52]
    -0.001068090258,  // h[53]
    0.005109327393,  // h[54]
    -0.0002124193489,  // h[55]
    0.003330742776,  // h[56]
    0.0005890509997,  // h[57]
    0.0015461946,  // h[58]
};

namespace {

// The taps twice in a row, so that the 59 that go with any delay index form one
// run without a wrap.
const std::array<double, 2 * kNoiseFilterTaps> kDoubledTaps = [] {
    std::array<double, 2 * kNoiseFilterTaps> taps{};
    for (int k = 0; k < kNoiseFilterTaps; ++k)
        taps[k] = taps[k + kNoiseFilterTaps] = noiseFilterTaps[k];
    return taps;
}();

// Filtered noise is scaled up to the power of unfiltered noise of its level.
constexpr double kFilteredNoiseGain = 1.1;

}  // namespace

CGenerators::CGenerators(TonePhases& phases, std::uint32_t seed)
    : phases_(phases), m_twoPi(8.0 * std::atan(1.0)), m_random(seed) {}

int CGenerators::draw()
{
    return int((m_random() >> 8) & 0x7FFF);
}

CGenerators::Pair CGenerators::gaussianPair()
{
    // Polar Box-Muller; s = 0 and s >= 1 are drawn again.
    for (;;) {
        const double u = 1.0 - 2.0 * draw() / 32767.0;
        const double v = 1.0 - 2.0 * draw() / 32767.0;
        const double s = u * u + v * v;
        if (s >= 1.0 || s == 0.0)
            continue;
        return {u, v, std::sqrt(-2.0 * std::log(s) / s)};
    }
}

double CGenerators::filterNoise(double value)
{
    m_delayLine[m_delayIndex] = value;
    // A value other than zero stays in the delay line for the next 58 samples.
    if (value != 0.0)
        m_noisyTail = kNoiseFilterTaps - 1;
    else if (m_noisyTail > 0)
        --m_noisyTail;
    // The newest value meets h[0], the value k samples older h[k].
    const double* taps = &kDoubledTaps[kNoiseFilterTaps - m_delayIndex];
    // Four running sums, so the multiply-adds need not wait for each other.
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    int j = 0;
    for (; j + 4 <= kNoiseFilterTaps; j += 4)
        for (int k = 0; k < 4; ++k)
            sums[k] += taps[j + k] * m_delayLine[std::size_t(j + k)];
    for (; j < kNoiseFilterTaps; ++j)
        sums[0] += taps[j] * m_delayLine[std::size_t(j)];
    const double y = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    if (--m_delayIndex < 0)
        m_delayIndex = kNoiseFilterTaps - 1;
    return y;
}

void CGenerators::AddNoise(int count, double* samples, double signalGain, double noiseLevel, int filtered)
{
    if (noiseLevel == 0.0) {
        // Every noise value is zero: a sample becomes signalGain * sample, as
        // the draws and the filter would make it (up to the sign of a zero,
        // which no output sample keeps). The filter still runs while noise of
        // an earlier call is in its delay line.
        int i = 0;
        if (filtered)
            for (; i < count && m_noisyTail > 0; ++i)
                samples[i] = signalGain * samples[i] + filterNoise(0.0);
        for (; i < count; ++i)
            samples[i] = signalGain * samples[i];
        return;
    }
    // One pair of draws for every two samples; the last sample of an odd count
    // takes the first value of a pair of its own.
    for (int i = 0; i < count; i += 2) {
        const Pair pair = gaussianPair();
        const double first = noiseLevel * pair.u * pair.f;
        const double second = noiseLevel * pair.v * pair.f;
        if (filtered) {
            samples[i] = signalGain * samples[i] + filterNoise(kFilteredNoiseGain * first);
            if (i + 1 < count)
                samples[i + 1] = signalGain * samples[i + 1] + filterNoise(kFilteredNoiseGain * second);
        } else {
            samples[i] = first + signalGain * samples[i];
            if (i + 1 < count)
                samples[i + 1] = second + signalGain * samples[i + 1];
        }
    }
}

void CGenerators::SetSweep(int rate, double centreHz, int sweepRateHzPerSecond, int halfWidthHz)
{
    m_sweepWidth = halfWidthHz;
    m_sweepRate = sweepRateHzPerSecond;
    if (m_sweepWidth == 0.0 || m_sweepRate == 0.0)
        m_sweepOffset = 0.0;
    m_baseStep = m_twoPi * centreHz / rate;
    m_samplePeriod = 1.0 / rate;
    m_sweepScale = (1.0 / rate) * m_twoPi * (1.0 / rate);
}

void CGenerators::Sweep(double* samples, int count)
{
    const double d = m_sweepScale * m_sweepRate;
    const double limit = m_sweepWidth * m_twoPi * m_samplePeriod;
    double phase = phases_.sweepPhase.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        phase += m_baseStep + m_sweepOffset;
        samples[i] = std::sin(phase) * 1.414213562;
        if (m_sweepUp == 1) {
            m_sweepOffset += d;
            if (m_sweepOffset >= limit)
                m_sweepUp = 0;
        } else {
            m_sweepOffset -= d;
            if (m_sweepOffset <= -limit)
                m_sweepUp = 1;
        }
    }
    phases_.sweepPhase.store(std::fmod(phase, m_twoPi), std::memory_order_relaxed);
}

void CGenerators::GaussianNoise(double* samples, int count, double level)
{
    for (int i = 0; i < count; i += 2) {
        const Pair pair = gaussianPair();
        samples[i] = pair.u * level * pair.f;
        if (i + 1 < count)
            samples[i + 1] = pair.v * level * pair.f;
    }
}

void CGenerators::UniformNoise(double* samples, int count)
{
    for (int i = 0; i < count; ++i)
        samples[i] = (1.0 - 2.0 * draw() / 32767.0) * 32768.0;
}

}  // namespace quorvel::afsk
