#include "app/StationSessionHost.h"

#include "app/QuorvelDlg.h"

#include <memory>

namespace quorvel {

void StationSessionHost::AddLog(const std::string& text) { dlg_.AddLog(text); }

int StationSessionHost::autoLine72() const { return dlg_.st.QELTAutoLine72; }
bool StationSessionHost::autoStart() const { return dlg_.st.QELTAutoStart != 0; }
std::string StationSessionHost::recipientAddress() const { return dlg_.st.QELTEmailAddress.get(); }

std::vector<std::string> StationSessionHost::bannedWords() const
{
    std::lock_guard lock(dlg_.st.badWordMutex);
    return dlg_.st.badWordList;
}

bool StationSessionHost::useSubjectFileName() const { return dlg_.st.QELTUseSubjectFileName != 0; }
std::string StationSessionHost::smtpServerName() const { return dlg_.st.smtpServerName.get(); }
std::string StationSessionHost::dataFolder() const { return dlg_.QELTDataPath.get(); }

std::vector<MailHandOver> StationSessionHost::handOverMails(const std::vector<std::string>& names)
{
    // Shared with the operation: it may still run after a close made the wait
    // give up.
    auto outcomes = std::make_shared<std::vector<MailHandOver>>(names.size(), MailHandOver::Refused);
    dlg_.callOnUiThread([this, names, outcomes] {
        std::vector<std::string> scheduled;
        for (std::size_t i = 0; i < names.size(); ++i) {
            dlg_.view.setComboText(names[i]);
            dlg_.m_queueList.setCurrent(0);
            if (!dlg_.SubmitToQueue(names[i]))
                continue;
            (*outcomes)[i] = MailHandOver::Queued;
            if (dlg_.st.QELTAutoStart == 0)
                scheduled.push_back(names[i]);
        }
        // Also with none: the names that earlier appends could not record go
        // into the file now.
        dlg_.AppendScheduleTemp(scheduled);
        return true;
    });
    return *outcomes;
}

std::size_t StationSessionHost::queuedFileCount(const std::string& fileField) const
{
    return dlg_.m_queueList.countOf(fileField);
}

bool StationSessionHost::transmit(const SessionText& text) { return transmitSessionText(dlg_.transmitter(), text); }
void StationSessionHost::releaseIdleTransmitter() { quorvel::releaseIdleTransmitter(dlg_.transmitter()); }

bool StationSessionHost::tryTakeTxBusy() { return dlg_.txBusy().tryTake(); }
bool StationSessionHost::txBusy() const { return dlg_.st.txBusy != 0; }
void StationSessionHost::releaseTxBusy() { dlg_.txBusy().release(); }
platform::WakeList::Subscription StationSessionHost::subscribeSendState(std::function<void()> wake)
{
    return dlg_.st.sendStateWakes.subscribe(std::move(wake));
}

EchoRing& StationSessionHost::echoRing() { return dlg_.st.txEchoRing; }
ChatUserList& StationSessionHost::chatUsers() { return dlg_.m_chatUsers; }

const ShutdownSignal& StationSessionHost::shutdown() const { return dlg_.shutdown(); }

}  // namespace quorvel
