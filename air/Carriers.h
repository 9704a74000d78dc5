#pragma once
// The station's carriers: the serial line, its keying lines, the tone worker
// and the PSK31 engine, with the failures of one send counted across them.
// Which of them a code takes is the air's choice (chooseCarrier,
// air/Transmitter.h); nothing here reads the mode.

#include "air/KeyingLines.h"
#include "air/PskCarrier.h"
#include "air/SerialCarrier.h"
#include "air/ToneCarrier.h"

#include <optional>
#include <string>

namespace quorvel {

class CarrierSet {
public:
    // `carrySoundFailure` is what a failed sound worker means for the station;
    // `waitSeconds` the second wait of the PSK31 identification.
    CarrierSet(const CarrierContext& context, const LockedText<10>& portName,
               std::function<void(const SoundFailure&)> carrySoundFailure, std::function<void(int)> waitSeconds)
        : serial(context, portName),
          keying(context, serial),
          tone(context, std::move(carrySoundFailure)),
          psk(context, std::move(waitSeconds))
    {
    }
    CarrierSet(const CarrierSet&) = delete;
    CarrierSet& operator=(const CarrierSet&) = delete;

    // Transmitter-on of the user-interface thread: failures count from here,
    // and a carrier missing now (`gap` says why) counts as failed from the start.
    void markStart(const std::optional<CarrierGap>& gap);
    // Since the last markStart: a carrier was missing, or one failed.
    bool failedSinceStart();
    // Why the carrier was missing at the last markStart (empty when it was there).
    const std::string& missingAtStart() const { return missingAtStart_; }
    // The carrier that failed since transmitter-on, or none.
    Carrier* carrierFailedSinceStart();

    SerialCarrier serial;
    KeyingLines keying;
    ToneCarrier tone;
    PskCarrier psk;

private:
    std::string missingAtStart_;  // user-interface thread only
};

}  // namespace quorvel
