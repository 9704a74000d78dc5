/*
 * Turns text into a list of key-down and key-up segments measured in samples, then renders that
 * list one sample at a time as an nco_ carrier shaped by gainAt. keying() builds the list without
 * touching any state. start() uses it to store the segments and reset the segment_/position_
 * cursor, and textUnits() uses it with a one-sample unit to measure length. render() and
 * renderFadeOut() move the cursor forward, so start() must come first. After renderFadeOut() or
 * reset(), done() stays true until the next start().
 */
#include "modems/psk31/CwKeyer.h"

#include "modems/psk31/PskModulator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace quorvel::psk31 {

namespace {

struct MorseRow {
    char character;
    std::string_view elements;
};

constexpr MorseRow kMorse[] = {
    {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},   {'E', "."},
    {'F', "..-."},  {'G', "--."},   {'H', "...."},  {'I', ".."},    {'J', ".---"},
    {'K', "-.-"},   {'L', ".-.."},  {'M', "--"},    {'N', "-."},    {'O', "---"},
    {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},   {'S', "..."},   {'T', "-"},
    {'U', "..-"},   {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},  {'Y', "-.--"},
    {'Z', "--.."},
    {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"}, {'4', "....-"},
    {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."}, {'9', "----."},
    {'/', "-..-."}, {'?', "..--.."}, {'.', ".-.-.-"}, {',', "--..--"}, {'=', "-...-"},
    {'-', "-....-"},
};

// Searches the table linearly after upper-casing, so 'a' and 'A' give the same elements. An empty
// view means the character is not keyed.
std::string_view morseOf(char c)
{
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& row : kMorse)
        if (row.character == upper)
            return row.elements;
    return {};
}

}  // namespace

// Amplitude is clamped to the int16 peak, so amplitude × gain × sine always rounds into range.
CwKeyer::CwKeyer(double amplitude) : amplitude_(std::clamp(amplitude, 0.0, 32767.0)) {}

std::vector<CwKeyer::Segment> CwKeyer::keying(std::string_view text, int unitSamples)
{
    std::vector<Segment> out;
    // Only key-up pieces are joined onto a preceding key-up segment. Key-down pieces each get
    // their own segment, so gainAt gives every dot and dash its own rise and fall.
    auto add = [&](bool keyDown, int units) {
        if (!out.empty() && out.back().keyDown == keyDown && !keyDown)
            out.back().samples += units * unitSamples;
        else
            out.push_back({keyDown, units * unitSamples});
    };

    // The leading gap is pushed even for empty or unkeyable text, so textUnits never returns 0 and
    // the output is never empty.
    add(false, kLeadingGapUnits);
    bool afterLetter = false;
    int gapUnits = 0;  // gap still owed before the next letter
    for (char c : text) {
        if (c == ' ') {
            // A run of blanks still owes only one 7-unit gap, and blanks before the first letter
            // owe nothing. Unkeyable characters never set a gap, so letters on both sides of one
            // are 3 units apart.
            if (afterLetter)
                gapUnits = 7;
            continue;
        }
        std::string_view elements = morseOf(c);
        if (elements.empty())
            continue;
        // max keeps an owed word gap of 7 from being shortened to the letter gap of 3.
        if (afterLetter)
            gapUnits = std::max(gapUnits, 3);
        if (gapUnits > 0)
            add(false, gapUnits);
        gapUnits = 0;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i > 0)
                add(false, 1);
            add(true, elements[i] == '-' ? 3 : 1);
        }
        afterLetter = true;
    }
    if (gapUnits > 0)
        add(false, gapUnits);
    return out;
}

// With one sample per unit, samples equal dot units. For "E E": 3 (lead) + 1 + 7 + 1 = 12.
int CwKeyer::textUnits(std::string_view text)
{
    int units = 0;
    for (const Segment& s : keying(text, 1))
        units += s.samples;
    return units;
}

void CwKeyer::start(std::string_view text, int centreHz, int unitSamples)
{
    // A floor of 2 keeps edgeSamples_ at 1 or more, so gainAt never divides by zero. For example,
    // 60-sample units give 30-sample edges and 480-sample units give 40.
    unitSamples = std::max(unitSamples, 2);
    nco_.setFrequency(std::clamp(centreHz, PskModulator::kCentreMinHz, PskModulator::kCentreMaxHz));
    edgeSamples_ = std::min(kEdgeSamples, unitSamples / 2);
    segments_ = keying(text, unitSamples);
    segment_ = 0;
    position_ = 0;
}

void CwKeyer::reset()
{
    nco_.reset();
    segments_.clear();
    segment_ = 0;
    position_ = 0;
}

double CwKeyer::gainAt(const Segment& s, int position) const
{
    if (!s.keyDown)
        return 0.0;
    // fromEdge counts from the nearer end, so the fall mirrors the rise. The +0.5 keeps the first
    // sample above zero: with 40 edge samples, position 0 gives about 0.0008.
    int fromEdge = std::min(position, s.samples - 1 - position);
    if (fromEdge >= edgeSamples_)
        return 1.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (fromEdge + 0.5) / edgeSamples_);
}

std::size_t CwKeyer::render(std::int16_t* out, std::size_t maxSamples)
{
    std::size_t written = 0;
    while (written < maxSamples && !done()) {
        const Segment& s = segments_[segment_];
        // nco_ advances on silent samples too, so the carrier's phase runs on unbroken across
        // gaps.
        double sample = amplitude_ * gainAt(s, position_) * nco_.next();
        out[written++] = static_cast<std::int16_t>(std::lround(sample));
        if (++position_ >= s.samples) {
            ++segment_;
            position_ = 0;
        }
    }
    return written;
}

std::size_t CwKeyer::renderFadeOut(std::int16_t* out, std::size_t maxSamples)
{
    std::size_t written = 0;
    if (!done()) {
        // In a key-up segment 'from' is 0, so nothing is written. Otherwise the gain falls from
        // its current value over at most edgeSamples_ samples, and fewer if maxSamples is smaller.
        double from = gainAt(segments_[segment_], position_);
        std::size_t length = from > 0.0 ? std::min<std::size_t>(std::size_t(edgeSamples_), maxSamples) : 0;
        for (; written < length; ++written) {
            double fall = 0.5 + 0.5 * std::cos(std::numbers::pi * (double(written) + 0.5) / double(length));
            out[written] = static_cast<std::int16_t>(std::lround(amplitude_ * from * fall * nco_.next()));
        }
    }
    // Clearing the segments makes done() true, so later render calls write nothing.
    segments_.clear();
    segment_ = 0;
    position_ = 0;
    return written;
}

}  // namespace quorvel::psk31
