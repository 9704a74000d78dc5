#pragma once
// Numerically controlled oscillator at 8000 samples per second: a sine whose phase is
// an unsigned 32-bit accumulator, so a change of frequency never jumps the phase and
// no rounding builds up over a long transmission.
//
// Frequency range 0 to 4000 Hz (values outside are clamped). One owner thread.

#include "platform/audio/AudioSink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace quorvel::psk31 {

class Nco {
public:
    static constexpr double kMaxHz = platform::kAudioSampleRateHz / 2.0;

    explicit Nco(double hz = 0.0) { setFrequency(hz); }

    void setFrequency(double hz)
    {
        hz = std::clamp(hz, 0.0, kMaxHz);
        step_ = static_cast<std::uint32_t>(std::llround(hz * kCyclesToSteps / platform::kAudioSampleRateHz));
    }

    void reset() { phase_ = 0; }

    // The next sample of sin(phase), then one step on.
    double next()
    {
        double s = std::sin(double(phase_) * kStepsToRadians);
        phase_ += step_;  // wraps modulo 2^32 by design
        return s;
    }

private:
    static constexpr double kCyclesToSteps = 4294967296.0;  // 2^32 steps per cycle
    static constexpr double kStepsToRadians = 2.0 * std::numbers::pi / kCyclesToSteps;

    std::uint32_t phase_ = 0;
    std::uint32_t step_ = 0;
};

}  // namespace quorvel::psk31
