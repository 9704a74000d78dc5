// Handing characters to their carrier: the PSK31 engine, the sound worker or the
// serial port; the five-bit encoder, the macros and the Morse keyer on top; the
// echo to the chat users, and the road to the air with its carriers.

#include "app/QuorvelDlg.h"
#include "platform/serial/SerialLineFormat.h"

#include <cmath>

namespace quorvel {

namespace {
// About one PSK31 character: ten Varicode bits at 31.25 baud.
constexpr platform::Nanos kPskCharacterNs = 10 * 32 * platform::kNanosPerMs;
}  // namespace

void CQuorvelDlg::paceOneCharacter()
{
    platform::SerialLineFormat format;
    const float baud = st.BAUD;
    format.baud = std::max(1, int(baud));
    format.dataBits = st.DATABITS == 8 ? 8 : 5;
    format.stopBitsCode = st.stopBits == 0 ? 0 : 1;
    const platform::Nanos until = clock().monotonicNs() + platform::characterTimeNs(format);
    pump_.waitUntil([this] { return closing(); }, until);
}

int CQuorvelDlg::SendChar(int code)
{
    // Once the station closes nothing more goes on the air, and nobody waits.
    if (closing())
        return code;
    if (st.MODE == MODE_PSK31) {
        psk().PskSendChar(code, 0);
        if (psk().PskPendingCount() == 0) {
            // The engine is not transmitting and dropped the code (PSK31 chosen
            // without a sound card): it still takes a character's time.
            const platform::Nanos until = clock().monotonicNs() + kPskCharacterNs;
            pump_.waitUntil([this] { return closing(); }, until);
            return code;
        }
        pump_.waitUntil([this] { return psk().PskPendingCount() <= 2 || closing(); });
        return code;
    }
    if (isSoundCardChosen(st.soundCardID)) {
        // The sound worker keys tones from its queue; without one running the
        // code has nowhere to go.
        if (!soundWorkerAccepts(code)) {
            if (!soundDropLogged_.exchange(true))
                AddLog("SendChar : No sound worker is running, characters are dropped");
            paceOneCharacter();
        }
        return code;
    }
    platform::SerialLine* line = port_.get();
    if (!line || !line->isOpen()) {
        paceOneCharacter();
        return code;
    }
    const auto byte = std::uint8_t(code & 0xFF);
    bool sent = false;
    if (pump_.isUiThread()) {
        bool submitted = false;
        pump_.waitUntil([&] {
            submitted = submitted || line->submitByte(byte);
            return submitted || !line->isOpen() || line->writeError() || closing();
        });
        if (submitted)
            pump_.waitUntil([&] { return !line->writeBusy() || closing(); });
        sent = submitted && line->isOpen() && !line->writeError();
    } else {
        platform::ClockParticipant participant(pump_.clock());
        sent = line->writeByte(byte);
    }
    if (!sent) {
        if (const auto error = line->writeError()) {
            // The adapter went away: say so, close, and carry on without a port.
            const std::string name = m_CommPort.get();
            AddLog("SendChar : Write to \"" + name + "\" failed: " + *error + "; port closed");
            ++portFailures_;
            if (pump_.isUiThread())
                CloseCommPort();
            else
                pump_.post([this] { CloseCommPort(); });
        }
    }
    return code;
}

void CQuorvelDlg::SendBaudotChar(int ch, int mode)
{
    m_encoder.SendBaudotChar(ch, mode, lockWait());
}

int CQuorvelDlg::ExpandMacro(int ch, int mode)
{
    return m_macros.ExpandMacro(
        ch, mode, [this](int code) { SendChar(code); },
        [this, mode](int c) { SendBaudotChar(c, mode); });
}

void CQuorvelDlg::SendCwChar(int ch)
{
    m_keyer.SendCwChar(ch, [this](int n) { WaitMorseTicks(n); }, lockWait());
}

void CQuorvelDlg::SendCwIdChar(int ch)
{
    m_keyer.SendCwIdChar(ch, [this](int n) { WaitMorseTicks(n); }, lockWait());
}

void CQuorvelDlg::echoToChat(unsigned char c)
{
    st.txEchoRing.write(c);
}

void CQuorvelDlg::putOnAir(char c, const AirOptions& options, AirLine& line, AirClient* client)
{
    airRoad_.send(c, options, line, client);
}

int CQuorvelDlg::AirCarriers::stationMode() { return dlg_.st.MODE; }
int CQuorvelDlg::AirCarriers::lineLength() { return dlg_.st.QELTAutoLine72; }
void CQuorvelDlg::AirCarriers::echo(unsigned char c) { dlg_.echoToChat(c); }
void CQuorvelDlg::AirCarriers::sendChar(int code) { dlg_.SendChar(code); }
void CQuorvelDlg::AirCarriers::sendBaudotChar(int ch, int mode) { dlg_.SendBaudotChar(ch, mode); }
int CQuorvelDlg::AirCarriers::expandMacro(int ch, int mode) { return dlg_.ExpandMacro(ch, mode); }
void CQuorvelDlg::AirCarriers::sendCwChar(int ch) { dlg_.SendCwChar(ch); }
void CQuorvelDlg::AirCarriers::holdMorseTimer() { dlg_.OnTimer(TIMER_CTL_START_MORSE); }
void CQuorvelDlg::AirCarriers::releaseMorseTimer() { dlg_.OnTimer(TIMER_CTL_STOP_MORSE); }
void CQuorvelDlg::AirCarriers::pskSendChar(int code, int flag) { dlg_.psk().PskSendChar(code, flag); }
void CQuorvelDlg::AirCarriers::waitPskPending(int count)
{
    dlg_.pump_.waitUntil([this, count] { return dlg_.psk().PskPendingCount() <= count || dlg_.closing(); });
}

}  // namespace quorvel
