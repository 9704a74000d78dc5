// The station identification, the operator's manual and test sends, and the
// break signal. Each is one long call on the user-interface thread; its waits
// dispatch messages, so ticks, buttons and menus run inside it.

#include "app/QuorvelDlg.h"
#include "scheduler/QueueTime.h"
#include "station/SendUnderWay.h"

namespace quorvel {

using namespace ids;

namespace {

// Seconds the PSK31 engine is given to send the identification text.
constexpr int kPskCwIdSeconds = 15;
// Morse ticks of silence before and after the call sign.
constexpr int kCallSignGapTicks = 50;

}  // namespace

void CQuorvelDlg::Cwid(const std::string& text)
{
    const SendUnderWay send(st, [this] { sendStateChanged(); });
    st.sendNow = 0;
    AddLog("Cwid : Sending CW Identification.");
    CmTX();
    keepSoundWorkerInStep();

    // The identification holds the Morse timer from before the first Morse
    // character to after the last, whatever the mode does meanwhile.
    bool morseHeld = false;
    if (st.MODE == MODE_CW) {
        OnTimer(TIMER_CTL_START_MORSE);
        morseHeld = true;
    }
    TXFile("cwid.txt", st.MODE);

    // The close request ends the identification where it stands.
    if (st.MODE == MODE_PSK31) {
        if (!closing()) {
            psk().PskSetCwIdText(text);
            psk().PskSendChar(2, 1);
            psk().PskTransmitStop();
            WaitSeconds(kPskCwIdSeconds);
            if (!closing())
                psk().PskTransmitStart();
        }
    } else {
        if (!morseHeld) {
            OnTimer(TIMER_CTL_START_MORSE);
            morseHeld = true;
        }
        WaitMorseTicks(kCallSignGapTicks);
        for (unsigned char c : text) {
            if (closing())
                break;
            SendCwIdChar(c);
        }
        WaitMorseTicks(kCallSignGapTicks);
        OnTimer(TIMER_CTL_STOP_MORSE);
        morseHeld = false;
        if (st.secondsToNext > 0)
            CmRX();
        // The keyer leaves the line low; a transmitter that stays on for the
        // next send must be keyed again.
        raiseKeyingLineIfOn();
    }
    if (morseHeld)
        OnTimer(TIMER_CTL_STOP_MORSE);

    AddLog("Completed CWID");
    st.sendNow = 1;
}


void CQuorvelDlg::OnSendCwIdNow()
{
    if (st.transmitOn == 1 && st.localLock == 0 && st.sendBreakSignal == 0) {
        Cwid(st.cwIdText.get());
        return;
    }
    asker_.ask("Works only when sending data to a TU", "Cannot Do it", platform::BoxButtons::Ok,
               platform::BoxAnswer::Ok);
}

bool CQuorvelDlg::refuseTestSend(const std::string& who, const std::string& what, bool refusedInCw)
{
    std::string why;
    if (st.sendBreakSignal != 0)
        why = "the break signal is held";
    else if (st.localLock != 0 || st.notSending != 1)
        why = "a send is under way";
    else if (refusedInCw && st.MODE == MODE_CW)
        why = "test texts are not sent in CW";
    if (why.empty())
        return false;
    AddLog(who + " : " + what + " not sent, " + why);
    return true;
}

void CQuorvelDlg::OnTestSendCwId()
{
    if (refuseTestSend("OnTestSendCwId", "CW Identification", /*refusedInCw=*/false))
        return;
    Cwid(st.cwIdText.get());
}

void CQuorvelDlg::testSend(const std::string& file)
{
    const SendUnderWay send(st, [this] { sendStateChanged(); });
    CmDisable();
    CmTX();
    keepSoundWorkerInStep();
    IdleWait(3, 3, 0);
    TXFile(file, st.MODE);
    IdleWait(0, 3, 3);
    CmRX();
}

void CQuorvelDlg::CmRYRYRYRY()
{
    if (refuseTestSend("CmRYRYRYRY", "<RYRYRYRY.txt>", /*refusedInCw=*/true))
        return;
    AddLog("CmRYRYRYRY : Sending <RYRYRYRY.txt> file.");
    testSend("RYRYRYRY.txt");
}

void CQuorvelDlg::CmQuickBrownFox()
{
    if (refuseTestSend("CmQuickBrownFox", "<thefox.txt>", /*refusedInCw=*/true))
        return;
    testSend("thefox.txt");
}

void CQuorvelDlg::OnManagequeueSendnextfile()
{
    const int current = m_queueList.current();
    std::string line;
    const bool read = m_queueList.lineAt(current < 0 ? 0 : std::size_t(current), &line);
    const QueueEntryWords entry = SplitQueueEntry(line);
    const std::string name(entry.fileField);
    if (!read || entry.words < 3) {
        AddLog("OnManagequeueSendnextfile: No file selected, please select a file");
        return;
    }
    if (refuseTestSend("OnManagequeueSendnextfile", "\"" + name + "\"", /*refusedInCw=*/st.scheduleEnable == 0))
        return;

    if (st.scheduleEnable == 0) {
        AddLog("OnManagequeueSendnextfile: Starting TX and Sending \"" + name);
        testSend(name);
        return;
    }

    // The queue service sends a copy at its next tick; the line itself stays.
    AddLog("OnManagequeueSendnextfile: Moving \"" + name);
    m_queueList.insert(0, line);
    st.sendNow = 1;
    st.transferCancel = 0;
    m_flowStatus.SetWindowText("");
    st.transferSend = 1;
    AddLog("OnManagequeueSendnextfile: Manual Enabling of next in queue.");
}

void CQuorvelDlg::OnSendBreakSignal()
{
    if (st.sendBreakSignal != 0) {
        // The second choice, inside the wait of the first.
        view.menu.setChecked(ID_TEST_SENDBREAK, false);
        st.sendBreakSignal = 0;
        if (port_)
            port_->setBreak(false);
        pump_.notify();
        CmRX();
        return;
    }
    st.sendBreakSignal = 1;
    CmTX();
    view.menu.setChecked(ID_TEST_SENDBREAK, true);
    if (port_)
        port_->setBreak(true);
    WaitForBreakEnd();
    if (st.sendBreakSignal != 0) {
        // The window closed while the break was held: release it.
        view.menu.setChecked(ID_TEST_SENDBREAK, false);
        st.sendBreakSignal = 0;
        if (port_)
            port_->setBreak(false);
    }
    CmRX();
}

void CQuorvelDlg::WaitForBreakEnd()
{
    pump_.waitUntil([this] { return st.sendBreakSignal == 0 || closing(); });
}

}  // namespace quorvel
