/*
 * Holds a paused send on the pump until it is resumed or cancelled. paceOneCharacter waits one
 * serial character time, worked out from the station's line settings, and ends early on the close
 * request.
 */
#include "air/Carrier.h"

#include "platform/serial/SerialLineFormat.h"

#include <algorithm>

namespace quorvel {

void Carrier::holdWhilePaused(platform::Pump& pump, const std::function<bool()>& resumed,
                              const std::function<bool()>& cancelled)
{
    pump.waitUntil([&] { return resumed() || cancelled(); });
}

void paceOneCharacter(const CarrierContext& context)
{
    platform::SerialLineFormat format;
    const float baud = context.st.BAUD;
    // Baud is raised to at least 1 so the character time stays finite; for example, BAUD 0.5
    // becomes 1.
    format.baud = std::max(1, int(baud));
    // Any data-bit setting other than 8 is timed as 5 bits.
    format.dataBits = context.st.DATABITS == 8 ? 8 : 5;
    format.stopBitsCode = context.st.stopBits == 0 ? 0 : 1;
    const platform::Nanos until = context.pump.clock().monotonicNs() + platform::characterTimeNs(format);
    context.pump.waitUntil([&context] { return context.closing(); }, until);
}

}  // namespace quorvel
