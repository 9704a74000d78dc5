#include "app/StationSessionHost.h"

#include "air/Transmission.h"
#include "app/QuorvelDlg.h"
#include "scheduler/ScheduleTempFile.h"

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
        // A name answered 250 is on the disk before it is queued, so that a
        // crash never loses it: the names the queue takes, in one write.
        // (Under autostart no name is recorded; a name the queue refuses goes
        // to SubmitToQueue alone, which says why.)
        std::vector<ScheduleTempName> kept(names.size(), ScheduleTempName::Listed);
        if (dlg_.st.QELTAutoStart == 0) {
            std::vector<std::size_t> which;
            std::vector<std::string> queueable;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (dlg_.queueTakesName(names[i])) {
                    which.push_back(i);
                    queueable.push_back(names[i]);
                }
            }
            const std::vector<ScheduleTempName> written = dlg_.AppendScheduleTemp(queueable);
            for (std::size_t k = 0; k < which.size(); ++k)
                kept[which[k]] = written[k];
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (kept[i] == ScheduleTempName::Lost) {
                (*outcomes)[i] = MailHandOver::NotRecorded;
                continue;
            }
            dlg_.view.setComboText(names[i]);
            dlg_.m_queueList.setCurrent(0);
            if (dlg_.SubmitToQueue(names[i]))
                (*outcomes)[i] = MailHandOver::Queued;
        }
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
