#include "app/StationSessionHost.h"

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

std::vector<MailHandOver> StationSessionHost::handOverStoredMails(const std::vector<MailForQueue>& mails)
{
    // Shared with the operation: it may still run after a close made the wait
    // give up.
    auto outcomes = std::make_shared<std::vector<MailHandOver>>(mails.size(), MailHandOver::Refused);
    dlg_.callOnUiThread([this, &mails, outcomes] {
        // A name answered 250 is on the disk before it is queued, so that a
        // crash never loses it: the names the queue takes, in one write; and
        // its file goes under the name only then, so that a mail refused for
        // want of room for its name leaves an older file of that name as it
        // was. (A name the queue refuses goes to SubmitToQueue alone, which
        // says why.)
        const bool autoStart = dlg_.st.QELTAutoStart != 0;
        std::vector<std::size_t> which;
        std::vector<std::string> queueable;
        for (std::size_t i = 0; i < mails.size(); ++i) {
            if (dlg_.queueTakesName(mails[i].name)) {
                which.push_back(i);
                queueable.push_back(mails[i].name);
            }
        }
        std::vector<bool> kept(mails.size(), true);
        if (autoStart) {
            const bool unsent = dlg_.keepUnsentMails(queueable);
            for (const std::size_t i : which)
                kept[i] = unsent;
        } else {
            const std::vector<ScheduleTempName> written = dlg_.AppendScheduleTemp(queueable);
            for (std::size_t k = 0; k < which.size(); ++k)
                kept[which[k]] = written[k] == ScheduleTempName::Listed || written[k] == ScheduleTempName::Late;
        }
        for (std::size_t i = 0; i < mails.size(); ++i) {
            const std::string& name = mails[i].name;
            if (!kept[i]) {
                (*outcomes)[i] = autoStart ? MailHandOver::NotRecordedUnsent : MailHandOver::NotRecorded;
                continue;
            }
            if (mails[i].place && dlg_.queueTakesName(name) && !mails[i].place()) {
                (*outcomes)[i] = MailHandOver::NotPlaced;
                if (autoStart)
                    dlg_.unsentMailsLeave({name});
                continue;
            }
            dlg_.view.setComboText(name);
            dlg_.m_queueList.setCurrent(0);
            if (dlg_.SubmitToQueue(name))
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
