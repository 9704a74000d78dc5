/*
 * Renders PSK31 symbols of 256 samples each: the constructor fills a raised-cosine weight table
 * once, and each symbol blends the signed level from level_ to a target by that table, scales it
 * by amplitude_ and the oscillator's next value, then keeps the target as level_.
 */
#include "modems/psk31/PskModulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel::psk31 {

PskModulator::PskModulator(int centreHz, double amplitude)
    : amplitude_(std::clamp(amplitude, 0.0, 32767.0))
{
    setCentre(centreHz);
    for (int i = 0; i < kSamplesPerSymbol; ++i)
        fromWeight_[std::size_t(i)] =
            0.5 + 0.5 * std::cos(std::numbers::pi * i / kSamplesPerSymbol);
}

void PskModulator::setCentre(int hz)
{
    nco_.setFrequency(std::clamp(hz, kCentreMinHz, kCentreMaxHz));
}

void PskModulator::reset()
{
    nco_.reset();
    level_ = 0;
}

void PskModulator::renderBit(bool bit, std::int16_t* out)
{
    // From silence the carrier rises to +1; otherwise a 1 bit keeps the level and a 0 bit flips
    // its sign, so level -1 with bit 0 ends at +1.
    int to = level_ == 0 ? 1 : (bit ? level_ : -level_);
    renderTransition(to, out);
}

void PskModulator::renderFadeOut(std::int16_t* out)
{
    renderTransition(0, out);
}

void PskModulator::renderTransition(int toLevel, std::int16_t* out)
{
    for (int i = 0; i < kSamplesPerSymbol; ++i) {
        double w = fromWeight_[std::size_t(i)];
        // Weight 1 at i=0 and 0.5 at i=128, so a +1 to -1 reversal crosses zero mid-symbol.
        double envelope = w * level_ + (1.0 - w) * toLevel;
        out[i] = static_cast<std::int16_t>(std::lround(amplitude_ * envelope * nco_.next()));
    }
    level_ = toLevel;
}

}  // namespace quorvel::psk31
