#include "air/ToneCarrier.h"

#include "station/Vocabulary.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// How long a transmitter-on waits for a new worker's sound output to open.
constexpr platform::Nanos kSoundOutputOpenNs = 2 * platform::kNanosPerSecond;

// A failure as the log gives it: the box's text on one line, then what the
// sound output reported.
std::string failureText(const SoundFailure& failure)
{
    std::string text = failure.text;
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    if (!failure.detail.empty())
        text += " (" + failure.detail + ")";
    return text;
}

}  // namespace

ToneCarrier::ToneCarrier(const CarrierContext& context, std::function<void(const SoundFailure&)> carryOut)
    : context_(context), carryOut_(std::move(carryOut))
{
    setWorker(std::make_unique<NoSoundWorker>());
}

ToneCarrier::~ToneCarrier()
{
    worker_->setFailureHook({});
    worker_->setChangeHook({});
}

void ToneCarrier::setWorker(std::unique_ptr<SoundWorker> worker)
{
    worker_ = std::move(worker);
    worker_->setChangeHook([this] { context_.pump.notify(); });
    worker_->setFailureHook([this](const SoundFailure& failure) { report(failure); });
}

void ToneCarrier::setToneParameters()
{
    StationState& st = context_.st;
    const double mark = st.markTone, space = st.spaceTone;
    st.halfShift = std::fabs(mark - space) / 2.0;
    m_toneCenter = unsigned((mark + space) / 2.0);
    // The break moves both tones up by the whole shift: the lower tone sounds
    // at the upper frequency.
    if (st.sendBreakSignal)
        m_toneCenter = unsigned(double(m_toneCenter) + 2.0 * st.halfShift);
    m_sampleRate = 8000;
    m_filterNoise = 1;
}

void ToneCarrier::startWorker()
{
    if (worker_->running())
        return;
    // A worker that was asked to stop or to finish is awaited first.
    waitForEnd();
    ToneSetup setup;
    setup.sampleRate = m_sampleRate;
    setup.toneCenterHz = m_toneCenter;
    setup.halfShiftHz = context_.st.halfShift;
    setup.filterNoise = m_filterNoise;
    setup.baud = context_.st.BAUD;
    setup.dataBits = context_.st.DATABITS;
    setup.soundCardID = context_.st.soundCardID;
    worker_->start(setup);
}

void ToneCarrier::waitForEnd()
{
    SoundWorker& worker = *worker_;
    if (!worker.ended())
        context_.pump.waitUntil([&worker] { return worker.ended(); });
}

void ToneCarrier::stopAndWait()
{
    worker_->requestStop();
    waitForEnd();
}

void ToneCarrier::start()
{
    failed_ = false;
    setToneParameters();
    startWorker();
}

void ToneCarrier::settle()
{
    SoundWorker& worker = *worker_;
    platform::Pump& pump = context_.pump;
    const bool uiThread = pump.isUiThread();
    if (uiThread)
        ++outputAwaits_;
    pump.waitUntil([&] { return worker.outputOpened() || worker.ended() || failed_ || context_.closing(); },
                   pump.clock().monotonicNs() + kSoundOutputOpenNs);
    if (failed_) {
        std::string why;
        {
            std::lock_guard lock(failureMutex_);
            why = failureText_;
        }
        context_.log("CmTX : Nothing carries the text: sound output " + why);
    }
    if (!uiThread)
        return;
    --outputAwaits_;
    if (deferred_) {
        const SoundFailure failure = *deferred_;
        deferred_.reset();
        carryOut(failure);
    }
}

void ToneCarrier::dropQueue()
{
    worker_->dropQueue();
    context_.pump.notify();
}

void ToneCarrier::send(int code)
{
    // Without a worker running the code has nowhere to go.
    if (accepts(code))
        return;
    if (!dropLogged_.exchange(true))
        context_.log("SendChar : No sound worker is running, characters are dropped");
    paceOneCharacter(context_);
}

void ToneCarrier::keepInStep()
{
    StationState& st = context_.st;
    if (st.transmitOn != 1 || context_.closing())
        return;
    SoundWorker& worker = *worker_;
    if (worker.running()) {
        const ToneSetup running = worker.setup();
        if (running.baud == st.BAUD.load() && running.dataBits == st.DATABITS.load())
            return;
        // The speed or the character changed between two sends: what the
        // worker still holds plays out in the old shape, then a new worker
        // keys this send.
        worker.requestFinish();
        waitForEnd();
    } else if (failed_) {
        return;
    }
    setToneParameters();
    startWorker();
}

void ToneCarrier::startIfKeyed()
{
    if (worker_->running() || context_.st.transmitOn != 1 || failed_ || context_.closing())
        return;
    setToneParameters();
    startWorker();
}

bool ToneCarrier::accepts(int code)
{
    SoundWorker& worker = *worker_;
    if (!worker.running())
        return false;
    // One code waits at a time: the next goes in once the worker has taken it.
    context_.pump.waitUntil(
        [&] { return worker.queuedCount() == 0 || !worker.running() || context_.closing(); });
    if (!worker.running() || context_.closing())
        return false;
    worker.queueCode(code);
    return true;
}

void ToneCarrier::report(const SoundFailure& failure)
{
    // On the worker's thread: everything else happens on the user-interface
    // thread.
    {
        std::lock_guard lock(failureMutex_);
        failureText_ = failureText(failure);
    }
    failed_ = true;
    ++failures_;
    context_.pump.notify();
    context_.pump.post([this, failure] {
        if (outputAwaits_ > 0)
            deferred_ = failure;  // the transmitter-on carries it out
        else
            carryOut(failure);
    });
}

void ToneCarrier::carryOut(const SoundFailure& failure)
{
    context_.log("CProcThread : " + failureText(failure));
    carryOut_(failure);
}

}  // namespace quorvel
