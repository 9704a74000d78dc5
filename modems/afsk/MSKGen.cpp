#include "modems/afsk/MSKGen.h"

#include <cmath>

namespace quorvel::afsk {

namespace {

// fmod(phase + step, twoPi). For a sum in [0, 4 pi) that is one exact
// subtraction (the operands are within a factor of two of each other), and
// much cheaper than the library's remainder.
inline double advance(double phase, double step, double twoPi)
{
    const double sum = phase + step;
    if (sum >= 0.0 && sum < twoPi)
        return sum;
    if (sum >= twoPi && sum < 2.0 * twoPi)
        return sum - twoPi;
    return std::fmod(sum, twoPi);
}

}  // namespace

CMSKGen::CMSKGen(TonePhases& phases) : phases_(phases), m_twoPi(8.0 * std::atan(1.0)) {}

void CMSKGen::Init(int rate, double centreHz, double halfShiftHz, float baud)
{
    SetFreq(rate, centreHz, halfShiftHz);
    m_samplePeriod = 1.0 / rate;
    m_bitClock = 0.0;
    m_bitPeriod = 1.0 / double(baud);
}

void CMSKGen::SetFreq(int rate, double centreHz, double halfShiftHz)
{
    const double c = m_twoPi * centreHz / rate;
    const double d = m_twoPi * halfShiftHz / rate;
    m_spaceStep = d + c;
    m_markStep = c - d;
}

void CMSKGen::GenerateChar(double* samples, int count, int code, int dataBits)
{
    double phase = phases_.keyerPhase.load(std::memory_order_relaxed);
    if (code == 0) {
        for (int i = 0; i < count; ++i) {
            m_bitClock += m_samplePeriod;
            if (m_bitClock >= m_bitPeriod)
                m_bitClock = std::fmod(m_bitClock, m_bitPeriod);
            phase = advance(phase, m_markStep, m_twoPi);
            samples[i] = std::sin(phase) + std::cos(phase);
        }
        phases_.keyerPhase.store(phase, std::memory_order_relaxed);
        return;
    }

    const int word = framingWord(code, dataBits);
    int bit = 0;  // the bit that begins at the next boundary: 0 is the start bit
    bool space = false;
    for (int i = 0; i < count; ++i) {
        m_bitClock += m_samplePeriod;
        if (m_bitClock >= m_bitPeriod) {
            if (bit == 0)
                space = true;
            else if (bit <= 8)
                space = ((word >> (bit - 1)) & 1) == 0;
            else
                space = false;
            m_bitClock -= m_bitPeriod;
            ++bit;
        }
        phase = advance(phase, space ? m_spaceStep : m_markStep, m_twoPi);
        samples[i] = std::sin(phase) + std::cos(phase);
    }
    phases_.keyerPhase.store(phase, std::memory_order_relaxed);
}

}  // namespace quorvel::afsk
