// The call sign and the texts made from it, the Control menu's option toggles,
// the recipient address menu, and the dispatch of the menu commands of the
// options, identification, test, mode, speed and sound-card menus.

#include "app/QuorvelDlg.h"

namespace quorvel {

using namespace ids;

// ---- Option toggles ------------------------------------------------------

void CQuorvelDlg::toggleOption(std::atomic<int>& flag, unsigned id)
{
    // Any value other than 1 is treated as off and becomes 1; the flag and its check mark always
    // change together.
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
    // Here any nonzero flag shows as checked, so a flag of 2 appears on but toggles to 1, not to
    // 0.
    view.menu.setChecked(ID_CONTROL_DIDDLE, st.diddleEnable != 0);
    view.menu.setChecked(ID_CONTROL_HEADER, st.headerEnable != 0);
    view.menu.setChecked(ID_CONTROL_AUTOSTART, st.QELTAutoStart != 0);
    view.menu.setChecked(ID_CONTROL_INTERNETLINK, st.internetLinkEnable != 0);
    view.menu.setChecked(ID_CONTROL_NOTIMER, st.checkNoTimer != 0);
    view.menu.setChecked(ID_CONTROL_AUTOCWIDTIMER, st.cwTimerCheck != 0);
    view.menu.setChecked(ID_TEST_SENDBREAK, st.sendBreakSignal != 0);
}

// ---- Recipient address ---------------------------------------------------

void CQuorvelDlg::setRecipient(unsigned id, const char* address)
{
    // A fixed address is stored with set and logged in full each time.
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
    const std::string address = recipientOtherCaption_.get();
    // The caption goes in through setCut, and the log below reads the stored value back, which can
    // differ from the caption.
    st.QELTEmailAddress.setCut(address);
    if (address.find("OTHER@") != std::string::npos)
        AddLog("QELTEmailAddress default is \"OTHER@\", modify Quorvel.ini file and restart");
    AddLog("QELTEmailAddress overridden and changed to \"" + st.QELTEmailAddress.get() + "\"");
    CheckMenuRadio(ID_RECIPIENT_QELT, ID_RECIPIENT_OTHER, ID_RECIPIENT_OTHER);
}

void CQuorvelDlg::SyncRecipientMenu()
{
    const std::string address = st.QELTEmailAddress.get();
    auto contains = [&](const char* word) { return address.find(word) != std::string::npos; };
    unsigned chosen = 0;
    // Only an exact "QELT" matches the first test; the others look for substrings, checked in
    // order, so "100@" picks the 100 item.
    if (address == "QELT") {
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
    // With no match the address becomes the Other caption, and OnRecipientOther stores it back and
    // logs it.
    recipientOtherCaption_.setCut(address);
    CheckMenuRadio(ID_RECIPIENT_QELT, ID_RECIPIENT_OTHER, ID_RECIPIENT_OTHER);
    OnRecipientOther();
}

}  // namespace quorvel
