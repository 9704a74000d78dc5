#include "app/StationSessionHost.h"

#include "app/QuorvelDlg.h"

#include <memory>

namespace quorvel {

void StationSessionHost::AddLog(const std::string& text) { dlg_.AddLog(text); }

int StationSessionHost::mode() const { return dlg_.st.MODE; }
int StationSessionHost::autoLine72() const { return dlg_.st.QELTAutoLine72; }
bool StationSessionHost::autoStart() const { return dlg_.st.QELTAutoStart != 0; }
bool StationSessionHost::schedulerEnabled() const { return dlg_.st.scheduleEnable != 0; }
bool StationSessionHost::transmitterOn() const { return dlg_.st.transmitOn != 0; }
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

std::size_t StationSessionHost::queueCount() const { return dlg_.m_queueList.size(); }

std::size_t StationSessionHost::queuedFileCount(const std::string& fileField) const
{
    return dlg_.m_queueList.countOf(fileField);
}

void StationSessionHost::CmTX() { dlg_.CmTX(); }
void StationSessionHost::CmRX() { dlg_.CmRX(); }
void StationSessionHost::IdleWait(int quietBefore, int idleSeconds, int quietAfter)
{
    dlg_.IdleWait(quietBefore, idleSeconds, quietAfter);
}
void StationSessionHost::WaitSeconds(int n) { dlg_.WaitSeconds(n); }
void StationSessionHost::putOnAir(char c, const AirOptions& options, AirLine& line, AirClient* client)
{
    dlg_.putOnAir(c, options, line, client);
}

bool StationSessionHost::takeTxBusy() { return dlg_.takeTxBusy("Session"); }
bool StationSessionHost::tryTakeTxBusy() { return dlg_.tryTakeTxBusy(); }
bool StationSessionHost::txBusy() const { return dlg_.st.txBusy != 0; }
void StationSessionHost::releaseTxBusy() { dlg_.releaseTxBusy(); }
bool StationSessionHost::sendUnderWay() const { return dlg_.st.txBusy != 0 || dlg_.st.localLock != 0; }
platform::WakeList::Subscription StationSessionHost::subscribeSendState(std::function<void()> wake)
{
    return dlg_.st.sendStateWakes.subscribe(std::move(wake));
}

EchoRing& StationSessionHost::echoRing() { return dlg_.st.txEchoRing; }
void StationSessionHost::setSendText(const std::string& text) { dlg_.view.fields.set(ids::IDC_SEND_TEXT, text); }
std::string StationSessionHost::sendText() const { return dlg_.view.fields.get(ids::IDC_SEND_TEXT); }
void StationSessionHost::appendSendText(const std::string& text, std::size_t keepLast)
{
    dlg_.view.fields.append(ids::IDC_SEND_TEXT, text, keepLast);
}
ChatUserList& StationSessionHost::chatUsers() { return dlg_.m_chatUsers; }

const ShutdownSignal& StationSessionHost::shutdown() const { return dlg_.shutdown(); }

}  // namespace quorvel
