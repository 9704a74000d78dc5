// The window's link to the PSK31 engine of the platform layer, the carrier
// centre handed to it, and the report of its start.

#include "app/QuorvelDlg.h"
#include "platform/psk/PskEngine.h"

#include <cstdio>
#include <iterator>

namespace quorvel {

static_assert(platform::PskEngine::kCentreMinHz == limits::kPskCentreMinHz &&
                  platform::PskEngine::kCentreMaxHz == limits::kPskCentreMaxHz,
              "the engine takes the centres that the station's limits name");

namespace {

// What the PSK engine's start codes mean; codes not listed are undefined.
const char* soundCardErrorText(int code)
{
    static const char* const kTexts[] = {
        "Tried to read and soundcard is not open",           // 10
        nullptr,                                             // 11
        "Input buffers over-flowed",                         // 12
        "Timed out waiting for input buffers",               // 13
        "Tried to write and soundcard is not open",          // 14
        "Output buffers under-flowed",                       // 15
        "Timed out waiting for output buffers",              // 16
        "Card doesn't support 16bit, 8000Hz, Mono format",   // 17
        "Still something playing on soundcard",              // 18
        "Header not prepared",                               // 19
        "Device is synchronous",                             // 20
        "Bad Device ID, Soundcard Not Present",              // 21
        "Driver failed to enable",                           // 22
        "Device already allocated",                          // 23
        "Device handle is invalid",                          // 24
        "No device driver present",                          // 25
        "Function isn't supported",                          // 26
        "Error value out of range",                          // 27
        "Invalid flag passed",                               // 28
        "Invalid parameter passed",                          // 29
        "Handle being used",                                 // 30
        "Driver does not call DriverCallback",               // 31
        "Registry error",                                    // 32
        "Unknown Error",                                     // 33
        "Can't open wave file for input",                    // 34
        "File is not a RIFF wave type",                      // 35
        "Invalid wave file",                                 // 36
        "No data in file",                                   // 37
        "Not a supported data type",                         // 38
        "Error reading data from file",                      // 39
        "Tried to read and file is not open",                // 40
        "Can't open wave file for output",                   // 41
    };
    constexpr int kFirst = 10;
    constexpr int kLast = kFirst + int(std::size(kTexts)) - 1;
    if (code >= kFirst && code <= kLast && kTexts[code - kFirst])
        return kTexts[code - kFirst];
    return "Really Bad Undefined Error";
}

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

void CQuorvelDlg::SetPskFrequency()
{
    const float hz = st.pskCenterFreq;
    if (!limits::isPskHandOverFreq(hz)) {  // also NaN
        AddLog("SetPskFrequency : Invalid PSK31 frequency, not set");
        return;
    }
    const int centre = int(hz);
    if (!psk().PskSetCentre(centre))
        AddLog("PskSetCentre : " + std::to_string(centre) + " Hz refused, centre stays " +
               std::to_string(psk().centreHz()) + " Hz");
}

void CQuorvelDlg::ReportSoundCardError(int code)
{
    if (code == 0) {
        AddLog("No error in starting sound card process");
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text, "(%3i) %s", code, soundCardErrorText(code));
    asker_.ask(text, "FATAL - Sound Card", platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
}

}  // namespace quorvel
