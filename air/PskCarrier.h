#pragma once
// The PSK31 engine as a carrier: its transmission started at transmitter-on
// on the carrier centre of the mark tone (or, without a sound card, the idle
// that the Diddle option asks for), stopped twice at transmitter-off, one
// code at a time with at most two pending, its cancel, its identification.

#include "air/Carrier.h"

#include <memory>
#include <string>

namespace quorvel {

// What the station asks of its PSK31 engine.
class PskOps {
public:
    virtual ~PskOps() = default;
    virtual int PskStart(int soundCardID) = 0;
    virtual void PskModeChange() = 0;
    virtual void PskTransmitStart() = 0;
    virtual void PskTransmitStop() = 0;
    virtual void PskCancel() = 0;
    // Carrier centre in whole hertz; false when the engine refuses it (outside
    // limits::kPskCentreMinHz to kPskCentreMaxHz) and keeps the centre it has.
    virtual bool PskSetCentre(int hz) = 0;
    virtual void PskSetCwIdText(const std::string& text) = 0;
    virtual void PskSendChar(int code, int flag) = 0;
    virtual int PskPendingCount() = 0;
    virtual void PskPrepareStop() = 0;
    // The carrier centre in effect, whole hertz.
    virtual int centreHz() = 0;
};

// The platform's PSK31 engine behind PskOps; its progress wakes the pump.
std::unique_ptr<PskOps> makePskLink(platform::Pump& pump);

class PskCarrier final : public Carrier {
public:
    // `waitSeconds` is the station's second wait (the identification's).
    PskCarrier(const CarrierContext& context, std::function<void(int)> waitSeconds);

    PskOps& engine() { return *engine_; }
    void setEngine(std::unique_ptr<PskOps> engine) { engine_ = std::move(engine); }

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
    std::unique_ptr<PskOps> engine_;
};

}  // namespace quorvel
