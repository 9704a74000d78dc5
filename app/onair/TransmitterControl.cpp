// Transmitter on and off with the carrier check at each transmitter-on, the
// scheduler switch, pause, resume and cancel.

#include "app/QuorvelDlg.h"

#include <mutex>

namespace quorvel {

using namespace ids;

void CQuorvelDlg::CmTX()
{
    if (closing())
        return;
    // The carrier check: a configured port that is not open is tried again,
    // then one line says why nothing will carry the text; from the
    // user-interface thread's transmitter-on its send counts failures.
    const bool uiThread = pump_.isUiThread();
    if (uiThread)
        reopenConfiguredPort();
    else
        callOnUiThread([this] {
            reopenConfiguredPort();
            return true;
        });
    const auto gap = carriers_.gap();
    if (uiThread)
        carriers_.markStart(gap);
    if (gap)
        AddLog("CmTX : Nothing carries the text: " + gap->reason);

    std::unique_lock serial(txControl_);
    if (st.transmitOn == 1 || closing())
        return;
    EnableMenuRange(ID_SOUNDCARD_NOSOUND, ID_SOUNDCARD_CARD4, false);
    st.transmitOn = 1;
    m_transmitStatus.SetWindowText("  ON  ");
    AddLog("CmTX : Transmitter ON");
    carriers_.serial.keyOn();
    sendStateChanged();

    // Morse: the keying line is all.
    if (st.MODE == MODE_CW)
        return;
    Carrier& carrier = carriers_.chosen();
    carrier.start();
    serial.unlock();
    carrier.settle();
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
    carriers_.serial.keyOff();
    AddLog("CmRX : Transmitter OFF");
    pump_.notify();

    if (const std::vector<Carrier*> stopped = carriers_.stopAll(); !stopped.empty()) {
        WaitSeconds(2);
        if (st.transmitOn == 1)
            return;
        for (Carrier* carrier : stopped)
            carrier->finish();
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
    // In PSK31 the text is dropped but the transmitter stays keyed.
    if (st.MODE == MODE_PSK31)
        carriers_.psk.cancel();
    else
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
