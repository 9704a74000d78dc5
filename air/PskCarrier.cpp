#include "air/PskCarrier.h"

#include "station/Vocabulary.h"
#include "codecs/BaudotCodeTable.h"
#include "modems/psk31/PskEngine.h"

namespace quorvel {

static_assert(psk31::PskEngine::kCentreMinHz == limits::kPskCentreMinHz &&
                  psk31::PskEngine::kCentreMaxHz == limits::kPskCentreMaxHz,
              "the engine takes the centres that the station's limits name");

namespace {

// About one PSK31 character: ten Varicode bits at 31.25 baud.
constexpr platform::Nanos kPskCharacterNs = 10 * 32 * platform::kNanosPerMs;
// Seconds the engine is given to send the identification text.
constexpr int kPskCwIdSeconds = 15;

// The engine itself; its progress wakes whoever waits for the pending count.
std::unique_ptr<psk31::PskOps> makeEngine(platform::Pump& pump)
{
    auto engine = std::make_unique<psk31::PskEngine>(pump.clock());
    engine->setProgressCallback([&pump] { pump.notify(); });
    return engine;
}

}  // namespace

PskCarrier::PskCarrier(const CarrierContext& context, std::function<void(int)> waitSeconds)
    : context_(context), waitSeconds_(std::move(waitSeconds)), engine_(makeEngine(context.pump))
{
}

void PskCarrier::start()
{
    StationState& st = context_.st;
    st.pskCenterFreq = float(st.markTone.load());
    setCentre();
    engine_->PskTransmitStart();
}

void PskCarrier::diddle()
{
    const StationState& st = context_.st;
    // The loop runs until a transmitter-off, which may come from another thread.
    while (st.diddleEnable && st.localLock == 0 && st.transmitOn == 1 && !context_.closing()) {
        send(codecs::LTRS);
        context_.pump.drain();
    }
}

void PskCarrier::stop()
{
    engine_->PskPrepareStop();
    engine_->PskTransmitStop();
}

void PskCarrier::send(int code)
{
    engine_->PskSendChar(code, 0);
    if (engine_->PskPendingCount() == 0) {
        // The engine is not transmitting and dropped the code (PSK31 chosen
        // without a sound card): it still takes a character's time.
        const platform::Nanos until = context_.pump.clock().monotonicNs() + kPskCharacterNs;
        context_.pump.waitUntil([this] { return context_.closing(); }, until);
        return;
    }
    waitPending(2);
}

void PskCarrier::waitPending(int count)
{
    context_.pump.waitUntil([this, count] { return engine_->PskPendingCount() <= count || context_.closing(); });
}

void PskCarrier::holdWhilePaused(platform::Pump& pump, const std::function<bool()>&,
                                 const std::function<bool()>& cancelled)
{
    // The engine idles while the send is paused.
    engine_->PskSendChar(0, 0);
    pump.waitUntil([&] { return engine_->PskPendingCount() <= 2 || cancelled(); });
}

bool PskCarrier::identify(const std::string& text)
{
    // The close request ends the identification where it stands.
    if (context_.closing())
        return true;
    engine_->PskSetCwIdText(text);
    engine_->PskSendChar(2, 1);
    engine_->PskTransmitStop();
    waitSeconds_(kPskCwIdSeconds);
    if (!context_.closing())
        engine_->PskTransmitStart();
    return true;
}

void PskCarrier::setCentre()
{
    const float hz = context_.st.pskCenterFreq;
    if (!limits::isPskHandOverFreq(hz)) {  // also NaN
        context_.log("SetPskFrequency : Invalid PSK31 frequency, not set");
        return;
    }
    const int centre = int(hz);
    if (!engine_->PskSetCentre(centre))
        context_.log("PskSetCentre : " + std::to_string(centre) + " Hz refused, centre stays " +
                     std::to_string(engine_->centreHz()) + " Hz");
}

void PskCarrier::cancel(bool restart)
{
    engine_->PskCancel();
    if (restart && context_.st.transmitOn == 1)
        engine_->PskTransmitStart();
}

}  // namespace quorvel
