#pragma once
// A small PSK31 and Morse receiver for the tests, written apart from the engine: it
// shares no code or table with it, so a round trip through it checks what the air
// carries, not what the engine believes it sends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::testing {

struct PskDecoded {
    std::string text;            // unknown code words appear as "[bits]"
    std::string bits;            // every differential bit, '0' reversal, '1' none
    std::size_t firstCarrier = 0;  // sample where the burst's carrier was first seen
    std::size_t end = 0;           // sample where it was gone again
};

// Decodes the first burst of PSK31 at or after sample `from`: mixes to baseband at
// `centreHz`, low-passes, finds the symbol timing, compares the phase of successive
// symbols and reads Varicode.
PskDecoded decodePsk31(const std::vector<std::int16_t>& air, double centreHz,
                       std::size_t from = 0);

struct CwDecoded {
    std::string text;          // upper case, words separated by one blank
    std::size_t start = 0;     // first key-down sample
    std::size_t end = 0;       // sample after the last key-down
    double unitSamples = 0;    // measured dot length
    int keyDowns = 0;
};

// Reads Morse from the carrier at `centreHz` between samples `from` and `to`.
CwDecoded decodeCw(const std::vector<std::int16_t>& air, double centreHz, std::size_t from,
                   std::size_t to = std::size_t(-1));

// Share of the signal's energy (from `from` to `to`) that lies within
// centreHz +- halfWidthHz, from a Hann-windowed spectrum.
double energyShareWithin(const std::vector<std::int16_t>& air, double centreHz,
                         double halfWidthHz, std::size_t from = 0,
                         std::size_t to = std::size_t(-1));

// The PSK31 code word of an ASCII character, from the test's own table.
std::string varicodeOf(unsigned char c);

}  // namespace quorvel::testing
