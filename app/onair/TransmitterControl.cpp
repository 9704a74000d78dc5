// The scheduler's enable, and the window as the transmitter sees it
// (AirWindow): what it shows of the air, the port opened again before a send,
// and the Morse timer. Transmitter-on and -off, pause, resume, cancel and the
// disable are the transmitter's (air/Transmitter).

#include "app/QuorvelDlg.h"

namespace quorvel {

using namespace ids;

void CQuorvelDlg::CmEnable()
{
    m_scheduleStatus.SetWindowText("ENABLE");
    m_flowStatus.SetWindowText("");
    st.scheduleEnable = 1;
    st.transferCancel = 0;
    AddLog("CmEnable : Scheduler ENABLED");
}

void CQuorvelDlg::appendSendText(const std::string& text, std::size_t keepLast)
{
    view.fields.append(IDC_SEND_TEXT, text, keepLast);
}

void CQuorvelDlg::enableSoundCardMenu(bool enable)
{
    EnableMenuRange(ID_SOUNDCARD_NOSOUND, ID_SOUNDCARD_CARD4, enable);
}

void CQuorvelDlg::showAutoCwIdTimerOff()
{
    view.menu.setChecked(ID_CONTROL_AUTOCWIDTIMER, false);
    m_cwIdCountdown.SetWindowText("OFF");
}

void CQuorvelDlg::showSchedulerDisabled()
{
    m_scheduleStatus.SetWindowText("DISABLED");
    m_countDown.SetWindowText("");
}

void CQuorvelDlg::reopenConfiguredPort()
{
    if (pump_.isUiThread()) {
        reopenPortHere();
        return;
    }
    callOnUiThread([this] {
        reopenPortHere();
        return true;
    });
}

void CQuorvelDlg::startMorseTimer()
{
    if (!pump_.startTimer(TIMER_MORSE, kMorseTickPeriod, [this](unsigned id) { OnTimer(id); }))
        fatalOutOfTimers();
}

void CQuorvelDlg::stopMorseTimer()
{
    pump_.stopTimer(TIMER_MORSE);
}

}  // namespace quorvel
