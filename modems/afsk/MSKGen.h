#pragma once
// CMSKGen, the tone keyer: renders one character time of audio at a time as
// continuous-phase two-tone keying (mark on the lower tone, space on the
// higher), start bit first, data bits least significant first, then mark for
// the stop bits. Code 0 renders steady mark.
//
// Every sample is sin(phase) + cos(phase): a sine of peak sqrt(2) whose phase
// turns by the step of the tone being keyed, so the wave never jumps at a bit
// or character edge. The phase lives in the station's `keyerPhase` (see
// TonePhases), shared by every keyer and never reset, so it also runs on
// across successive sound workers.
//
// The bit clock carries the fraction of a bit period from one call to the
// next: a character's start bit begins at the first bit boundary of its call,
// and over any run of characters every bit keeps its nominal length. During an
// idle call (code 0) the clock keeps only its fraction of a bit period, so the
// character after a pause is keyed whole.
//
// One keyer belongs to one thread (the sound worker's).

#include "station/TonePhases.h"

namespace quorvel::afsk {

class CMSKGen {
public:
    // The keyer keys the phase `phases.keyerPhase` (radians, kept below 2 pi in
    // magnitude), which must outlive it.
    explicit CMSKGen(TonePhases& phases);
    virtual ~CMSKGen() = default;

    // Sets up the keyer for `baud` (the line speed, as the station stores it)
    // with the two tones centreHz - halfShiftHz (mark) and centreHz +
    // halfShiftHz (space) at `rate` samples per second. The bit clock starts at
    // 0, so the first character's start bit begins one bit period into the
    // first call.
    void Init(int rate, double centreHz, double halfShiftHz, float baud);
    // The phase steps of the two tones (radians per sample).
    void SetFreq(int rate, double centreHz, double halfShiftHz);

    // Writes `count` samples of the character `code` with `dataBits` (5 to 8)
    // data bits, or of steady mark for code 0. Bits of `code` above its data
    // bits make no difference.
    void GenerateChar(double* samples, int count, int code, int dataBits);

    double markStep() const { return m_markStep; }
    double spaceStep() const { return m_spaceStep; }
    double bitClock() const { return m_bitClock; }
    double bitPeriod() const { return m_bitPeriod; }

private:
    TonePhases& phases_;
    double m_twoPi;
    double m_samplePeriod = 0.0;  // seconds per sample
    double m_bitClock = 0.0;      // seconds since the last bit boundary
    double m_bitPeriod = 0.0;     // seconds per bit
    double m_spaceStep = 0.0;     // radians per sample of the higher tone
    double m_markStep = 0.0;      // radians per sample of the lower tone
};

// The framing word: the code with every bit above its data bits set, so that
// the positions after the data bits key mark.
constexpr int framingWord(int code, int dataBits)
{
    switch (dataBits) {
    case 5: return code | 0xE0;
    case 6: return code | 0xC0;
    case 7: return code | 0x80;
    default: return code;
    }
}

}  // namespace quorvel::afsk
