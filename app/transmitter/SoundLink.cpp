// The link between the transmitter and the sound worker: its start at
// transmitter-on with the tone set-up of that moment, its queue, its stop.

#include "app/QuorvelDlg.h"

namespace quorvel {

void CQuorvelDlg::setSoundWorker(std::unique_ptr<SoundWorker> worker)
{
    soundWorker_ = std::move(worker);
    soundWorker_->setChangeHook([this] { pump_.notify(); });
}

void CQuorvelDlg::startSoundWorker()
{
    ToneSetup setup;
    setup.sampleRate = m_sampleRate;
    setup.toneCenterHz = m_toneCenter;
    setup.halfShiftHz = st.halfShift;
    setup.filterNoise = m_filterNoise;
    setup.baud = st.BAUD;
    setup.dataBits = st.DATABITS;
    setup.soundCardID = st.soundCardID;
    soundWorker_->start(setup);
}

void CQuorvelDlg::stopSoundWorker()
{
    soundWorker_->requestStop();
}

void CQuorvelDlg::dropSoundQueue()
{
    soundWorker_->dropQueue();
    pump_.notify();
}

bool CQuorvelDlg::soundWorkerAccepts(int code)
{
    SoundWorker& worker = *soundWorker_;
    if (!worker.running())
        return false;
    // One code waits at a time: the next goes in once the worker has taken it.
    pump_.waitUntil([&] { return worker.queuedCount() == 0 || !worker.running() || shutdown_.requested(); });
    if (!worker.running() || shutdown_.requested())
        return false;
    worker.queueCode(code);
    return true;
}

}  // namespace quorvel
