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
    // Mails queued while their names could not be recorded: recorded first, so
    // that the reload queues them again.
    catchUpScheduleTemp();
    m_queueList.clear();
    st.transferCancel = 0;
    m_flowStatus.SetWindowText("");
    AddLog("OnReload : Reloading Schedule List");
    if (st.QELTAutoStart)
        return;
    GetSchedule(m_scheduleTempPath.get());
    GetSchedule(m_schedulePath.get());
}

}  // namespace quorvel
