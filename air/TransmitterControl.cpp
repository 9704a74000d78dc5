// Transmitter-on with the carrier check of each send, transmitter-off by the
// mode it finds, the flow of the send under way (pause, resume, cancel) and
// the scheduler's disable; and the steps of a send that reach one carrier.

#include "air/Transmitter.h"

#include <mutex>

namespace quorvel {

void Transmitter::keyOn()
{
    if (closing())
        return;
    // The carrier check: a configured port that is not open is tried again,
    // then one line says why nothing will carry the text; from the
    // user-interface thread's transmitter-on its send counts failures.
    window_.reopenConfiguredPort();
    const auto missing = gap(choose());
    if (pump_.isUiThread())
        carriers_.markStart(missing);
    if (missing)
        log("CmTX : Nothing carries the text: " + missing->reason);

    std::unique_lock lock(control_);
    if (st_.transmitOn == 1 || closing())
        return;
    window_.enableSoundCardMenu(false);
    st_.transmitOn = 1;
    window_.showTransmitter(true);
    log("CmTX : Transmitter ON");
    carriers_.keying.keyOn();
    sendStateChanged();

    // The mode as it stands once the lock is ours: in CW the keying line is all.
    const CarrierChoice choice = choose();
    if (choice.morse)
        return;
    switch (choice.codes) {
    case CarrierKind::Tone:
        carriers_.tone.start();
        lock.unlock();
        carriers_.tone.settle();
        return;
    case CarrierKind::Psk:
        if (choice.soundCard) {
            carriers_.psk.start();
            return;
        }
        lock.unlock();
        carriers_.psk.diddle();
        return;
    case CarrierKind::Serial:
        return;
    }
}

void Transmitter::keyOff()
{
    std::lock_guard lock(control_);
    if (st_.transmitOn == 0)
        return;
    // Every transmitter-off ends the hourly identification's count.
    st_.transmitOn = 0;
    st_.cwTimerCheck = 0;
    st_.CWTimer = -1;
    window_.showAutoCwIdTimerOff();
    window_.showTransmitter(false);
    st_.notSending = 1;
    carriers_.keying.keyOff();
    log("CmRX : Transmitter OFF");
    pump_.notify();

    // What goes on stops by the mode: the PSK31 engine in PSK31, the tone
    // worker in ASCII and the five-bit modes (its queue at once, the worker
    // after two seconds, unless the transmitter is keyed again meanwhile),
    // nothing in CW.
    const CarrierChoice choice = choose();
    const bool psk = choice.codes == CarrierKind::Psk;
    if (psk || choice.tones) {
        if (psk)
            carriers_.psk.stop();
        else
            carriers_.tone.dropQueue();
        WaitSeconds(2);
        if (st_.transmitOn == 1)
            return;
        if (psk)
            carriers_.psk.stop();
        else
            carriers_.tone.finish();
    }
    window_.enableSoundCardMenu(true);
}

void Transmitter::pause()
{
    if (st_.localLock != 1)
        return;
    window_.showFlow("PAUSE");
    st_.transferSend = 0;
    log("CmPause : Session PAUSED");
}

void Transmitter::resume()
{
    if (st_.localLock != 1)
        return;
    window_.showFlow("RESUME");
    st_.transferSend = 1;
    pump_.notify();
    log("CmResume : Session RESUMED");
}

void Transmitter::cancel()
{
    if (st_.localLock != 1)
        return;
    // In PSK31 the text is dropped but the transmitter stays keyed.
    const CarrierChoice choice = choose();
    if (choice.codes == CarrierKind::Psk)
        carriers_.psk.cancel(/*restart=*/choice.soundCard);
    else
        keyOff();
    disableScheduler();
    window_.showFlow("CANCEL");
    st_.transferCancel = 1;
    ++cancelEpoch_;
    st_.sendNow = 0;
    pump_.notify();
    log("CmCancel : Session CANCELED");
}

void Transmitter::disableScheduler()
{
    window_.showSchedulerDisabled();
    st_.scheduleEnable = 0;
    st_.sendNow = 0;
    log("CmDisable : Scheduler DISABLED");
    sendStateChanged();
}

void Transmitter::keepCarrierInStep()
{
    const CarrierChoice choice = choose();
    if (choice.codes == CarrierKind::Tone && choice.tones)
        carriers_.tone.keepInStep();
}

void Transmitter::raiseKeyingLineIfOn()
{
    carriers_.keying.raiseIfOn();
}

bool Transmitter::identify(const std::string& text)
{
    return carrier(choose().codes).identify(text);
}

void Transmitter::setBreak(bool on)
{
    carriers_.keying.setBreak(on);
}

void Transmitter::holdWhilePaused(const std::function<bool()>& resumed, const std::function<bool()>& cancelled)
{
    carrier(choose().codes).holdWhilePaused(pump_, resumed, cancelled);
}

}  // namespace quorvel
