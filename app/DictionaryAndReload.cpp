// The replacement dictionary, loaded at start-up and again with the queue, and
// the reload of the transmit queue from the schedule scripts.

#include "app/QuorvelDlg.h"

namespace quorvel {

void CQuorvelDlg::loadDictionary()
{
    transmitter_.dictionary().LoadJson("ascii_dict.json", [this](const std::string& text) { AddLog(text); });
}

void CQuorvelDlg::ReloadDictionaryAndQueue()
{
    loadDictionary();
    OnReload();
}

void CQuorvelDlg::OnReload()
{
    // Mails whose names schedule_temp.lst could not take: listed first, so that
    // the reload queues them again; those it still cannot take are queued
    // from the station's record, after the list's.
    const std::vector<std::string> late = catchUpScheduleTemp();
    m_queueList.clear();
    st.transferCancel = 0;
    m_flowStatus.SetWindowText("");
    AddLog("OnReload : Reloading Schedule List");
    // Mails answered under autostart and not yet sent are queued again (as
    // mails are); under autostart the schedule scripts are not read.
    if (st.QELTAutoStart) {
        queueUnsentMails();
        return;
    }
    GetSchedule(m_scheduleTempPath.get());
    queueLateNames(late);
    GetSchedule(m_schedulePath.get());
    queueUnsentMails();
}

}  // namespace quorvel
