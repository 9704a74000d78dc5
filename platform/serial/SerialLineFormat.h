#pragma once
// The format of the characters on the serial line and how long one of them
// occupies the line.

#include "platform/Clock.h"

#include <optional>
#include <string>

namespace quorvel::platform {

inline constexpr int kMinLineBaud = 1;
inline constexpr int kMaxLineBaud = 4'000'000;
inline constexpr int kMinDataBits = 5;
inline constexpr int kMaxDataBits = 8;

// No parity, always: the station never asks for any.
struct SerialLineFormat {
    int baud = 45;         // whole-number line speed (45 for 45.45), kMinLineBaud..kMaxLineBaud
    int dataBits = 5;      // kMinDataBits..kMaxDataBits (the station uses 5 and 8)
    int stopBitsCode = 1;  // 1: one and a half stop bits with 5 data bits (a UART gives
                           //    two with more), 0: one stop bit
    bool operator==(const SerialLineFormat&) const = default;
};

// Why `format` cannot be used, or nothing when it can.
std::optional<std::string> lineFormatError(const SerialLineFormat& format);

// Stop bits in halves: 2 (code 0), 3 (code 1 with 5 data bits), 4 (code 1 otherwise).
int stopHalfBits(const SerialLineFormat& format);

// "1", "1.5" or "2".
std::string stopBitsText(const SerialLineFormat& format);

// Time one character occupies the line: (1 start + data + stop bits) / baud,
// rounded up to the next nanosecond (45 baud, 5 data bits, code 1: 7.5/45 s =
// 166'666'667 ns). `format` must be valid.
Nanos characterTimeNs(const SerialLineFormat& format);

}  // namespace quorvel::platform
