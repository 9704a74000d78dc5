#pragma once
// The PSK31 engine as a carrier: its transmission started at transmitter-on
// on the carrier centre of the mark tone (or, without a sound card, the idle
// that the Diddle option asks for), stopped twice at transmitter-off, one
// code at a time with at most two pending, its cancel, its identification.
// The air says when each applies; the carrier reads no mode.

#include "air/Carrier.h"
#include "modems/psk31/PskOps.h"

#include <memory>
#include <string>

namespace quorvel {

class PskCarrier final : public Carrier {
public:
    // `waitSeconds` is the station's second wait (the identification's).
    PskCarrier(const CarrierContext& context, std::function<void(int)> waitSeconds);

    // The engine (the platform's, its progress waking the pump, unless a test
    // gives another before the station starts).
    psk31::PskOps& engine() { return *engine_; }
    void setEngine(std::unique_ptr<psk31::PskOps> engine) { engine_ = std::move(engine); }

    // Transmitter-on in PSK31 with a sound card (under the transmitter's
    // lock): the centre of the mark tone, then the transmission.
    void start();
    // Transmitter-on in PSK31 without a sound card: the Diddle option's idle,
    // until a send takes localLock or the transmitter goes off (from any
    // thread). The only place that option puts anything on the air.
    void diddle();
    // Transmitter-off in PSK31: what is queued of idle dropped, then the stop;
    // again after the two seconds of transmitter-off.
    void stop();
    void send(int code) override;
    void holdWhilePaused(platform::Pump& pump, const std::function<bool()>& resumed,
                         const std::function<bool()>& cancelled) override;
    bool identify(const std::string& text) override;

    // Hands pskCenterFreq, cut to whole hertz, to the engine; a centre that
    // the engine refuses is logged.
    void setCentre();
    // CANCEL: the text is dropped, the transmitter stays keyed; with
    // `restart` (a sound card) a keyed transmitter's transmission goes on, so
    // that the next send is heard.
    void cancel(bool restart);
    // Waits until the engine holds at most `count` characters (or the close request).
    void waitPending(int count);

private:
    CarrierContext context_;
    std::function<void(int)> waitSeconds_;
    std::unique_ptr<psk31::PskOps> engine_;
};

}  // namespace quorvel
