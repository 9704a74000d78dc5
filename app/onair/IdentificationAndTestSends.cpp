// The station identification (the call sign and the texts made from it, the
// CW ID sends and the hourly CW ID timer), the operator's manual and test
// sends, and the break signal. Each is one long call on the user-interface thread; its waits
// dispatch messages, so ticks, buttons and menus run inside it.

#include "app/QuorvelDlg.h"
#include "station/SendUnderWay.h"

namespace quorvel {

using namespace ids;

namespace {

// Morse ticks of silence before and after the call sign.
constexpr int kCallSignGapTicks = 50;

// The longest call sign whose derived texts all fit their fields: the help line
// "$CWID     // de C C " takes 13 + 2 x 16 + 5 characters, 50 of its 51.
constexpr std::size_t kMaxCallSignChars = 16;

constexpr const char* kTitlePrefix = "Quorvel/Chat/ADMIN                                     ";


}  // namespace

void CQuorvelDlg::Cwid(const std::string& text)
{
    const SendUnderWay own(st, [this] { transmitter_.sendStateChanged(); });
    Transmitter& air = transmitter_;
    st.sendNow = 0;
    AddLog("Cwid : Sending CW Identification.");
    air.keyOn();
    air.keepCarrierInStep();

    // The identification holds the Morse timer from before the first Morse
    // character to after the last, whatever the mode does meanwhile.
    bool morseHeld = false;
    if (st.MODE == MODE_CW) {
        air.holdMorseTimer();
        morseHeld = true;
    }
    TXFile("cwid.txt", st.MODE);

    // The PSK31 engine sends the call sign itself; otherwise the Morse keyer.
    // The close request ends the identification where it stands.
    if (!air.identify(text)) {
        if (!morseHeld) {
            air.holdMorseTimer();
            morseHeld = true;
        }
        air.WaitMorseTicks(kCallSignGapTicks);
        for (unsigned char c : text) {
            if (closing())
                break;
            air.SendCwIdChar(c);
        }
        air.WaitMorseTicks(kCallSignGapTicks);
        air.releaseMorseTimer();
        morseHeld = false;
        if (st.secondsToNext > 0)
            air.keyOff();
        // The keyer leaves the line low; a transmitter that stays on for the
        // next send must be keyed again.
        air.raiseKeyingLineIfOn();
    }
    if (morseHeld)
        air.releaseMorseTimer();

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
    const SendUnderWay own(st, [this] { transmitter_.sendStateChanged(); });
    Transmitter& air = transmitter_;
    CmDisable();
    air.keyOn();
    air.keepCarrierInStep();
    air.IdleWait(3, 3, 0);
    TXFile(file, st.MODE);
    // The tail also after a cancel: the steps after the file still run.
    air.IdleWait(0, 3, 3);
    air.keyOff();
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

void CQuorvelDlg::OnSendBreakSignal()
{
    Transmitter& air = transmitter_;
    if (st.sendBreakSignal != 0) {
        // The second choice, inside the wait of the first.
        view.menu.setChecked(ID_TEST_SENDBREAK, false);
        st.sendBreakSignal = 0;
        air.setBreak(false);
        pump_.notify();
        air.keyOff();
        return;
    }
    // Set before transmitter-on, which raises the tones by the whole shift
    // while the break is held.
    st.sendBreakSignal = 1;
    air.keyOn();
    view.menu.setChecked(ID_TEST_SENDBREAK, true);
    air.setBreak(true);
    WaitForBreakEnd();
    if (st.sendBreakSignal != 0) {
        // The window closed while the break was held: release it.
        view.menu.setChecked(ID_TEST_SENDBREAK, false);
        st.sendBreakSignal = 0;
        air.setBreak(false);
    }
    air.keyOff();
}

void CQuorvelDlg::WaitForBreakEnd()
{
    pump_.waitUntil([this] { return st.sendBreakSignal == 0 || closing(); });
}

void CQuorvelDlg::SetCallSign(const std::string& callSign)
{
    std::string call = callSign;
    if (call.size() > kMaxCallSignChars) {
        call.resize(kMaxCallSignChars);
        AddLog("SetCallSign : Call sign \"" + callSign + "\" is too long, cut to \"" + call + "\"");
    }
    const std::string idText = "de " + call + " " + call + " ";
    st.cwIdText.set(idText);
    st.cwIdHelpLine.set("$CWID     // " + idText);
    std::string spaced;
    for (char c : call) {
        spaced += c;
        spaced += ' ';
    }
    st.spacedCallsign.set(spaced);
    view.setTitle(kTitlePrefix + spaced);
}

void CQuorvelDlg::RestartCwTimer()
{
    if (st.cwTimerCheck) {
        st.CWTimer = 0;
        if (st.transmitOn == 1 && st.localLock == 0)
            Cwid(st.cwIdText.get());
    } else {
        st.CWTimer = -1;
        m_cwIdCountdown.SetWindowText("OFF");
    }
}

void CQuorvelDlg::OnAutoCwIdTimer()
{
    if (st.cwTimerCheck) {
        view.menu.setChecked(ID_CONTROL_AUTOCWIDTIMER, false);
        st.cwTimerCheck = 0;
        st.CWTimer = -1;
        m_cwIdCountdown.SetWindowText("OFF");
        if (st.transmitOn == 1 && st.localLock == 0)
            Cwid(st.cwIdText.get());
    } else {
        view.menu.setChecked(ID_CONTROL_AUTOCWIDTIMER, true);
        m_cwIdCountdown.SetWindowText("0");
        st.cwTimerCheck = 1;
        st.CWTimer = 0;
    }
}

}  // namespace quorvel
