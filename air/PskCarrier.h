#pragma once
// The PSK31 engine as a carrier: its transmission started at transmitter-on
// on the carrier centre of the mark tone (or, without a sound card, the idle
// that the Diddle option asks for), stopped twice at transmitter-off, one
// code at a time with at most two pending, its cancel, its identification.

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

    void start() override;
    void settle() override;
    bool stop() override;
    void finish() override;
    void send(int code) override;
    void holdWhilePaused(platform::Pump& pump, const std::function<bool()>& resumed,
                         const std::function<bool()>& cancelled) override;
    bool identify(const std::string& text) override;

    // Hands pskCenterFreq, cut to whole hertz, to the engine; a centre that
    // the engine refuses is logged.
    void setCentre();
    // CANCEL: the text is dropped, the transmitter stays keyed.
    void cancel();
    // Waits until the engine holds at most `count` characters (or the close request).
    void waitPending(int count);

private:
    CarrierContext context_;
    std::function<void(int)> waitSeconds_;
    std::unique_ptr<psk31::PskOps> engine_;
};

}  // namespace quorvel
