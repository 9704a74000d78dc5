// The link between the transmitter and the sound worker: its start at
// transmitter-on with the tone set-up of that moment, its queue, its stop, its
// restart when a send needs another character shape, and its failures.

#include "app/QuorvelDlg.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr bool isToneMode(int mode)
{
    return mode == MODE_ASCII || isFiveBitMode(mode);
}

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

void CQuorvelDlg::setSoundWorker(std::unique_ptr<SoundWorker> worker)
{
    soundWorker_ = std::move(worker);
    soundWorker_->setChangeHook([this] { pump_.notify(); });
    soundWorker_->setFailureHook([this](const SoundFailure& failure) { reportSoundFailure(failure); });
}

void CQuorvelDlg::setToneParameters()
{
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

void CQuorvelDlg::startSoundWorker()
{
    SoundWorker& worker = *soundWorker_;
    if (worker.running())
        return;
    // A worker that was asked to stop or to finish is awaited first.
    waitForSoundWorkerEnd();
    ToneSetup setup;
    setup.sampleRate = m_sampleRate;
    setup.toneCenterHz = m_toneCenter;
    setup.halfShiftHz = st.halfShift;
    setup.filterNoise = m_filterNoise;
    setup.baud = st.BAUD;
    setup.dataBits = st.DATABITS;
    setup.soundCardID = st.soundCardID;
    worker.start(setup);
}

void CQuorvelDlg::waitForSoundWorkerEnd()
{
    SoundWorker& worker = *soundWorker_;
    if (!worker.ended())
        pump_.waitUntil([&worker] { return worker.ended(); });
}

void CQuorvelDlg::stopSoundWorker()
{
    soundWorker_->requestStop();
}

void CQuorvelDlg::stopSoundWorkerAndWait()
{
    soundWorker_->requestStop();
    waitForSoundWorkerEnd();
}

void CQuorvelDlg::dropSoundQueue()
{
    soundWorker_->dropQueue();
    pump_.notify();
}

void CQuorvelDlg::keepSoundWorkerInStep()
{
    if (st.transmitOn != 1 || !isToneMode(st.MODE) || !isSoundCardChosen(st.soundCardID) ||
        shutdown_.requested())
        return;
    SoundWorker& worker = *soundWorker_;
    if (worker.running()) {
        const ToneSetup running = worker.setup();
        if (running.baud == st.BAUD.load() && running.dataBits == st.DATABITS.load())
            return;
        // The speed or the character changed between two sends: what the
        // worker still holds plays out in the old shape, then a new worker
        // keys this send.
        worker.requestFinish();
        waitForSoundWorkerEnd();
    } else if (soundFailed_) {
        return;
    }
    setToneParameters();
    startSoundWorker();
}

bool CQuorvelDlg::soundWorkerAccepts(int code)
{
    SoundWorker& worker = *soundWorker_;
    if (!worker.running()) {
        // A worker comes with the first code of a sound mode while the
        // transmitter is on (after PSK31 or Morse, for instance).
        if (st.transmitOn != 1 || !isToneMode(st.MODE) || soundFailed_ || shutdown_.requested())
            return false;
        setToneParameters();
        startSoundWorker();
        if (!worker.running())
            return false;
    }
    // One code waits at a time: the next goes in once the worker has taken it.
    pump_.waitUntil([&] { return worker.queuedCount() == 0 || !worker.running() || shutdown_.requested(); });
    if (!worker.running() || shutdown_.requested())
        return false;
    worker.queueCode(code);
    return true;
}

void CQuorvelDlg::reportSoundFailure(const SoundFailure& failure)
{
    // On the worker's thread: everything else happens on the user-interface
    // thread.
    {
        std::lock_guard lock(soundFailureMutex_);
        soundFailureText_ = failureText(failure);
    }
    soundFailed_ = true;
    ++soundFailures_;
    pump_.notify();
    pump_.post([this, failure] {
        if (soundOutputAwaits_ > 0)
            deferredSoundFailure_ = failure;  // the transmitter-on carries it out
        else
            carryOutSoundFailure(failure);
    });
}

void CQuorvelDlg::carryOutSoundFailure(const SoundFailure& failure)
{
    AddLog("CProcThread : " + failureText(failure));
    CmRX();
    asker_.ask(failure.text, "Quorvel", platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
}

void CQuorvelDlg::awaitSoundOutput()
{
    SoundWorker& worker = *soundWorker_;
    const bool uiThread = pump_.isUiThread();
    if (uiThread)
        ++soundOutputAwaits_;
    pump_.waitUntil([&] { return worker.outputOpened() || worker.ended() || soundFailed_ || closing(); },
                    clock().monotonicNs() + kSoundOutputOpenNs);
    if (soundFailed_) {
        std::string why;
        {
            std::lock_guard lock(soundFailureMutex_);
            why = soundFailureText_;
        }
        AddLog("CmTX : Nothing carries the text: sound output " + why);
    }
    if (!uiThread)
        return;
    --soundOutputAwaits_;
    if (deferredSoundFailure_) {
        const SoundFailure failure = *deferredSoundFailure_;
        deferredSoundFailure_.reset();
        carryOutSoundFailure(failure);
    }
}

}  // namespace quorvel
