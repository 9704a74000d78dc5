/*
 * Checks a line format and derives its stop bits and character time from it; characterTimeNs
 * divides by the baud, so it relies on lineFormatError having accepted the format.
 */
#include "platform/serial/SerialLineFormat.h"

namespace quorvel::platform {

std::optional<std::string> lineFormatError(const SerialLineFormat& format)
{
    if (format.baud < kMinLineBaud || format.baud > kMaxLineBaud)
        return "line speed " + std::to_string(format.baud) + " baud is outside " +
               std::to_string(kMinLineBaud) + " to " + std::to_string(kMaxLineBaud);
    if (format.dataBits < kMinDataBits || format.dataBits > kMaxDataBits)
        return std::to_string(format.dataBits) + " data bits is outside " +
               std::to_string(kMinDataBits) + " to " + std::to_string(kMaxDataBits);
    if (format.stopBitsCode != 0 && format.stopBitsCode != 1)
        return "stop-bits code " + std::to_string(format.stopBitsCode) + " is neither 0 nor 1";
    return std::nullopt;
}

int stopHalfBits(const SerialLineFormat& format)
{
    if (format.stopBitsCode == 0)
        return 2;
    return format.dataBits == 5 ? 3 : 4;
}

std::string stopBitsText(const SerialLineFormat& format)
{
    switch (stopHalfBits(format)) {
    case 2: return "1";
    case 3: return "1.5";
    default: return "2";
    }
}

Nanos characterTimeNs(const SerialLineFormat& format)
{
    // Counting in half bits keeps 1.5 stop bits whole: 8 data bits with code 0 give 2 * 9 + 2 = 20
    // half bits.
    const Nanos halfBits = 2 * (1 + format.dataBits) + stopHalfBits(format);
    const Nanos halfBitsPerSecond = 2 * Nanos(format.baud);
    // Ceiling division: at 9600 baud, 20e9 / 19200 is 1'041'666.67, rounded up to 1'041'667 ns.
    return (halfBits * kNanosPerSecond + halfBitsPerSecond - 1) / halfBitsPerSecond;
}

}  // namespace quorvel::platform
