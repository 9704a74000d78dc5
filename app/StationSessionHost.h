#pragma once
// The session host over the main window: how the mail, chat and ADMIN session
// threads reach the station. Every operation may be called from any thread.

#include "station/SessionHost.h"

namespace quorvel {

class CQuorvelDlg;

class StationSessionHost final : public SessionHost {
public:
    explicit StationSessionHost(CQuorvelDlg& dlg) : dlg_(dlg) {}

    void AddLog(const std::string& text) override;

    int autoLine72() const override;
    bool autoStart() const override;
    std::string recipientAddress() const override;
    std::vector<std::string> bannedWords() const override;
    bool useSubjectFileName() const override;
    std::string smtpServerName() const override;
    std::string dataFolder() const override;

    using SessionHost::handOverMails;
    std::vector<MailHandOver> handOverStoredMails(const std::vector<MailForQueue>& mails) override;
    std::size_t queuedFileCount(const std::string& fileField) const override;

    bool transmit(const SessionText& text) override;
    void releaseIdleTransmitter() override;

    bool tryTakeTxBusy() override;
    bool txBusy() const override;
    void releaseTxBusy() override;
    platform::WakeList::Subscription subscribeSendState(std::function<void()> wake) override;

    EchoRing& echoRing() override;
    ChatUserList& chatUsers() override;

    const ShutdownSignal& shutdown() const override;

private:
    CQuorvelDlg& dlg_;
};

}  // namespace quorvel
