#pragma once
// A PSK31 engine that only records what the station asks of it, with the clock
// time of each call. It takes every character at once (nothing pending).
// User-interface thread only, like the station's calls.

#include "StationFixture.h"
#include "app/QuorvelDlg.h"
#include "platform/Clock.h"

#include <string>
#include <vector>

namespace quorvel::testing {

class FakePskEngine final : public psk31::PskOps {
public:
    struct Call {
        std::string what;
        platform::Nanos atNs;
    };

    explicit FakePskEngine(platform::Clock& clock) : clock_(clock) {}

    int startResult = 0;
    int centre = 1500;
    std::vector<Call> calls;

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            out.push_back(c.what);
        return out;
    }

    int PskStart(int soundCardID) override
    {
        record("Start(" + std::to_string(soundCardID) + ")");
        return startResult;
    }
    void PskModeChange() override { record("ModeChange"); }
    void PskTransmitStart() override { record("TransmitStart"); }
    void PskTransmitStop() override { record("TransmitStop"); }
    void PskCancel() override { record("Cancel"); }
    // Refuses what the engine refuses, keeping its centre.
    bool PskSetCentre(int hz) override
    {
        record("SetCentre(" + std::to_string(hz) + ")");
        if (hz < limits::kPskCentreMinHz || hz > limits::kPskCentreMaxHz)
            return false;
        centre = hz;
        return true;
    }
    int centreHz() const override { return centre; }
    void PskSetCwIdText(const std::string& text) override { record("SetCwIdText(" + text + ")"); }
    void PskSendChar(int code, int flag) override
    {
        record("SendChar(" + std::to_string(code) + "," + std::to_string(flag) + ")");
    }
    int PskPendingCount() const override { return 0; }
    void PskPrepareStop() override { record("PrepareStop"); }

private:
    void record(std::string what) { calls.push_back({std::move(what), clock_.monotonicNs()}); }

    platform::Clock& clock_;
};

// A started station whose PSK engine is the recording fake.
class StationWithFakePsk : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        auto engine = std::make_unique<FakePskEngine>(*clock_);
        psk_ = engine.get();
        dlg_->carriers().psk.setEngine(std::move(engine));
        fitCarriers();
        dlg_->OnInitDialog();
    }
    // Gives the station's other carriers their fakes before it starts.
    virtual void fitCarriers() {}
    FakePskEngine* psk_ = nullptr;
};

}  // namespace quorvel::testing
