#include "resources/MenuResource.h"

#include "resources/ResourceIds.h"

namespace quorvel::resources {

namespace {
using K = MenuItem::Kind;
constexpr MenuItem sep{K::Separator, 0, nullptr};
constexpr MenuItem end{K::PopupEnd, 0, nullptr};
constexpr MenuItem popup(const char* caption) { return {K::PopupBegin, 0, caption}; }
constexpr MenuItem item(unsigned id, const char* caption, bool checked = false)
{
    return {K::Command, id, caption, checked};
}

using namespace ids;
constexpr MenuItem kMenu[] = {
    popup("File  "),
    item(ID_FILE_ADDFILE, "Add File"),
    item(ID_FILE_MOVETOTOP, "Move Selected Items to Top of Queue"),
    item(ID_FILE_REMOVESELECTED, "Remove Selected Items"),
    item(ID_FILE_CLEARQUEUE, "Clear Entire Queue"),
    item(ID_RELOAD, "Reload Queue"),
    item(ID_MANAGEQUEUE_SENDNEXTFILE, "Send Selected  File"),
    item(ID_FILE_ADDMULTIPLEFILES, "Add Multiple Files from Anywhere . . ."),
    item(ID_FILE_LAUNCHEDITOR, "Launch Editor"),
    item(ID_FILE_SAVECONFIG, "Save Configuration in Quorvel.CFG"),
    item(ID_FILE_RESTORECONFIG, "Restore Configuration from Quorvel.CFG "),
    end,
    popup("Edit"),
    item(ID_EDIT_EDITOR, "Quorvel Editor"),
    item(ID_EDIT_SCHEDULE, "Schedule.lst"),
    item(ID_EDIT_SCHEDULETEMP, "Schedule_temp.lst"),
    item(ID_EDIT_INITFILE, "Initialization File"),
    end,
    popup("Control "),
    item(ID_CONTROL_DIDDLE, "Diddle"),
    item(ID_CONTROL_HEADER, "Header"),
    item(ID_CONTROL_AUTOSTART, "Autostart"),
    item(ID_CONTROL_NOTIMER, "No Timer", true),
    item(ID_CONTROL_INTERNETLINK, "Internet Link"),
    item(ID_CONTROL_AUTOCWIDTIMER, "Auto CW ID TImer"),
    item(ID_CONTROL_SENDCWIDNOW, "Send CW ID Now"),
    popup("Recipient Email Address . . ."),
    item(ID_RECIPIENT_QELT, "QELT@"),
    item(ID_RECIPIENT_AUTOSTART, "AUTOSTART@"),
    item(ID_RECIPIENT_100, "100@"),
    item(ID_RECIPIENT_PODIUM, "PODIUM@"),
    sep,
    item(ID_RECIPIENT_OTHER, "OTHER@"),
    end,
    end,
    popup("Mode "),
    item(ID_MODE_MILITARY, "Military (ITA#2 USA)"),
    item(ID_MODE_ITA2, "ITA#2 (British-French)"),
    item(ID_MODE_TELEX, "TELEX"),
    item(ID_MODE_ASCII, "ASCII"),
    item(ID_MODE_PSK31, "PSK31"),
    item(ID_MODE_CW, "CW"),
    end,
    popup("ComPort"),
    item(ID_COMPORT_DISABLED, "Disabled", true),
    sep,
    item(32798, "COM1"),
    item(32799, "COM2"),
    item(32800, "COM3"),
    item(32801, "COM4"),
    item(32802, "COM5"),
    item(32803, "COM6"),
    item(32804, "COM7"),
    item(32805, "COM8"),
    end,
    popup("BAUD_Rate "),
    item(32865, "45.45"),
    item(32866, "50.0"),
    item(32867, "56.9"),
    item(32868, "74.4"),
    item(32869, "100.0"),
    item(32870, "110.0"),
    item(32871, "150.0"),
    item(32872, "300.0"),
    item(32873, "600.0"),
    item(32874, "1200.0"),
    item(32875, "2400.0"),
    item(32876, "9600.0"),
    item(32877, "19200.0"),
    item(32878, "33600.0"),
    item(32879, "56000.0"),
    end,
    popup("TU_Setup "),
    item(ID_RS232CONTROL_DISABLED, "Disabled"),
    sep,
    item(ID_RS232CONTROL_RTS, "RTS Xmit"),
    item(ID_RS232CONTROL_DTR, "DTR Xmit"),
    item(ID_RS232CONTROL_RTSXMIT, "RTS Xmit / DTR CWID"),
    item(ID_RS232CONTROL_DTRXMIT, "DTR Xmit / RTS CWID"),
    end,
    popup("Dovetron "),
    item(ID_DOVETRON_COMPUTER, "Computer source (default DTR off)", true),
    item(ID_DOVETRON_TELETYPE, "Teletype source"),
    end,
    popup("SoundCard"),
    item(ID_SOUNDCARD_SETUP, "Setup"),
    sep,
    item(ID_SOUNDCARD_NOSOUND, "No Sound (use RS-232 for data)", true),
    sep,
    item(ID_SOUNDCARD_NOTE, "NOTE: Sound card disables RS-232 data transmission"),
    item(ID_SOUNDCARD_AUTO, "Auto Mode"),
    item(32813, "Card 1"),
    item(32814, "Card 2"),
    item(32815, "Card 3"),
    item(32816, "Card 4"),
    end,
    popup("Test"),
    item(ID_TEST_SENDCWID, "Send CWID"),
    item(ID_TEST_SENDRYRYRY, "Send RYRYRY"),
    item(ID_TEST_SENDQUICKBROWNFOX, "Send QuickBrownFox"),
    sep,
    item(ID_TEST_SENDBREAK, "Send Break Signal"),
    item(ID_TEST_VIEWLOG, "View Log"),
    end,
    item(ID_HELP_ABOUT, "Help"),
};
}  // namespace

std::span<const MenuItem> mainMenu()
{
    return kMenu;
}

}  // namespace quorvel::resources
