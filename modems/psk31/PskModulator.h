#pragma once
// PSK31 modulator: binary phase-shift keying at 31.25 baud, one symbol being 256
// samples at 8000 samples per second.
//
// A 0 bit reverses the carrier's phase, a 1 bit keeps it. Each symbol moves the
// carrier's signed amplitude from its old value to its new one along a raised-cosine
// shape, so a reversal passes smoothly through zero in mid-symbol and the spectrum
// stays narrow (about +-50 Hz around the centre). The carrier starts from silence and
// ends in silence the same way.
//
// Centre frequency 100..3900 Hz (clamped), amplitude 0..32767 (clamped); a centre
// change takes effect at the next symbol without a phase jump. One owner thread.

#include "modems/psk31/Nco.h"

#include <array>
#include <cstdint>

namespace quorvel::psk31 {

class PskModulator {
public:
    static constexpr int kSamplesPerSymbol = 256;
    static constexpr int kCentreMinHz = 100;
    static constexpr int kCentreMaxHz = 3900;

    PskModulator(int centreHz, double amplitude);

    void setCentre(int hz);
    void reset();

    // Renders one symbol carrying `bit` into out[0..kSamplesPerSymbol). From silence,
    // either bit raises the carrier to full amplitude.
    void renderBit(bool bit, std::int16_t* out);
    // Renders one symbol that takes the carrier down to silence.
    void renderFadeOut(std::int16_t* out);

    bool silent() const { return level_ == 0; }

private:
    void renderTransition(int toLevel, std::int16_t* out);

    Nco nco_;
    double amplitude_;
    int level_ = 0;  // signed carrier amplitude at the end of the last symbol: -1, 0, +1
    std::array<double, kSamplesPerSymbol> fromWeight_{};  // raised cosine, 1 down to 0
};

}  // namespace quorvel::psk31
