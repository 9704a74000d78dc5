// Handing characters to their carrier (SendChar, which asks chooseCarrier at
// every code); the five-bit encoder, the macros and the Morse keyer on top;
// the echo to the chat users, and the road to the air with its encoders.

#include "app/QuorvelDlg.h"

namespace quorvel {

int CQuorvelDlg::SendChar(int code)
{
    // Once the station closes nothing more goes on the air, and nobody waits.
    if (closing())
        return code;
    carriers_.chosen().send(code);
    return code;
}

void CQuorvelDlg::SendBaudotChar(int ch, int mode)
{
    air_.m_encoder.SendBaudotChar(ch, mode, lockWaitOn(pump_));
}

int CQuorvelDlg::ExpandMacro(int ch, int mode)
{
    return air_.m_macros.ExpandMacro(
        ch, mode, [this](int code) { SendChar(code); },
        [this, mode](int c) { SendBaudotChar(c, mode); });
}

void CQuorvelDlg::SendCwChar(int ch)
{
    carriers_.serial.keyer().SendCwChar(ch, [this](int n) { WaitMorseTicks(n); }, lockWaitOn(pump_));
}

void CQuorvelDlg::SendCwIdChar(int ch)
{
    carriers_.serial.keyer().SendCwIdChar(ch, [this](int n) { WaitMorseTicks(n); }, lockWaitOn(pump_));
}

void CQuorvelDlg::putOnAir(char c, const AirOptions& options, AirLine& line, AirClient* client)
{
    air_.road.send(c, options, line, client);
}

CQuorvelDlg::AirEncoders::AirEncoders(CQuorvelDlg& dlg)
    : dlg_(dlg),
      m_macros(dlg.clock()),
      m_encoder(m_macros, m_asciiDict, [this](int code) { dlg_.SendChar(code); },
                [this](const std::string& text) { dlg_.AddLog(text); })
{
}

int CQuorvelDlg::AirEncoders::stationMode() { return dlg_.st.MODE; }
int CQuorvelDlg::AirEncoders::lineLength() { return dlg_.st.QELTAutoLine72; }
void CQuorvelDlg::AirEncoders::echo(unsigned char c) { dlg_.st.txEchoRing.write(c); }
void CQuorvelDlg::AirEncoders::sendChar(int code) { dlg_.SendChar(code); }
void CQuorvelDlg::AirEncoders::sendBaudotChar(int ch, int mode) { dlg_.SendBaudotChar(ch, mode); }
int CQuorvelDlg::AirEncoders::expandMacro(int ch, int mode) { return dlg_.ExpandMacro(ch, mode); }
void CQuorvelDlg::AirEncoders::sendCwChar(int ch) { dlg_.SendCwChar(ch); }
void CQuorvelDlg::AirEncoders::holdMorseTimer() { dlg_.OnTimer(TIMER_CTL_START_MORSE); }
void CQuorvelDlg::AirEncoders::releaseMorseTimer() { dlg_.OnTimer(TIMER_CTL_STOP_MORSE); }
void CQuorvelDlg::AirEncoders::pskSendChar(int code, int flag) { dlg_.carriers_.psk.engine().PskSendChar(code, flag); }
void CQuorvelDlg::AirEncoders::waitPskPending(int count) { dlg_.carriers_.psk.waitPending(count); }

}  // namespace quorvel
