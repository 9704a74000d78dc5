// Transmitter on and off with the carrier check at each transmitter-on, the
// scheduler switch, pause, resume and cancel.

#include "app/QuorvelDlg.h"
#include "platform/serial/SerialPortNames.h"
#include "transmitter/BaudotCodeTable.h"

#include <mutex>

namespace quorvel {

using namespace ids;

void CQuorvelDlg::checkCarrier()
{
    const bool uiThread = pump_.isUiThread();
    if (uiThread) {
        reopenConfiguredPort();
        portFailuresAtTransmitterOn_ = portFailures_.load();
        soundFailuresAtTransmitterOn_ = soundFailures_.load();
    } else {
        callOnUiThread([this] {
            reopenConfiguredPort();
            return true;
        });
    }
    const auto gap = nothingCarriesReason();
    if (uiThread)
        missingCarrierAtTransmitterOn_ = gap && gap->failsTheSend ? gap->reason : std::string();
    if (gap)
        AddLog("CmTX : Nothing carries the text: " + gap->reason);
}

std::optional<CQuorvelDlg::CarrierGap> CQuorvelDlg::nothingCarriesReason() const
{
    const int mode = st.MODE;
    if (mode == MODE_PSK31)
        return std::nullopt;  // the engine carries it
    if (mode != MODE_CW && isSoundCardChosen(st.soundCardID))
        return std::nullopt;  // the sound worker keys it
    const bool keyingLine = keysRts(st.TxLine) || keysDtr(st.TxLine);
    if (portOpen()) {
        if (mode == MODE_CW && !keyingLine)
            return CarrierGap{"CW without a keying line", true};
        return std::nullopt;
    }
    const std::string name = m_CommPort.get();
    if (platform::serialPortNumber(name))
        return CarrierGap{"port \"" + name + "\" is missing", true};
    if (mode == MODE_CW)
        return CarrierGap{"CW without a keying line", true};
    // The station on the air without any line or sound card (port NULL): its
    // sends are paced and complete as usual.
    return CarrierGap{"no port and no sound card", false};
}

void CQuorvelDlg::CmTX()
{
    if (closing())
        return;
    checkCarrier();
    std::unique_lock serial(txControl_);
    if (st.transmitOn == 1 || closing())
        return;
    EnableMenuRange(ID_SOUNDCARD_NOSOUND, ID_SOUNDCARD_CARD4, false);
    st.transmitOn = 1;
    m_transmitStatus.SetWindowText("  ON  ");
    AddLog("CmTX : Transmitter ON");

    // The line raised here is the one transmitter-off drops, even when the
    // keying-line setting changes in between.
    keyedLine_ = st.TxLine.load();
    keyTransmitter(keyedLine_, true);
    sendStateChanged();

    const int mode = st.MODE;
    const bool soundCard = isSoundCardChosen(st.soundCardID);
    if (mode == MODE_PSK31 && soundCard) {
        st.pskCenterFreq = float(st.markTone.load());
        SetPskFrequency();
        psk().PskTransmitStart();
        return;
    }
    if (mode == MODE_PSK31) {
        // The only place the Diddle option puts anything on the air. The loop
        // runs until a transmitter-off, which may come from another thread.
        serial.unlock();
        while (st.diddleEnable && st.localLock == 0 && st.transmitOn == 1 && !closing()) {
            SendChar(transmitter::LTRS);
            DrainMessageQueue();
        }
        return;
    }
    if (mode == MODE_CW || !soundCard)
        return;

    soundFailed_ = false;
    setToneParameters();
    startSoundWorker();
    serial.unlock();
    awaitSoundOutput();
}

void CQuorvelDlg::CmRX()
{
    std::lock_guard serial(txControl_);
    if (st.transmitOn == 0)
        return;
    view.menu.setChecked(ID_CONTROL_AUTOCWIDTIMER, false);
    st.transmitOn = 0;
    st.cwTimerCheck = 0;
    RestartCwTimer();
    m_transmitStatus.SetWindowText("  OFF  ");
    st.notSending = 1;
    keyTransmitter(keyedLine_, false);
    AddLog("CmRX : Transmitter OFF");
    pump_.notify();

    const int mode = st.MODE;
    if (mode == MODE_PSK31) {
        psk().PskPrepareStop();
        psk().PskTransmitStop();
        WaitSeconds(2);
        if (st.transmitOn == 1)
            return;
        psk().PskPrepareStop();
        psk().PskTransmitStop();
    } else if (mode != MODE_CW) {
        dropSoundQueue();
        WaitSeconds(2);
        if (st.transmitOn == 1)
            return;
        stopSoundWorker();
    }
    EnableMenuRange(ID_SOUNDCARD_NOSOUND, ID_SOUNDCARD_CARD4, true);
}

void CQuorvelDlg::CmEnable()
{
    m_scheduleStatus.SetWindowText("ENABLE");
    m_flowStatus.SetWindowText("");
    st.scheduleEnable = 1;
    st.transferCancel = 0;
    AddLog("CmEnable : Scheduler ENABLED");
}

void CQuorvelDlg::CmDisable()
{
    m_scheduleStatus.SetWindowText("DISABLED");
    m_countDown.SetWindowText("");
    st.scheduleEnable = 0;
    st.sendNow = 0;
    AddLog("CmDisable : Scheduler DISABLED");
    sendStateChanged();
}

void CQuorvelDlg::CmPause()
{
    if (st.localLock != 1)
        return;
    m_flowStatus.SetWindowText("PAUSE");
    st.transferSend = 0;
    AddLog("CmPause : Session PAUSED");
}

void CQuorvelDlg::CmResume()
{
    if (st.localLock != 1)
        return;
    m_flowStatus.SetWindowText("RESUME");
    st.transferSend = 1;
    pump_.notify();
    AddLog("CmResume : Session RESUMED");
}

void CQuorvelDlg::CmCancel()
{
    if (st.localLock != 1)
        return;
    if (st.MODE == MODE_PSK31) {
        // The text is dropped but the transmitter stays keyed: the carrier goes
        // on, so that the next send is heard.
        psk().PskCancel();
        if (st.transmitOn == 1 && isSoundCardChosen(st.soundCardID))
            psk().PskTransmitStart();
    } else
        CmRX();
    CmDisable();
    m_flowStatus.SetWindowText("CANCEL");
    st.transferCancel = 1;
    ++cancelEpoch_;
    st.sendNow = 0;
    pump_.notify();
    AddLog("CmCancel : Session CANCELED");
}

}  // namespace quorvel
