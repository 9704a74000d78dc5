// The About box's text, the Edit menu's commands that open the schedule scripts
// and the settings file in the operator's text editor, and the schedule
// editor's window.

#include "app/QuorvelDlg.h"
#include "scheduler/CLocaleText.h"
#include "scheduler/ScheduleHelpTable.h"

namespace quorvel {

using namespace ids;

namespace {

constexpr const char* kDashes = "-------------------------------------------";

const char* modeName(int mode)
{
    switch (mode) {
    case MODE_ASCII: return "ASCII";
    case MODE_ITA2: return "ITA#2";
    case MODE_TELEX: return "TELEX";
    case MODE_MILITARY: return "Military";
    case MODE_PSK31: return "PSK31";
    case MODE_CW: return "CW";
    default: return "";
    }
}

// What the About box says of the keying line; none for a value that names no
// TU_Setup item. The texts of the two CW ID items are the operator's manual's.
const char* keyingLineText(int txLine)
{
    switch (txLine) {
    case ID_RS232CONTROL_DISABLED: return "RTS and DTR not being used for anything";
    case ID_RS232CONTROL_RTS: return "Using RTS line for transmit control";
    case ID_RS232CONTROL_DTR: return "Using DTR line for transmit control";
    case ID_RS232CONTROL_RTSXMIT: return "Using RTS line for transmit control, RTS for CW ID.";
    case ID_RS232CONTROL_DTRXMIT: return "Using DTR line for transmit control, RTS for CW ID.";
    default: return nullptr;
    }
}

}  // namespace

std::vector<std::string> CQuorvelDlg::AboutBoxLines() const
{
    std::vector<std::string> lines = {
        "Quorvel  version 21.0   (built Jul 15 2026)",
        kDashes,
        " This application was written for the",
        st.spacedCallsign.get() + " RTTY broadcast transmitter.",
        kDashes,
        "Comport is set to " + m_CommPort.get(),
        "Baud Rate is set to " + ctext::formatFixed6(double(st.BAUD.load())) + ".",
        st.DATABITS == 8 ? "Data Bits is set to 8 BITS." : "Data Bits is set to 5 Bits.",
        std::string("Mode is set to ") + modeName(st.MODE) + ".",
    };
    if (const char* keying = keyingLineText(st.TxLine))
        lines.emplace_back(keying);
    for (const char* line : {kDashes, "Command Line Parameters:", "   Quorvel [port #   ] [Xmit line]",
                             "   Quorvel [012345678] [RTS,DTR  ]", kDashes, "Available Ports",
                             "   COM0 = 0 Launches Editor ONLY", "   All other ports defined by Windows System",
                             " ", "--------- Scripted Commands  --------------"})
        lines.emplace_back(line);
    const std::string cwIdHelpLine = st.cwIdHelpLine.get();
    for (int row = 0; row < helpCommandCount + helpExtraCount; ++row)
        lines.emplace_back(ScheduleHelpRow(std::size_t(row), cwIdHelpLine));
    for (const char* line : {" ", "--- Macro Commands Expand in Text Files ----",
                             "^L   // Full date 'TUESDAY, MAY 12, 2001'", "^D   // Day,month,day,year 'MAY 12, 2001'",
                             "^W   // Weekday            'TUESDAY'", "^T   // Local Time         '12:35(PST)'",
                             "^U   // UTC Time           '12:35(UTC)'", "^1   // Sends BELL once",
                             "^2   // Sends Bell twice", "...  // Sends Bell 1 - 9 Times",
                             "^9   // Sends Bell nine times, annoying!", kDashes})
        lines.emplace_back(line);
    return lines;
}

void CQuorvelDlg::OnHelpAbout()
{
    window_->showAboutBox();
}

// The editor's start is not looked at: the operator sees whether it came up.
void CQuorvelDlg::OnEditSchedule()
{
    window_->openInEditor(m_schedulePath.get());
}

void CQuorvelDlg::OnEditScheduleTemp()
{
    window_->openInEditor(m_scheduleTempPath.get());
}

void CQuorvelDlg::OnEditInitFile()
{
    window_->openInEditor("Quorvel.ini");
}

void CQuorvelDlg::OnLaunchEditor()
{
    if (!m_editor) {
        m_editor = window_->makeScheduleEditor();
        if (!m_editor)
            return;
    }
    m_editor->ShowEditor();
}

}  // namespace quorvel
