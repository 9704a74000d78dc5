#pragma once
// Morse keyer for the station identification: an on/off keyed carrier with
// raised-cosine edges (5 ms, or half a dot when dots are shorter), rendered in
// caller-sized pieces.
//
// Timing in dot units: dot 1, dash 3, gap inside a letter 1, between letters 3,
// between words 7; a gap of 3 units of silence comes before the first letter, and a
// trailing blank of the text is sent as its word gap. Letters A-Z (either case),
// digits and / ? . , = - are keyed; other characters are left out.
//
// Centre 100..3900 Hz and amplitude 0..32767 are clamped; unitSamples at least 2.
// One owner thread.

#include "modems/psk31/Nco.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::psk31 {

class CwKeyer {
public:
    static constexpr int kEdgeSamples = 40;
    static constexpr int kLeadingGapUnits = 3;

    explicit CwKeyer(double amplitude);

    // Length of `text` in dot units, leading gap included.
    static int textUnits(std::string_view text);

    // Prepares the keying of `text`; render() then produces it.
    void start(std::string_view text, int centreHz, int unitSamples);
    // Writes up to maxSamples samples; returns how many, 0 once the text is done.
    std::size_t render(std::int16_t* out, std::size_t maxSamples);
    // Ends the keying at once: takes a sounding carrier down softly within
    // kEdgeSamples (at most maxSamples) and returns the samples written.
    std::size_t renderFadeOut(std::int16_t* out, std::size_t maxSamples);

    bool done() const { return segment_ >= segments_.size(); }
    void reset();

private:
    struct Segment {
        bool keyDown;
        int samples;
    };
    static std::vector<Segment> keying(std::string_view text, int unitSamples);
    double gainAt(const Segment& s, int position) const;

    Nco nco_;
    double amplitude_;
    int edgeSamples_ = kEdgeSamples;
    std::vector<Segment> segments_;
    std::size_t segment_ = 0;
    int position_ = 0;  // samples already rendered of segments_[segment_]
};

}  // namespace quorvel::psk31
