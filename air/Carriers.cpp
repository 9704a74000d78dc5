/*
 * Records at transmitter-on which carriers had failed or were missing, and later answers whether
 * the send has failed since then.
 */
#include "air/Carriers.h"

namespace quorvel {

void CarrierSet::markStart(const std::optional<CarrierGap>& gap)
{
    // Only a gap that fails the send is remembered; the no-port gap leaves this empty.
    missingAtStart_ = gap && gap->failsTheSend ? gap->reason : std::string();
    serial.markStart();
    tone.markStart();
    psk.markStart();
}

bool CarrierSet::failedSinceStart()
{
    return !missingAtStart_.empty() || carrierFailedSinceStart() != nullptr;
}

Carrier* CarrierSet::carrierFailedSinceStart()
{
    // Tone is checked before serial; the PSK31 carrier is never reported here.
    if (tone.failedSinceStart())
        return &tone;
    if (serial.failedSinceStart())
        return &serial;
    return nullptr;
}

}  // namespace quorvel
