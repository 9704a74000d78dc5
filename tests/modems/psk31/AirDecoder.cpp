/*
 * Decoders used by tests to read back 8000-sample-a-second 16-bit sound: a PSK31 reader that finds
 * the symbol timing and turns phase reversals into Varicode characters, a CW reader that measures
 * key-down and key-up runs against an estimated unit and looks letters up in a Morse table, and a
 * measure of how much spectral power lies near a given frequency. Both decoders first call
 * baseband, which mixes the wanted tone down to zero and smooths it with running means; the energy
 * measure uses the in-place FFT instead. The two code tables are built once, on first use, and
 * kept as function statics.
 */
#include "tests/modems/psk31/AirDecoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>

namespace quorvel::testing {

namespace {

using Complex = std::complex<double>;
// Every frequency and time here assumes this sample rate.
constexpr double kRate = 8000.0;
// With 256 samples a symbol, PSK31 runs at 8000 / 256 = 31.25 symbols a second.
constexpr std::size_t kSymbol = 256;

// PSK31 Varicode as published, by character.
const std::map<unsigned char, std::string>& varicodeTable()
{
    // The table is filled once from the array, indexed by character code 0 to 127; a character
    // above 127 has no entry.
    static const std::map<unsigned char, std::string> table = [] {
        const char* words[128] = {
            "1010101011", "1011011011", "1011101101", "1101110111", "1011101011", "1101011111",
            "1011101111", "1011111101", "1011111111", "11101111",   "11101",      "1101101111",
            "1011011101", "11111",      "1101110101", "1110101011", "1011110111", "1011110101",
            "1110101101", "1110101111", "1101011011", "1101101011", "1101101101", "1101010111",
            "1101111011", "1101111101", "1110110111", "1101010101", "1101011101", "1110111011",
            "1011111011", "1101111111",
            /* ' ' */ "1", /* ! */ "111111111", /* " */ "101011111", /* # */ "111110101",
            /* $ */ "111011011", /* % */ "1011010101", /* & */ "1010111011", /* ' */ "101111111",
            /* ( */ "11111011", /* ) */ "11110111", /* * */ "101101111", /* + */ "111011111",
            /* , */ "1110101", /* - */ "110101", /* . */ "1010111", /* / */ "110101111",
            /* 0-9 */ "10110111", "10111101", "11101101", "11111111", "101110111", "101011011",
            "101101011", "110101101", "110101011", "110110111",
            /* : */ "11110101", /* ; */ "110111101", /* < */ "111101101", /* = */ "1010101",
            /* > */ "111010111", /* ? */ "1010101111", /* @ */ "1010111101",
            /* A-Z */ "1111101", "11101011", "10101101", "10110101", "1110111", "11011011",
            "11111101", "101010101", "1111111", "111111101", "101111101", "11010111", "10111011",
            "11011101", "10101011", "11010101", "111011101", "10101111", "1101111", "1101101",
            "101010111", "110110101", "101011101", "101110101", "101111011", "1010101101",
            /* [ */ "111110111", /* \ */ "111101111", /* ] */ "111111011", /* ^ */ "1010111111",
            /* _ */ "101101101", /* ` */ "1011011111",
            /* a-z */ "1011", "1011111", "101111", "101101", "11", "111101", "1011011", "101011",
            "1101", "111101011", "10111111", "11011", "111011", "1111", "111", "111111",
            "110111111", "10101", "10111", "101", "110111", "1111011", "1101011", "11011111",
            "1011101", "111010101",
            /* { */ "1010110111", /* | */ "110111011", /* } */ "1010110101", /* ~ */ "1011010111",
            /* DEL */ "1110110101",
        };
        std::map<unsigned char, std::string> t;
        for (int c = 0; c < 128; ++c)
            t[static_cast<unsigned char>(c)] = words[c];
        return t;
    }();
    return table;
}

const std::map<std::string, char>& morseTable()
{
    // Only letters, digits and '/' are listed; decodeCw writes '#' for any other pattern.
    static const std::map<std::string, char> table = {
        {".-", 'A'},    {"-...", 'B'},  {"-.-.", 'C'},  {"-..", 'D'},   {".", 'E'},
        {"..-.", 'F'},  {"--.", 'G'},   {"....", 'H'},  {"..", 'I'},    {".---", 'J'},
        {"-.-", 'K'},   {".-..", 'L'},  {"--", 'M'},    {"-.", 'N'},    {"---", 'O'},
        {".--.", 'P'},  {"--.-", 'Q'},  {".-.", 'R'},   {"...", 'S'},   {"-", 'T'},
        {"..-", 'U'},   {"...-", 'V'},  {".--", 'W'},   {"-..-", 'X'},  {"-.--", 'Y'},
        {"--..", 'Z'},  {"-----", '0'}, {".----", '1'}, {"..---", '2'}, {"...--", '3'},
        {"....-", '4'}, {".....", '5'}, {"-....", '6'}, {"--...", '7'}, {"---..", '8'},
        {"----.", '9'}, {"-..-.", '/'},
    };
    return table;
}

// Mixes to baseband at `hz` and low-passes with `stages` running means of `width`.
std::vector<Complex> baseband(const std::vector<std::int16_t>& air, double hz, std::size_t from,
                              std::size_t width, int stages)
{
    // The output starts at `from`, and it is empty when `from` is at or past the end.
    std::vector<Complex> z(air.size() > from ? air.size() - from : 0);
    // The oscillator uses the absolute sample index from + i, so the mixed phase does not depend
    // on where decoding starts.
    double w = 2.0 * std::numbers::pi * hz / kRate;
    for (std::size_t i = 0; i < z.size(); ++i) {
        double n = double(from + i);
        z[i] = double(air[from + i]) * Complex(std::cos(w * n), -std::sin(w * n));
    }
    for (int s = 0; s < stages; ++s) {
        std::vector<Complex> out(z.size());
        Complex sum = 0;
        for (std::size_t i = 0; i < z.size(); ++i) {
            sum += z[i];
            // Subtracting the sample that leaves the window keeps each mean to the last `width`
            // samples; the first width - 1 outputs still divide by `width`, so they ramp up from
            // the start.
            if (i >= width)
                sum -= z[i - width];
            out[i] = sum / double(width);
        }
        z.swap(out);
    }
    return z;
}

// A radix-2 transform in place: n must be a power of two, as kBlock is. The loop below reorders
// the elements by bit-reversed index, and the butterflies after it use the negative exponent of a
// forward transform.
void fft(std::vector<Complex>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        Complex step = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            Complex w = 1;
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

}  // namespace

std::string varicodeOf(unsigned char c)
{
    auto it = varicodeTable().find(c);
    // An unknown character gives an empty word.
    return it == varicodeTable().end() ? std::string() : it->second;
}

PskDecoded decodePsk31(const std::vector<std::int16_t>& air, double centreHz, std::size_t from)
{
    PskDecoded out;
    // Two running means of half a symbol (128 samples) smooth the baseband; less than two symbols
    // of it cannot be decoded.
    std::vector<Complex> y = baseband(air, centreHz, from, kSymbol / 2, 2);
    if (y.size() < 2 * kSymbol)
        return out;

    double peak = 0;
    for (const Complex& v : y)
        peak = std::max(peak, std::abs(v));
    // A carrier counts as present at 40% of the peak magnitude.
    const double present = 0.4 * peak;

    // Find the first burst, then the sampling phase where its envelope peaks: the
    // symbol boundaries, where a reversal has reached full amplitude again.
    std::size_t start = 0;
    while (start < y.size() && std::abs(y[start]) < present)
        ++start;
    if (start >= y.size())
        return out;
    // The burst's first two seconds (its idle preamble) set the timing.
    std::size_t stop = std::min(y.size(), start + 64 * kSymbol);
    std::size_t bestPhase = 0;
    double bestScore = -1;
    // Each of the 256 offsets is scored by the sum of magnitudes at every 256th sample, and the
    // strongest offset marks where reversals have recovered.
    for (std::size_t p = 0; p < kSymbol; ++p) {
        double score = 0;
        for (std::size_t n = start + p; n < stop; n += kSymbol)
            score += std::abs(y[n]);
        if (score > bestScore) {
            bestScore = score;
            bestPhase = p;
        }
    }

    std::map<std::string, unsigned char> byWord;
    for (const auto& [c, word] : varicodeTable())
        byWord[word] = c;
    std::string word;
    int zeros = 0;
    bool havePrevious = false;
    Complex previous;
    out.firstCarrier = from + start;
    // Samples are taken once a symbol at that offset; weak samples before the first strong one are
    // skipped, and the first weak one after it ends the burst.
    for (std::size_t n = start + bestPhase; n < y.size(); n += kSymbol) {
        if (std::abs(y[n]) < present) {
            if (havePrevious) {
                out.end = from + n;
                break;
            }
            continue;
        }
        if (havePrevious) {
            // Without a reversal (positive real part of the product with the previous sample's
            // conjugate) the bit is 1, and with a reversal it is 0, so an idle run of reversals
            // reads as zeros.
            bool bit = (y[n] * std::conj(previous)).real() > 0;
            out.bits += bit ? '1' : '0';
            if (!bit) {
                // Two zeros in a row end a word; an unknown word is written in brackets.
                if (++zeros == 2 && !word.empty()) {
                    auto it = byWord.find(word);
                    out.text += it != byWord.end() ? std::string(1, char(it->second))
                                                   : "[" + word + "]";
                    word.clear();
                }
            } else {
                // A single zero between ones belongs to the word; it is added only once the next
                // one arrives, so the closing zeros never enter it.
                if (zeros == 1 && !word.empty())
                    word += '0';
                zeros = 0;
                word += '1';
            }
        }
        previous = y[n];
        havePrevious = true;
    }
    // A burst that runs to the end of the sound ends at air.size().
    if (out.end == 0)
        out.end = air.size();
    return out;
}

CwDecoded decodeCw(const std::vector<std::int16_t>& air, double centreHz, std::size_t from,
                   std::size_t to)
{
    CwDecoded out;
    to = std::min(to, air.size());
    // Copying only up to `to` means the mixing sees no samples past the requested range.
    std::vector<std::int16_t> part(air.begin(), air.begin() + std::ptrdiff_t(std::max(from, to)));
    // A single running mean of 40 samples (5 ms) smooths the envelope.
    std::vector<Complex> y = baseband(part, centreHz, from, 40, 1);
    double peak = 0;
    for (const Complex& v : y)
        peak = std::max(peak, std::abs(v));
    if (peak <= 0)
        return out;

    // Runs of key-down and key-up, from the first key-down to the last.
    std::vector<std::pair<bool, std::size_t>> runs;
    for (std::size_t i = 0; i < y.size(); ++i) {
        // Key-down is a magnitude of at least half the peak.
        bool down = std::abs(y[i]) >= 0.5 * peak;
        if (runs.empty() && !down)
            continue;
        if (runs.empty())
            out.start = from + i;
        if (!runs.empty() && runs.back().first == down)
            ++runs.back().second;
        else
            runs.push_back({down, 1});
    }
    // A trailing key-up is dropped, so the runs begin and end with key-down and total spans only
    // keyed sound.
    if (!runs.empty() && !runs.back().first)
        runs.pop_back();
    if (runs.empty())
        return out;
    // Soft edges make key-downs shorter and key-ups longer at the half-amplitude mark
    // by the same amount, so a dot and the gap after it average to one unit.
    std::size_t total = 0, shortestDown = SIZE_MAX, shortestUp = SIZE_MAX;
    for (const auto& [down, length] : runs) {
        total += length;
        (down ? shortestDown : shortestUp) = std::min(down ? shortestDown : shortestUp, length);
    }
    out.end = out.start + total;
    // The unit is the mean of the shortest key-down and the shortest key-up: 900 and 1100 samples
    // give 1000; with no key-up the shortest key-down serves alone.
    out.unitSamples = shortestUp == SIZE_MAX ? double(shortestDown)
                                             : (double(shortestDown) + double(shortestUp)) / 2.0;

    std::string letter;
    auto endLetter = [&] {
        if (letter.empty())
            return;
        auto it = morseTable().find(letter);
        out.text += it != morseTable().end() ? it->second : '#';
        letter.clear();
    };
    for (const auto& [down, length] : runs) {
        // Key-down under 2 units is a dot and longer is a dash; a key-up of 5 units or more ends
        // the letter and the word, 2 to 5 ends the letter, and a shorter one is a gap within the
        // letter.
        double units = double(length) / out.unitSamples;
        if (down) {
            ++out.keyDowns;
            letter += units < 2.0 ? '.' : '-';
        } else if (units >= 5.0) {
            endLetter();
            out.text += ' ';
        } else if (units >= 2.0) {
            endLetter();
        }
    }
    endLetter();
    return out;
}

// Each block of 1024 samples is Hann-windowed and transformed, with blocks overlapping by half,
// and powers are summed per bin over 0 to 4000 Hz in steps of 7.8125 Hz. The share is the power of
// bins within halfWidthHz of centreHz over the power of all bins, and it is 0 when no whole block
// fits or the sound is silent.
double energyShareWithin(const std::vector<std::int16_t>& air, double centreHz,
                         double halfWidthHz, std::size_t from, std::size_t to)
{
    constexpr std::size_t kBlock = 1024;
    to = std::min(to, air.size());
    std::vector<double> power(kBlock / 2 + 1, 0.0);
    std::vector<Complex> block(kBlock);
    // Only whole blocks inside [from, to) count; a shorter tail is ignored.
    for (std::size_t at = from; at + kBlock <= to; at += kBlock / 2) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kBlock));
            block[i] = double(air[at + i]) * hann;
        }
        fft(block);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(block[k]);
    }
    double inside = 0, all = 0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        double hz = double(k) * kRate / double(kBlock);
        all += power[k];
        if (std::abs(hz - centreHz) <= halfWidthHz)
            inside += power[k];
    }
    return all > 0 ? inside / all : 0.0;
}

}  // namespace quorvel::testing
