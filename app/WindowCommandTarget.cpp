/*
 * Carries each scripted command to the main window: a command either calls the window handler its
 * menu or button would call, or writes a setting in `st`. Setters that have a check mark or a
 * timer call SyncOptionChecks, and RestartCwTimer for the CW ID timer, right after the write, so
 * the menus and timers reflect the new value. Port commands go through the window's own open and
 * menu-radio helpers.
 */
#include "app/WindowCommandTarget.h"

#include "app/QuorvelDlg.h"

namespace quorvel {

using namespace ids;

void WindowCommandTarget::runModeHandler(ModeChoice mode)
{
    switch (mode) {
    case ModeChoice::Ascii: dlg_.OnModeAscii(); break;
    case ModeChoice::Ita2: dlg_.OnModeIta2(); break;
    case ModeChoice::Telex: dlg_.OnModeTelex(); break;
    case ModeChoice::Military: dlg_.OnModeMilitary(); break;
    case ModeChoice::Psk31: dlg_.OnModePsk31(); break;
    case ModeChoice::Cw: dlg_.OnModeCw(); break;
    }
}

void WindowCommandTarget::runBaudHandler(BaudChoice baud)
{
    // baudMenuId turns the choice into a BAUD_Rate menu id; OnBaud ignores ids outside
    // ID_BAUD_45..ID_BAUD_56000.
    dlg_.OnBaud(baudMenuId(baud));
}

void WindowCommandTarget::setPskCenterFreq(float hz)
{
    dlg_.st.pskCenterFreq = hz;
}

void WindowCommandTarget::sendCwId()
{
    dlg_.Cwid(dlg_.st.cwIdText.get());
}

void WindowCommandTarget::setCwTimerOption(bool on)
{
    // The menu check is synced first; RestartCwTimer then resets CWTimer to 0 and, if the
    // transmitter is on and no send holds the lock, sends a CW ID at once, or shows "OFF" when the
    // option is cleared.
    dlg_.st.cwTimerCheck = on ? 1 : 0;
    dlg_.SyncOptionChecks();
    dlg_.RestartCwTimer();
}

void WindowCommandTarget::transmitterOn()
{
    dlg_.CmTX();
}

void WindowCommandTarget::transmitterOff()
{
    dlg_.CmRX();
}

void WindowCommandTarget::disableScheduler()
{
    dlg_.CmDisable();
}

void WindowCommandTarget::setTxLine(unsigned txLineMenuId)
{
    dlg_.st.TxLine = int(txLineMenuId);
}

void WindowCommandTarget::reloadDictionaryAndQueue()
{
    dlg_.ReloadDictionaryAndQueue();
}

void WindowCommandTarget::setHeaderOption(bool on)
{
    dlg_.st.headerEnable = on ? 1 : 0;
    dlg_.SyncOptionChecks();
}

void WindowCommandTarget::setDiddleOption(bool on)
{
    dlg_.st.diddleEnable = on ? 1 : 0;
    dlg_.SyncOptionChecks();
}

bool WindowCommandTarget::isPortAvailable(int portNumber) const
{
    // The range test comes first, so portAvailable is only indexed at 1 to 8.
    return portNumber >= 1 && portNumber <= 8 && dlg_.st.portAvailable[std::size_t(portNumber)] == 1;
}

void WindowCommandTarget::setCommPortName(const std::string& name)
{
    dlg_.m_CommPort.set(name);
}

int WindowCommandTarget::openCommPort(const std::string& name)
{
    const int result = dlg_.OpenCommPort(name, dlg_.st.BAUD, 0, dlg_.st.DATABITS, dlg_.st.stopBits);
    // A zero result with the port still closed also gives -1.
    if (result != 0 || !dlg_.carriers().serial.portOpen())
        return -1;
    return 0;
}

void WindowCommandTarget::checkComPortRadio(int portNumber)
{
    // Port 0 checks ID_COMPORT_DISABLED; port n checks the id n steps after it.
    dlg_.CheckMenuRadio(ID_COMPORT_DISABLED, ID_COMPORT_COM8, ID_COMPORT_DISABLED + unsigned(portNumber));
}

void WindowCommandTarget::grayPortMenus(bool gray)
{
    dlg_.GrayPortMenus(gray ? 1 : 0);
}

void WindowCommandTarget::checkTxLineRadio()
{
    // TxLine holds the menu id itself, as stored by setTxLine.
    dlg_.CheckMenuRadio(ID_RS232CONTROL_DISABLED, ID_RS232CONTROL_DTRXMIT, unsigned(dlg_.st.TxLine.load()));
}

void WindowCommandTarget::log(std::string_view line)
{
    dlg_.AddLog(std::string(line));
}

}  // namespace quorvel
