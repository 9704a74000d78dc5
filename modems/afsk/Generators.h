#pragma once
// CGenerators, the gain and noise stage between the tone keyer and the wave
// output. AddNoise scales a buffer of samples by a signal gain and adds
// Gaussian noise of a given standard deviation, band-limited by a fixed 59-tap
// filter when asked. The sound worker runs it with gain 4739 and noise 0: it
// brings the keyer's peak of sqrt(2) to about 6702 and adds exactly nothing.
// At noise 0 no numbers are drawn and the filter runs only while noise of an
// earlier call is still in its delay line.
//
// The stage also holds a swept-tone generator and two noise fills (Sweep,
// GaussianNoise, UniformNoise) for measuring a receiver.
//
// Random numbers come from the stage's own generator (uniform 0 to 32767),
// seeded at construction, so a run is repeatable. One stage belongs to one
// thread.

#include "station/TonePhases.h"

#include <array>
#include <cstdint>
#include <random>

namespace quorvel::afsk {

// The noise filter: a linear-phase band-pass, symmetric (h[k] = h[58 - k]). At
// 8000 samples per second about -48 dB at 0 Hz, -3 dB at 250 Hz, flat from 400
// to 3300 Hz, -3 dB near 3550 Hz and -50 dB at 4000 Hz; the sum of squares is
// close to 1/1.1^2, so filtered noise scaled by 1.1 keeps its power.
inline constexpr int kNoiseFilterTaps = 59;
extern const std::array<double, kNoiseFilterTaps> noiseFilterTaps;

class CGenerators {
public:
    static constexpr std::uint32_t kDefaultSeed = 20260715;

    // The sweep runs on the phase `phases.sweepPhase`, shared by every stage of
    // the station; `phases` must outlive the stage.
    explicit CGenerators(TonePhases& phases, std::uint32_t seed = kDefaultSeed);
    virtual ~CGenerators() = default;

    // samples[i] = signalGain * samples[i] + noise, for i below `count`; the
    // noise has standard deviation `noiseLevel`, filtered when `filtered` is
    // not 0. The filter's delay line runs on from call to call.
    void AddNoise(int count, double* samples, double signalGain, double noiseLevel, int filtered);

    // Prepares Sweep: a tone moving between centre - halfWidth and centre +
    // halfWidth at sweepRateHzPerSecond.
    void SetSweep(int rate, double centreHz, int sweepRateHzPerSecond, int halfWidthHz);
    void Sweep(double* samples, int count);
    // `count` samples of Gaussian noise of standard deviation `level`.
    void GaussianNoise(double* samples, int count, double level);
    // `count` samples of uniform noise between -32768 and 32768.
    void UniformNoise(double* samples, int count);

private:
    struct Pair {
        double u, v, f;  // u * f and v * f are the two Gaussian values
    };
    int draw();  // 0 to 32767
    Pair gaussianPair();
    double filterNoise(double value);

    TonePhases& phases_;
    double m_sweepWidth = 0.0;
    double m_sweepRate = 0.0;
    double m_sweepScale = 0.0;
    double m_samplePeriod = 0.0;
    int m_sweepUp = 0;
    double m_sweepOffset = 0.0;
    double m_twoPi;
    double m_baseStep = 0.0;
    std::array<double, kNoiseFilterTaps> m_delayLine{};
    int m_delayIndex = kNoiseFilterTaps - 1;
    // Samples still to come before every value in the delay line is zero.
    int m_noisyTail = 0;
    std::minstd_rand m_random;
};

}  // namespace quorvel::afsk
