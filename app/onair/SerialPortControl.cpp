// The serial port of the teletype terminal unit as the operator and the
// settings choose it: opening and closing it, the quiet reopening at
// transmitter-on and the probe of COM1 to COM8. The line itself, its keying
// lines and its writes are the serial carrier's (air/SerialCarrier).

#include "app/QuorvelDlg.h"
#include "platform/serial/SerialPortNames.h"

#include <cstdio>

namespace quorvel {

using namespace ids;

namespace {

const char* keyingText(int txLine)
{
    switch (txLine) {
    case ID_RS232CONTROL_RTS: return "RTS=xmit";
    case ID_RS232CONTROL_DTR: return "DTR=xmit";
    case ID_RS232CONTROL_RTSXMIT: return "RTS=xmit DTR=cwid";
    case ID_RS232CONTROL_DTRXMIT: return "DTR=xmit DTR=cwid";
    default: return "Not set";
    }
}

int portNumberOf(const std::string& name)
{
    return platform::serialPortNumber(name).value_or(0);
}

}  // namespace

void CQuorvelDlg::reopenPortHere()
{
    const std::string name = m_CommPort.get();
    const int n = portNumberOf(name);
    if (n == 0 || carriers().serial.portOpen() || closing())
        return;
    platform::SerialLineFormat format;
    format.baud = std::max(1, int(st.BAUD.load()));
    format.dataBits = st.DATABITS;
    format.stopBitsCode = st.stopBits;
    const platform::SerialOpenResult result = carriers().serial.port().open(name, format);
    if (!result.opened)
        return;  // still missing: the carrier check says so, the next send tries again
    st.portAvailable[std::size_t(n)] = 1;
    view.menu.setEnabled(ID_COMPORT_DISABLED + unsigned(n), true);
    CheckMenuRadio(ID_COMPORT_DISABLED, ID_COMPORT_COM8, ID_COMPORT_DISABLED + unsigned(n));
    GrayPortMenus(0);
    AddLog("CmTX : Port \"" + name + "\" is back");
    for (const auto& warning : result.warnings)
        AddLog("OpenCommPort : " + name + ": " + warning);
    carriers().keying.afterOpen();
}

int CQuorvelDlg::OpenCommPort(const std::string& name, float baud, int parity, int dataBits, int stopBitsCode)
{
    if (carriers().serial.portOpen()) {
        CloseCommPort();
        AddLog("Comm Port \"" + m_CommPort.get() + "\" closed");
    }
    // Only COM1 to COM8 are ports; "NULL", "Disabled" or anything else opens
    // nothing and ends nothing.
    if (portNumberOf(name) == 0)
        return 0;
    m_CommPort.set(name);
    platform::SerialLineFormat format;
    format.baud = std::max(1, int(baud));
    format.dataBits = dataBits;
    format.stopBitsCode = stopBitsCode;
    const platform::SerialOpenResult result = carriers().serial.port().open(name, format);
    if (!result.opened) {
        AddLog("OpenCommPort : " + name + ": " + result.error);
        asker_.ask("Could not open comm port [ " + name +
                       " ],\nthis is a fatal error. Port does \nnot exist or is already occupied.\n\nPlease "
                       "check system for available ports.\n\nExiting on your OK",
                   "Quorvel2010 Comm Port Critical Error", platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
        window_->exitProcess(-1);
        return 0;
    }
    char line[200];
    std::snprintf(line, sizeof line, "\"%s\" BAUD=%.1f Bits=%d Parity=%d Stopbits=%d %s", name.c_str(),
                  double(st.BAUD.load()), dataBits, parity, stopBitsCode, keyingText(st.TxLine));
    AddLog(line);
    for (const auto& warning : result.warnings)
        AddLog("OpenCommPort : " + name + ": " + warning);
    carriers().keying.afterOpen();
    return 0;
}

void CQuorvelDlg::CloseCommPort()
{
    carriers().serial.port().close();
}

void CQuorvelDlg::CheckCommPorts()
{
    for (int n = 1; n <= 8; ++n) {
        const bool available = carriers().serial.port().probe(n);
        st.portAvailable[std::size_t(n)] = available ? 1 : 0;
        view.menu.setEnabled(ID_COMPORT_DISABLED + unsigned(n), available);
    }
}

}  // namespace quorvel
