// The menus whose items set how the station sends: Mode, BAUD_Rate, SoundCard,
// ComPort, TU_Setup and Dovetron, the Control menu's option toggles and the
// recipient address; and the check marks and enabled items of the menus.

#include "app/QuorvelDlg.h"

#include <array>
#include <cmath>

namespace quorvel {

using namespace ids;

// ---- Mode ------------------------------------------------------------------

void CQuorvelDlg::setTeletypeMode(ModeChoice choice)
{
    const ModeInfo info = modeInfo(choice);
    CheckMenuRadio(ID_MODE_MILITARY, ID_MODE_CW, info.menuId);
    st.DATABITS = info.dataBits;
    st.MODE = info.mode;
    st.stopBits = info.stopBitsCode;
    // The port is reopened only if it is already open, so the new data bits and stop bits take
    // effect at once, with the current baud rate.
    if (carriers().serial.portOpen())
        OpenCommPort(m_CommPort.get(), st.BAUD, 0, info.dataBits, info.stopBitsCode);
    // Each mode handler here sets st.MODE first and then calls PskModeChange, so the engine sees
    // the new mode.
    carriers().psk.engine().PskModeChange();
    AddLog(std::string(info.logLine));
}

void CQuorvelDlg::OnModeAscii() { setTeletypeMode(ModeChoice::Ascii); }
void CQuorvelDlg::OnModeIta2() { setTeletypeMode(ModeChoice::Ita2); }
void CQuorvelDlg::OnModeTelex() { setTeletypeMode(ModeChoice::Telex); }
void CQuorvelDlg::OnModeMilitary() { setTeletypeMode(ModeChoice::Military); }

void CQuorvelDlg::OnModeCw()
{
    // CW has no table entry here, so its menu item and mode are set directly.
    CheckMenuRadio(ID_MODE_MILITARY, ID_MODE_CW, ID_MODE_CW);
    st.MODE = MODE_CW;
    // Morse keys the line, not tones.
    carriers().tone.stopAndWait();
    carriers().psk.engine().PskModeChange();
    AddLog("Mode set to MORSE CODE");
}

void CQuorvelDlg::OnModePsk31()
{
    // The card is read once, so the check and PskStart use the same number.
    const int card = st.soundCardID;
    if (!isSoundCardChosen(card)) {
        // PSK31 goes out only through a sound card.
        asker_.ask("Please Select a Sound Card", "Quorvel", platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
        // A refused request changes nothing: st.MODE, the check mark and the engine stay as they
        // were.
        return;
    }
    // st.MODE is set before the engine starts; if the start fails, OnModeMilitary overwrites it.
    st.MODE = MODE_PSK31;
    CheckMenuRadio(ID_MODE_MILITARY, ID_MODE_CW, ID_MODE_PSK31);
    // The engine takes over the sound output: the tone worker lets go of it
    // first.
    carriers().tone.stopAndWait();
    carriers().psk.engine().PskModeChange();
    const int code = carriers().psk.engine().PskStart(card);
    // Every return code is passed on here, but only a nonzero one makes the mode fall back.
    ReportSoundCardError(code);
    if (code != 0) {
        // No character may go to an engine that is not running.
        OnModeMilitary();
        // Falling back skips SetPskFrequency and the PSK31 log line; OnModeMilitary logs its own
        // line instead.
        return;
    }
    // The frequency is set only once PskStart has returned 0.
    SetPskFrequency();
    AddLog("Mode set to PSK31");
}

// ---- BAUD_Rate -----------------------------------------------------------------

void CQuorvelDlg::OnBaud(unsigned id)
{
    // The range check keeps the index below inside kBaudValues, so other ids are ignored.
    if (id < ID_BAUD_45 || id > ID_BAUD_56000)
        return;
    CheckMenuRadio(ID_BAUD_45, ID_BAUD_56000, id);
    // The menu ids follow the table's order: ID_BAUD_45 + 2 reads kBaudValues[2].
    const float baud = kBaudValues[id - ID_BAUD_45];
    st.BAUD = baud;
    // Only an open port is reopened: a stored name that is no port ("NULL",
    // "Disabled") is left alone.
    if (carriers().serial.portOpen())
        OpenCommPort(m_CommPort.get(), baud, 0, st.DATABITS, st.stopBits);
}

// ---- SoundCard -------------------------------------------------------------------

void CQuorvelDlg::OnSoundCard(unsigned id)
{
    int card;
    // The menu id becomes st.soundCardID: NOSOUND and AUTO map to their constants, and the card
    // items count from 0 at ID_SOUNDCARD_CARD1.
    switch (id) {
    case ID_SOUNDCARD_NOSOUND: card = SOUND_CARD_NONE; break;
    case ID_SOUNDCARD_AUTO: card = SOUND_CARD_AUTO; break;
    default:
        if (id < ID_SOUNDCARD_CARD1 || id > ID_SOUNDCARD_CARD4)
            return;
        card = int(id - ID_SOUNDCARD_CARD1);
        break;
    }
    CheckMenuRadio(ID_SOUNDCARD_NOSOUND, ID_SOUNDCARD_CARD4, id);
    // Only the stored number changes here; a running PSK engine is not restarted. OnModePsk31
    // passes the stored number to PskStart.
    st.soundCardID = card;
}

void CQuorvelDlg::OnSoundCardSetup()
{
    window_->showSoundCardSetup();
}

// ---- ComPort, TU_Setup and Dovetron ---------------------------------------------

void CQuorvelDlg::GrayPortMenus(int gray)
{
    // Only 0 enables; any other value grays the baud, RS-232 control and Dovetron items together.
    const bool enable = gray == 0;
    EnableMenuRange(ID_BAUD_45, ID_BAUD_56000, enable);
    EnableMenuRange(ID_RS232CONTROL_DISABLED, ID_RS232CONTROL_DTRXMIT, enable);
    EnableMenuRange(ID_DOVETRON_COMPUTER, ID_DOVETRON_TELETYPE, enable);
}

void CQuorvelDlg::OnComPort(int n)
{
    if (n < 1 || n > 8)
        return;
    // COM items follow ID_COMPORT_DISABLED, so n = 3 marks ID_COMPORT_DISABLED + 3, the COM3 item.
    CheckMenuRadio(ID_COMPORT_DISABLED, ID_COMPORT_COM8, ID_COMPORT_DISABLED + unsigned(n));
    // The items are enabled before the open is tried, whether or not it succeeds.
    GrayPortMenus(0);
    OpenCommPort("COM" + std::to_string(n), st.BAUD, 0, st.DATABITS, st.stopBits);
}

void CQuorvelDlg::OnComPortDisabled()
{
    CheckMenuRadio(ID_COMPORT_DISABLED, ID_COMPORT_COM8, ID_COMPORT_DISABLED);
    GrayPortMenus(1);
    // The old name is kept for the log line before "Disabled" replaces it.
    const std::string previous = m_CommPort.get();
    m_CommPort.set("Disabled");
    if (carriers().serial.portOpen()) {
        CloseCommPort();
        AddLog("Comm Port \"" + previous + "\" closed");
    }
}

void CQuorvelDlg::OnRs232Control(unsigned id)
{
    // The names are indexed by id - ID_RS232CONTROL_DISABLED, so their order must match the menu
    // ids.
    static const char* const kNames[] = {"ID_RS232CONTROL_DISABLED", "ID_RS232CONTROL_RTS",
                                         "ID_RS232CONTROL_DTR", "ID_RS232CONTROL_RTSXMIT",
                                         "ID_RS232CONTROL_DTRXMIT"};
    if (id < ID_RS232CONTROL_DISABLED || id > ID_RS232CONTROL_DTRXMIT)
        return;
    AddLog(std::string("Setting RS-232 control to ") + kNames[id - ID_RS232CONTROL_DISABLED]);
    // TxLine holds the menu id itself, not an index; markLineMenus passes it straight back to
    // CheckMenuRadio.
    st.TxLine = int(id);
    CheckMenuRadio(ID_RS232CONTROL_DISABLED, ID_RS232CONTROL_DTRXMIT, id);
}

void CQuorvelDlg::OnDovetronTeletype()
{
    AddLog("Keying Source sets DTR for teletype control for the Dovetron modem");
    CheckMenuRadio(ID_DOVETRON_COMPUTER, ID_DOVETRON_TELETYPE, ID_DOVETRON_TELETYPE);
    carriers().keying.setDovetronTeletype(true);
}

void CQuorvelDlg::OnDovetronComputer()
{
    AddLog("Keying Source clears DTR for Computer control for the Dovetron modem");
    CheckMenuRadio(ID_DOVETRON_COMPUTER, ID_DOVETRON_TELETYPE, ID_DOVETRON_COMPUTER);
    carriers().keying.setDovetronTeletype(false);
}

// ---- Option toggles of the Control menu -----------------------------------------

void CQuorvelDlg::toggleOption(std::atomic<int>& flag, unsigned id)
{
    // Only 1 counts as on: a flag of 2 is set to 1 and checked, although SyncOptionChecks already
    // shows any nonzero flag as checked.
    if (flag == 1) {
        flag = 0;
        view.menu.setChecked(id, false);
    } else {
        flag = 1;
        view.menu.setChecked(id, true);
    }
}

void CQuorvelDlg::OnAutostart() { toggleOption(st.QELTAutoStart, ID_CONTROL_AUTOSTART); }
void CQuorvelDlg::OnDiddle() { toggleOption(st.diddleEnable, ID_CONTROL_DIDDLE); }
void CQuorvelDlg::OnHeader() { toggleOption(st.headerEnable, ID_CONTROL_HEADER); }
void CQuorvelDlg::OnInternetLink() { toggleOption(st.internetLinkEnable, ID_CONTROL_INTERNETLINK); }
void CQuorvelDlg::OnNoTimer() { toggleOption(st.checkNoTimer, ID_CONTROL_NOTIMER); }

void CQuorvelDlg::SyncOptionChecks()
{
    view.menu.setChecked(ID_CONTROL_DIDDLE, st.diddleEnable != 0);
    view.menu.setChecked(ID_CONTROL_HEADER, st.headerEnable != 0);
    view.menu.setChecked(ID_CONTROL_AUTOSTART, st.QELTAutoStart != 0);
    view.menu.setChecked(ID_CONTROL_INTERNETLINK, st.internetLinkEnable != 0);
    view.menu.setChecked(ID_CONTROL_NOTIMER, st.checkNoTimer != 0);
    // The CW timer and break-signal marks are synced here too, though no toggle in this file
    // changes them.
    view.menu.setChecked(ID_CONTROL_AUTOCWIDTIMER, st.cwTimerCheck != 0);
    view.menu.setChecked(ID_TEST_SENDBREAK, st.sendBreakSignal != 0);
}

// ---- Recipient address ----------------------------------------------------------

void CQuorvelDlg::setRecipient(unsigned id, const char* address)
{
    st.QELTEmailAddress.set(address);
    AddLog(std::string("QELTEmailAddress overridden and changed to \"") + address + "\"");
    CheckMenuRadio(ID_RECIPIENT_QELT, ID_RECIPIENT_OTHER, id);
}

void CQuorvelDlg::OnRecipientQELT() { setRecipient(ID_RECIPIENT_QELT, "QELT@"); }
void CQuorvelDlg::OnRecipientAutostart() { setRecipient(ID_RECIPIENT_AUTOSTART, "AUTOSTART@"); }
void CQuorvelDlg::OnRecipient100() { setRecipient(ID_RECIPIENT_100, "100@"); }
void CQuorvelDlg::OnRecipientPodium() { setRecipient(ID_RECIPIENT_PODIUM, "PODIUM@"); }

void CQuorvelDlg::OnRecipientOther()
{
    // The Other item's caption becomes the address, stored with setCut rather than set.
    const std::string address = recipientOtherCaption_.get();
    st.QELTEmailAddress.setCut(address);
    if (address.find("OTHER@") != std::string::npos)
        AddLog("QELTEmailAddress default is \"OTHER@\", modify Quorvel.ini file and restart");
    // The log shows the stored value read back, not the caption.
    AddLog("QELTEmailAddress overridden and changed to \"" + st.QELTEmailAddress.get() + "\"");
    CheckMenuRadio(ID_RECIPIENT_QELT, ID_RECIPIENT_OTHER, ID_RECIPIENT_OTHER);
}

void CQuorvelDlg::SyncRecipientMenu()
{
    // The tests run in order: an exact "QELT" comes first, then substrings. "AUTOSTART@" picks the
    // Autostart item, but "QELT@" matches none of them and goes to the Other path.
    const std::string address = st.QELTEmailAddress.get();
    auto contains = [&](const char* word) { return address.find(word) != std::string::npos; };
    unsigned chosen = 0;
    if (address == "QELT") {
        // Each handler replaces the address with its item's fixed text and logs it; for example
        // "PODIUM-2" becomes "PODIUM@".
        OnRecipientQELT();
        chosen = ID_RECIPIENT_QELT;
    } else if (contains("AUTOSTART")) {
        OnRecipientAutostart();
        chosen = ID_RECIPIENT_AUTOSTART;
    } else if (contains("100")) {
        OnRecipient100();
        chosen = ID_RECIPIENT_100;
    } else if (contains("PODIUM")) {
        OnRecipientPodium();
        chosen = ID_RECIPIENT_PODIUM;
    }
    if (chosen != 0) {
        CheckMenuRadio(ID_RECIPIENT_QELT, ID_RECIPIENT_OTHER, chosen);
        return;
    }
    // An address that matches no item becomes the Other caption, and OnRecipientOther then writes
    // it back to st.QELTEmailAddress with a log line.
    recipientOtherCaption_.setCut(address);
    CheckMenuRadio(ID_RECIPIENT_QELT, ID_RECIPIENT_OTHER, ID_RECIPIENT_OTHER);
    OnRecipientOther();
}

// ---- Check marks and enabled items ----------------------------------------------

void CQuorvelDlg::CheckMenuRadio(unsigned first, unsigned last, unsigned id)
{
    view.menu.checkRadio(first, last, id);
}

void CQuorvelDlg::EnableMenuRange(unsigned first, unsigned last, bool enable)
{
    view.menu.enableRange(first, last, enable);
}

void CQuorvelDlg::markSoundCardMenu()
{
    const int card = st.soundCardID;
    unsigned id = ID_SOUNDCARD_NOSOUND;
    // AUTO marks its own item; 0..SOUND_CARD_LAST marks CARD1 + card; any other value,
    // SOUND_CARD_NONE included, marks NOSOUND.
    if (card == SOUND_CARD_AUTO)
        id = ID_SOUNDCARD_AUTO;
    else if (card >= 0 && card <= SOUND_CARD_LAST)
        id = ID_SOUNDCARD_CARD1 + unsigned(card);
    CheckMenuRadio(ID_SOUNDCARD_NOSOUND, ID_SOUNDCARD_CARD4, id);
}

void CQuorvelDlg::markLineMenus()
{
    // Each choice whose mode equals st.MODE moves the mark, so the last match wins; if none
    // matches, the mark stays where it was.
    for (const ModeChoice choice : {ModeChoice::Ascii, ModeChoice::Ita2, ModeChoice::Telex, ModeChoice::Military,
                                    ModeChoice::Psk31, ModeChoice::Cw}) {
        if (modeInfo(choice).mode == st.MODE)
            CheckMenuRadio(ID_MODE_MILITARY, ID_MODE_CW, modeInfo(choice).menuId);
    }
    for (std::size_t i = 0; i < kBaudValues.size(); ++i) {
        // The float comparison is exact: a stored rate not in kBaudValues leaves the baud mark
        // unchanged.
        if (kBaudValues[i] == st.BAUD)
            CheckMenuRadio(ID_BAUD_45, ID_BAUD_56000, ID_BAUD_45 + unsigned(i));
    }
    // This relies on TxLine holding an RS-232 menu id, as OnRs232Control stores it.
    CheckMenuRadio(ID_RS232CONTROL_DISABLED, ID_RS232CONTROL_DTRXMIT, unsigned(st.TxLine.load()));
}

}  // namespace quorvel
