#pragma once
// What takes a code on the air: the serial line, the tone worker or the PSK31
// engine. Each owns its state and its failure path and is told what to do: the
// air chooses one at every code (chooseCarrier, air/Transmitter.h), since the
// mode can change while the transmitter stays keyed, and no carrier reads the
// mode or the sound card itself. Any thread, as each says.

#include "station/ShutdownSignal.h"
#include "station/StationState.h"
#include "platform/Pump.h"

#include <functional>
#include <optional>
#include <string>

namespace quorvel {

// What every carrier reads and uses of the station.
struct CarrierContext {
    StationState& st;
    platform::Pump& pump;
    const ShutdownSignal& shutdown;
    std::function<void(const std::string&)> log;

    bool closing() const { return shutdown.requested(); }
};

// Why nothing will carry the text of a send. `failsTheSend` when a carrier
// that the settings name is missing (a port that is not there, CW without a
// keying line): such a send fails from its first character. Without any port
// or sound card (port NULL) the sends are paced and complete as usual.
struct CarrierGap {
    std::string reason;
    bool failsTheSend;
};

class Carrier {
public:
    virtual ~Carrier() = default;

    // One code to the air; returns once the carrier has taken it (a carrier
    // that takes nothing still paces its caller by a character's time).
    virtual void send(int code) = 0;
    // Why this carrier will carry nothing of a send now, or nothing.
    virtual std::optional<CarrierGap> gap() const { return std::nullopt; }
    // Failed since the last markStart() (the transmitter-on of the
    // user-interface thread). markStart: user-interface thread only.
    virtual void markStart() {}
    virtual bool failedSinceStart() const { return false; }
    // What failed, for the line that ends the file ("Port "COM1"", "Sound output").
    virtual std::string failedWhat() const { return {}; }

    // One step of a paused send: waits until `resumed` or `cancelled` (the
    // PSK31 engine idles instead, one idle code a step, until it has room).
    virtual void holdWhilePaused(platform::Pump& pump, const std::function<bool()>& resumed,
                                 const std::function<bool()>& cancelled);
    // Sends the station identification `text` in the carrier's own way; false
    // when it has none (the Morse keyer then sends it).
    virtual bool identify(const std::string&) { return false; }
};

// Waits one character time of the line on the clock, or until the close request.
void paceOneCharacter(const CarrierContext& context);

}  // namespace quorvel
