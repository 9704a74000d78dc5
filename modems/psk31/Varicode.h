#pragma once
// The PSK31 Varicode: one code word per 7-bit ASCII character, written as text of '0'
// and '1' in the order of sending. Every word begins and ends with 1 and holds no two
// 0 bits in a row, so the two 0 bits sent after each character mark its end.

#include <string_view>

namespace quorvel::psk31 {

// The code word of `code` (0..127); empty for codes outside that range.
std::string_view varicodeBits(int code);

}  // namespace quorvel::psk31
