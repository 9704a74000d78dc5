#pragma once
// What the station asks of its PSK31 engine: the engine's operations as the
// station reaches them, and the carrier centre in effect. PskEngine is the
// engine itself; tests give one that records. Any thread.

#include <string>

namespace quorvel::psk31 {

class PskOps {
public:
    virtual ~PskOps() = default;
    virtual int PskStart(int soundCardID) = 0;
    virtual void PskModeChange() = 0;
    virtual void PskTransmitStart() = 0;
    virtual void PskTransmitStop() = 0;
    virtual void PskCancel() = 0;
    // Carrier centre in whole hertz; false when the engine refuses it (outside
    // the station's PSK31 centre limits) and keeps the centre it has.
    virtual bool PskSetCentre(int hz) = 0;
    virtual void PskSetCwIdText(const std::string& text) = 0;
    virtual void PskSendChar(int code, int flag) = 0;
    virtual int PskPendingCount() const = 0;
    virtual void PskPrepareStop() = 0;
    // The carrier centre in effect, whole hertz.
    virtual int centreHz() const = 0;
};

}  // namespace quorvel::psk31
