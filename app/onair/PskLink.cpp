// The window's link to the PSK31 engine of the platform layer.

#include "app/QuorvelDlg.h"
#include "platform/psk/PskEngine.h"

namespace quorvel {

static_assert(platform::PskEngine::kCentreMinHz == limits::kPskCentreMinHz &&
                  platform::PskEngine::kCentreMaxHz == limits::kPskCentreMaxHz,
              "the engine takes the centres that the station's limits name");

namespace {

class PskLink final : public PskOps {
public:
    explicit PskLink(platform::Pump& pump) : engine_(pump.clock())
    {
        // The engine's thread only wakes whoever waits for the pending count.
        engine_.setProgressCallback([&pump] { pump.notify(); });
    }
    ~PskLink() override { engine_.setProgressCallback({}); }

    int PskStart(int soundCardID) override { return engine_.PskStart(soundCardID); }
    void PskModeChange() override { engine_.PskModeChange(); }
    void PskTransmitStart() override { engine_.PskTransmitStart(); }
    void PskTransmitStop() override { engine_.PskTransmitStop(); }
    void PskCancel() override { engine_.PskCancel(); }
    bool PskSetCentre(int hz) override { return engine_.PskSetCentre(hz); }
    void PskSetCwIdText(const std::string& text) override { engine_.PskSetCwIdText(text); }
    void PskSendChar(int code, int flag) override { engine_.PskSendChar(code, flag); }
    int PskPendingCount() override { return engine_.PskPendingCount(); }
    void PskPrepareStop() override { engine_.PskPrepareStop(); }
    int centreHz() override { return engine_.centreHz(); }

private:
    platform::PskEngine engine_;
};

}  // namespace

std::unique_ptr<PskOps> makePskLink(platform::Pump& pump)
{
    return std::make_unique<PskLink>(pump);
}

}  // namespace quorvel
