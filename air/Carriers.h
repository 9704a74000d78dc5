#pragma once
// The station's three carriers and the one rule that chooses among them.

#include "air/PskCarrier.h"
#include "air/SerialCarrier.h"
#include "air/ToneCarrier.h"

#include <vector>

namespace quorvel {

enum class CarrierKind { Serial, Tone, Psk };

// Which carrier takes the codes of `mode`: the PSK31 engine in PSK31, the
// tone worker when a sound card is chosen, otherwise the serial line (which
// paces its callers while no port is open).
CarrierKind chooseCarrier(int mode, bool soundCardChosen);

class CarrierSet {
public:
    CarrierSet(const CarrierContext& context, const LockedText<10>& portName,
               std::function<void(const SoundFailure&)> carrySoundFailure, std::function<void(int)> waitSeconds)
        : context_(context),
          serial(context, portName),
          tone(context, std::move(carrySoundFailure)),
          psk(context, std::move(waitSeconds))
    {
    }

    // The carrier of the station's mode and sound card, read now.
    Carrier& chosen();
    // Why nothing will carry the text of a send now, or nothing. Morse goes
    // out on the serial line's keying line whatever carries codes.
    std::optional<CarrierGap> gap();
    // Transmitter-off: each carrier stops what it keys in the station's mode.
    // Returns those that want the two seconds before their finish().
    std::vector<Carrier*> stopAll();
    // Transmitter-on of the user-interface thread: failures count from here,
    // and a carrier missing now (`gap` says so) counts as failed from the start.
    void markStart(const std::optional<CarrierGap>& gap);
    // Since the last markStart: a carrier was missing, or one failed.
    bool failedSinceStart();
    // Why the carrier was missing at the last markStart (empty when it was there).
    const std::string& missingAtStart() const { return missingAtStart_; }
    // The carrier that failed since transmitter-on, or none.
    Carrier* carrierFailedSinceStart();

private:
    CarrierContext context_;
    std::string missingAtStart_;  // user-interface thread only

public:
    SerialCarrier serial;
    ToneCarrier tone;
    PskCarrier psk;
};

}  // namespace quorvel
