#pragma once
// The Morse code table: one six-character pattern for each character from the
// blank (32) to "f" (102). "1" is a dot, "2" a dash (keyed for that many dot
// lengths), a blank no element. A "3" in the first place marks a character that is
// not sent; the blank's own entry is such a one and so makes the word space.
//
// Letters, digits and most punctuation follow International Morse. Three entries
// depart from it on purpose: "(" is keyed as ")", ":" as dot dot dot dash dash
// dash, and "-" as dash dash dot dash dash.

#include <array>
#include <string_view>

namespace quorvel::codecs {

inline constexpr int kMorseFirstChar = 32;
inline constexpr int kMorseLastChar = 102;
inline constexpr std::size_t kMorsePatternLength = 6;

// clang-format off
inline constexpr std::array<std::string_view, kMorseLastChar - kMorseFirstChar + 1> morseTable = {{
    "3     ",  //  32 space: not sent (word space)
    "3     ",  //  33 !
    "3     ",  //  34 "
    "3     ",  //  35 #
    "3     ",  //  36 $
    "3     ",  //  37 %
    "3     ",  //  38 &
    "3     ",  //  39 '
    "212212",  //  40 ( keyed as )
    "212212",  //  41 )
    "3     ",  //  42 *
    "3     ",  //  43 +
    "221122",  //  44 ,
    "22122 ",  //  45 - (dash dash dot dash dash)
    "121212",  //  46 .
    "21121 ",  //  47 /
    "22222 ",  //  48 0
    "12222 ",  //  49 1
    "11222 ",  //  50 2
    "11122 ",  //  51 3
    "11112 ",  //  52 4
    "11111 ",  //  53 5
    "21111 ",  //  54 6
    "22111 ",  //  55 7
    "22211 ",  //  56 8
    "22221 ",  //  57 9
    "111222",  //  58 : (dot dot dot dash dash dash)
    "212121",  //  59 ;
    "3     ",  //  60 <
    "3     ",  //  61 =
    "3     ",  //  62 >
    "112211",  //  63 ?
    "3     ",  //  64 @
    "12    ",  //  65 A
    "2111  ",  //  66 B
    "2121  ",  //  67 C
    "211   ",  //  68 D
    "1     ",  //  69 E
    "1121  ",  //  70 F
    "221   ",  //  71 G
    "1111  ",  //  72 H
    "11    ",  //  73 I
    "1222  ",  //  74 J
    "212   ",  //  75 K
    "1211  ",  //  76 L
    "22    ",  //  77 M
    "21    ",  //  78 N
    "222   ",  //  79 O
    "1221  ",  //  80 P
    "2212  ",  //  81 Q
    "121   ",  //  82 R
    "111   ",  //  83 S
    "2     ",  //  84 T
    "112   ",  //  85 U
    "1112  ",  //  86 V
    "122   ",  //  87 W
    "2112  ",  //  88 X
    "2122  ",  //  89 Y
    "2211  ",  //  90 Z
    "3     ",  //  91 [
    "3     ",  //  92 backslash
    "3     ",  //  93 ]
    "3     ",  //  94 ^
    "3     ",  //  95 _
    "3     ",  //  96 `
    "3     ",  //  97 a (never reached: upper-cased first)
    "3     ",  //  98 b
    "3     ",  //  99 c
    "3     ",  // 100 d
    "3     ",  // 101 e
    "3     ",  // 102 f
}};
// clang-format on

}  // namespace quorvel::codecs
