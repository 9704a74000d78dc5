/*
 * Builds the main window's menu bar as one constexpr flat array of MenuItem records and hands it
 * out through mainMenu. A popup is written as a PopupBegin entry, then its items, then a PopupEnd
 * entry. Nesting is expressed only by this order, so every begin needs a matching end. The small
 * helpers fill the record fields so that each table row stays a single call; check-mark items set
 * checkable and, where given, their initial checked state.
 */
#include "resources/MenuResource.h"

#include "resources/ResourceIds.h"

namespace quorvel::resources {

namespace {
using K = MenuItem::Kind;
// Separators and popup ends have id 0 and a null caption, so readers must not use either field for
// them.
constexpr MenuItem sep{K::Separator, 0, nullptr};
constexpr MenuItem end{K::PopupEnd, 0, nullptr};
// A popup entry carries only a caption; its content is the entries up to its matching end.
constexpr MenuItem popup(const char* caption) { return {K::PopupBegin, 0, caption}; }
// A plain command.
constexpr MenuItem item(unsigned id, const char* caption)
{
    // Both flags are false: a plain command never shows a check mark.
    return {K::Command, id, caption, false, false};
}
// An option toggle or a choice of a group: it shows a check mark.
constexpr MenuItem check(unsigned id, const char* caption, bool checked = false)
{
    // checked defaults to false. In the table only No Timer, the ComPort Disabled choice, Computer
    // source and No Sound start checked.
    return {K::Command, id, caption, checked, true};
}

using namespace ids;
// The Recipient popup sits inside Control, so two PopupEnd entries follow OTHER@: the first closes
// Recipient and the second closes Control. Bare numbers follow the named run bounds. For example,
// COM1 to COM8 are 32798 to 32805, the values of ID_COMPORT_COM1 and ID_COMPORT_COM8. The
// BAUD_Rate rows 32865 to 32879 match ID_BAUD_45 and ID_BAUD_56000. Help is a top-level Command
// with no popup around it.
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
    check(ID_CONTROL_DIDDLE, "Diddle"),
    check(ID_CONTROL_HEADER, "Header"),
    check(ID_CONTROL_AUTOSTART, "Autostart"),
    check(ID_CONTROL_NOTIMER, "No Timer", true),
    check(ID_CONTROL_INTERNETLINK, "Internet Link"),
    check(ID_CONTROL_AUTOCWIDTIMER, "Auto CW ID TImer"),
    item(ID_CONTROL_SENDCWIDNOW, "Send CW ID Now"),
    popup("Recipient Email Address . . ."),
    check(ID_RECIPIENT_QELT, "QELT@"),
    check(ID_RECIPIENT_AUTOSTART, "AUTOSTART@"),
    check(ID_RECIPIENT_100, "100@"),
    check(ID_RECIPIENT_PODIUM, "PODIUM@"),
    sep,
    check(ID_RECIPIENT_OTHER, "OTHER@"),
    end,
    end,
    popup("Mode "),
    check(ID_MODE_MILITARY, "Military (ITA#2 USA)"),
    check(ID_MODE_ITA2, "ITA#2 (British-French)"),
    check(ID_MODE_TELEX, "TELEX"),
    check(ID_MODE_ASCII, "ASCII"),
    check(ID_MODE_PSK31, "PSK31"),
    check(ID_MODE_CW, "CW"),
    end,
    popup("ComPort"),
    check(ID_COMPORT_DISABLED, "Disabled", true),
    sep,
    check(32798, "COM1"),
    check(32799, "COM2"),
    check(32800, "COM3"),
    check(32801, "COM4"),
    check(32802, "COM5"),
    check(32803, "COM6"),
    check(32804, "COM7"),
    check(32805, "COM8"),
    end,
    popup("BAUD_Rate "),
    check(32865, "45.45"),
    check(32866, "50.0"),
    check(32867, "56.9"),
    check(32868, "74.4"),
    check(32869, "100.0"),
    check(32870, "110.0"),
    check(32871, "150.0"),
    check(32872, "300.0"),
    check(32873, "600.0"),
    check(32874, "1200.0"),
    check(32875, "2400.0"),
    check(32876, "9600.0"),
    check(32877, "19200.0"),
    check(32878, "33600.0"),
    check(32879, "56000.0"),
    end,
    popup("TU_Setup "),
    check(ID_RS232CONTROL_DISABLED, "Disabled"),
    sep,
    check(ID_RS232CONTROL_RTS, "RTS Xmit"),
    check(ID_RS232CONTROL_DTR, "DTR Xmit"),
    check(ID_RS232CONTROL_RTSXMIT, "RTS Xmit / DTR CWID"),
    check(ID_RS232CONTROL_DTRXMIT, "DTR Xmit / RTS CWID"),
    end,
    popup("Dovetron "),
    check(ID_DOVETRON_COMPUTER, "Computer source (default DTR off)", true),
    check(ID_DOVETRON_TELETYPE, "Teletype source"),
    end,
    popup("SoundCard"),
    item(ID_SOUNDCARD_SETUP, "Setup"),
    sep,
    check(ID_SOUNDCARD_NOSOUND, "No Sound (use RS-232 for data)", true),
    sep,
    item(ID_SOUNDCARD_NOTE, "NOTE: Sound card disables RS-232 data transmission"),
    check(ID_SOUNDCARD_AUTO, "Auto Mode"),
    check(32813, "Card 1"),
    check(32814, "Card 2"),
    check(32815, "Card 3"),
    check(32816, "Card 4"),
    end,
    popup("Test"),
    item(ID_TEST_SENDCWID, "Send CWID"),
    item(ID_TEST_SENDRYRYRY, "Send RYRYRY"),
    item(ID_TEST_SENDQUICKBROWNFOX, "Send QuickBrownFox"),
    sep,
    check(ID_TEST_SENDBREAK, "Send Break Signal"),
    item(ID_TEST_VIEWLOG, "View Log"),
    end,
    item(ID_HELP_ABOUT, "Help"),
};
}  // namespace

// The span views the static array, so it stays valid for the whole program and its length is the
// array's element count.
std::span<const MenuItem> mainMenu()
{
    return kMenu;
}

}  // namespace quorvel::resources
