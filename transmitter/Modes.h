#pragma once
// Transmission modes as the codecs see them: the same numbers as the global
// MODE (MODE_ASCII 0 to MODE_CW 5), named apart so both can be in scope.

namespace quorvel::transmitter {

inline constexpr int kModeAscii = 0;     // 7-bit codes in eight-bit characters
inline constexpr int kModeIta2 = 1;      // five-bit, ITA2 column
inline constexpr int kModeTelex = 2;     // five-bit, TELEX column
inline constexpr int kModeMilitary = 3;  // five-bit, US ITA#2 column (the default)
inline constexpr int kModePsk31 = 4;
inline constexpr int kModeCw = 5;        // Morse on a keying line

// ASCII and PSK31 carry seven-bit characters; every other mode is treated as
// five-bit by the macro expander.
constexpr bool isSevenBitMode(int mode)
{
    return mode == kModeAscii || mode == kModePsk31;
}

}  // namespace quorvel::transmitter
