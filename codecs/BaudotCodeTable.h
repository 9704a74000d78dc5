#pragma once
// The five-bit code table: one row per character code 0 to 99, each with the shift
// the character needs and its code in the ITA2, TELEX and Military (US ITA#2)
// columns.
//
// Codes are numbered with the first data bit as the least significant bit
// (E = 1, A = 3, T = 16). A column value of kNotSendable marks a character that the
// column cannot send; a value of 4 in a punctuation row means the character goes
// out as a space (then no FIGS is sent for it).

#include <array>
#include <cstdint>

namespace quorvel::codecs {

inline constexpr std::uint8_t blank = 0;  // the all-space code
inline constexpr std::uint8_t FIGS = 27;  // shift to figures
inline constexpr std::uint8_t LTRS = 31;  // shift to letters

inline constexpr std::uint32_t kNoShift = 0;
inline constexpr std::uint8_t kNotSendable = 127;

inline constexpr std::uint8_t kCodeSpace = 4;
inline constexpr std::uint8_t kCodeCr = 8;
inline constexpr std::uint8_t kCodeLf = 2;

struct BaudotRow {
    std::uint32_t shift;   // kNoShift, FIGS or LTRS
    std::uint8_t ita2;
    std::uint8_t telex;
    std::uint8_t military;
};

inline constexpr std::size_t kBaudotRows = 100;

// clang-format off
inline constexpr std::array<BaudotRow, kBaudotRows> baudotCodeTable = {{
    // shift   ITA2 TELEX  MIL      row character
    {kNoShift,   0,   0,   0},  //   0 NUL: blank
    {kNoShift, 127, 127, 127},  //   1 SOH: not sendable
    {kNoShift, 127, 127, 127},  //   2 STX: not sendable
    {kNoShift, 127, 127, 127},  //   3 ETX: not sendable
    {kNoShift, 127, 127, 127},  //   4 EOT: not sendable
    {kNoShift, 127, 127, 127},  //   5 ENQ: not sendable
    {kNoShift, 127, 127, 127},  //   6 ACK: not sendable
    {FIGS,      11,  11,   5},  //   7 BEL: bell: J position in ITA2 and TELEX, S position in Military
    {kNoShift, 127, 127, 127},  //   8 BS: not sendable
    {kNoShift, 127, 127, 127},  //   9 TAB: not sendable
    {kNoShift,   2,   2,   2},  //  10 LF
    {kNoShift, 127, 127, 127},  //  11 VT: not sendable
    {kNoShift, 127, 127, 127},  //  12 FF: not sendable
    {kNoShift,   8,   8,   8},  //  13 CR
    {kNoShift, 127, 127, 127},  //  14 SO: not sendable
    {kNoShift, 127, 127, 127},  //  15 SI: not sendable
    {kNoShift, 127, 127, 127},  //  16 DLE: not sendable
    {kNoShift, 127, 127, 127},  //  17 DC1: not sendable
    {kNoShift, 127, 127, 127},  //  18 DC2: not sendable
    {kNoShift, 127, 127, 127},  //  19 DC3: not sendable
    {kNoShift, 127, 127, 127},  //  20 DC4: not sendable
    {kNoShift, 127, 127, 127},  //  21 NAK: not sendable
    {kNoShift, 127, 127, 127},  //  22 SYN: not sendable
    {kNoShift, 127, 127, 127},  //  23 ETB: not sendable
    {kNoShift, 127, 127, 127},  //  24 CAN: not sendable
    {kNoShift, 127, 127, 127},  //  25 EM: not sendable
    {kNoShift, 127, 127, 127},  //  26 SUB: not sendable
    {kNoShift,  27,  27,  27},  //  27 ESC: the FIGS code itself
    {kNoShift, 127, 127, 127},  //  28 FS: not sendable
    {kNoShift, 127, 127, 127},  //  29 GS: not sendable
    {kNoShift, 127, 127, 127},  //  30 RS: not sendable
    {kNoShift,  31,  31,  31},  //  31 US: the LTRS code itself
    {kNoShift,   4,   4,   4},  //  32 space
    {FIGS,       4,   4,  13},  //  33 !: space in ITA2 and TELEX; F position in Military
    {FIGS,       4,  17,  17},  //  34 ": space in ITA2; Z position (ITA2 plus) in TELEX and Military
    {FIGS,       4,  20,  20},  //  35 #: space in ITA2; H position in TELEX and Military
    {FIGS,      20,  13,   9},  //  36 $: H, F and D positions
    {FIGS,      13,   4,   4},  //  37 %: F position in ITA2; space in TELEX and Military
    {FIGS,      26,  26,  26},  //  38 &: G position
    {FIGS,       5,   5,  11},  //  39 ': S position; J position in Military
    {FIGS,      15,  15,  15},  //  40 (
    {FIGS,      18,  18,  18},  //  41 )
    {FIGS,       3,   3,   3},  //  42 *: sent as the hyphen
    {FIGS,      17,   4,   4},  //  43 +: Z position in ITA2; space in TELEX and Military
    {FIGS,      12,  12,  12},  //  44 ,
    {FIGS,       3,   3,   3},  //  45 -
    {FIGS,      28,  28,  28},  //  46 .
    {FIGS,      29,  29,  29},  //  47 /
    {FIGS,      22,  22,  22},  //  48 0
    {FIGS,      23,  23,  23},  //  49 1
    {FIGS,      19,  19,  19},  //  50 2
    {FIGS,       1,   1,   1},  //  51 3
    {FIGS,      10,  10,  10},  //  52 4
    {FIGS,      16,  16,  16},  //  53 5
    {FIGS,      21,  21,  21},  //  54 6
    {FIGS,       7,   7,   7},  //  55 7
    {FIGS,       6,   6,   6},  //  56 8
    {FIGS,      24,  24,  24},  //  57 9
    {FIGS,      14,  14,  14},  //  58 :
    {FIGS,       4,  30,  30},  //  59 ;: space in ITA2; V position (ITA2 equals) in TELEX and Military
    {kNoShift, 127, 127, 127},  //  60 <: not sendable
    {FIGS,      30,   4,   4},  //  61 =: V position in ITA2; space in TELEX and Military
    {kNoShift, 127, 127, 127},  //  62 >: not sendable
    {FIGS,      25,  25,  25},  //  63 ?
    {FIGS,       4,   4,   4},  //  64 @: space in all columns
    {LTRS,       3,   3,   3},  //  65 A
    {LTRS,      25,  25,  25},  //  66 B
    {LTRS,      14,  14,  14},  //  67 C
    {LTRS,       9,   9,   9},  //  68 D
    {LTRS,       1,   1,   1},  //  69 E
    {LTRS,      13,  13,  13},  //  70 F
    {LTRS,      26,  26,  26},  //  71 G
    {LTRS,      20,  20,  20},  //  72 H
    {LTRS,       6,   6,   6},  //  73 I
    {LTRS,      11,  11,  11},  //  74 J
    {LTRS,      15,  15,  15},  //  75 K
    {LTRS,      18,  18,  18},  //  76 L
    {LTRS,      28,  28,  28},  //  77 M
    {LTRS,      12,  12,  12},  //  78 N
    {LTRS,      24,  24,  24},  //  79 O
    {LTRS,      22,  22,  22},  //  80 P
    {LTRS,      23,  23,  23},  //  81 Q
    {LTRS,      10,  10,  10},  //  82 R
    {LTRS,       5,   5,   5},  //  83 S
    {LTRS,      16,  16,  16},  //  84 T
    {LTRS,       7,   7,   7},  //  85 U
    {LTRS,      30,  30,  30},  //  86 V
    {LTRS,      19,  19,  19},  //  87 W
    {LTRS,      29,  29,  29},  //  88 X
    {LTRS,      21,  21,  21},  //  89 Y
    {LTRS,      17,  17,  17},  //  90 Z
    {FIGS,      15,  15,  15},  //  91 [: sent as the left parenthesis
    {FIGS,      29,  29,  29},  //  92 backslash: sent as the slash
    {FIGS,      18,  18,  18},  //  93 ]: sent as the right parenthesis
    {kNoShift, 127, 127, 127},  //  94 ^: not sendable
    {FIGS,       3,   3,   3},  //  95 _: sent as the hyphen
    {kNoShift, 127, 127, 127},  //  96 `: never read (the encoder skips the grave accent)
    {kNoShift, 127, 127, 127},  //  97 a: never read (lower case uses the rows of A to Z)
    {kNoShift, 127, 127, 127},  //  98 b: never read (lower case uses the rows of A to Z)
    {kNoShift, 127, 127, 127},  //  99 c: never read (lower case uses the rows of A to Z)
}};
// clang-format on

}  // namespace quorvel::codecs
