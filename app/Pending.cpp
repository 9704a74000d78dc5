// Operations whose parts of the station are still being built. Each does
// nothing yet and says nothing; they shrink away as the parts land.

#include "app/QuorvelDlg.h"

namespace quorvel {

namespace {
// An engine that is not transmitting: nothing pending, everything dropped.
class IdlePsk final : public PskOps {
public:
    int PskStart(int) override { return 1; }
    void PskModeChange() override {}
    void PskTransmitStart() override {}
    void PskTransmitStop() override {}
    void PskCancel() override {}
    void PskSetCentre(int) override {}
    void PskSetCwIdText(const std::string&) override {}
    void PskSendChar(int, int) override {}
    int PskPendingCount() override { return 0; }
    void PskPrepareStop() override {}
};
}  // namespace

std::unique_ptr<PskOps> makeIdlePsk() { return std::make_unique<IdlePsk>(); }

void CQuorvelDlg::ReadIniFile() {}
void CQuorvelDlg::RestoreConfig() {}
void CQuorvelDlg::GetSchedule(const std::string&) {}
void CQuorvelDlg::ExecuteCommand(const std::string&) {}
void CQuorvelDlg::SetCallSign(const std::string&) {}
void CQuorvelDlg::SyncRecipientMenu() {}
void CQuorvelDlg::StartServers() {}
void CQuorvelDlg::StopServers() {}
void CQuorvelDlg::Cwid(const std::string&) {}
void CQuorvelDlg::afterSoundCardStep() {}
void CQuorvelDlg::OnBaudCommand(unsigned) {}
void CQuorvelDlg::OnRecipientCommand(unsigned) {}
void CQuorvelDlg::OnLaterCommand(unsigned) {}
void CQuorvelDlg::startSoundWorker() {}
void CQuorvelDlg::stopSoundWorker() {}
void CQuorvelDlg::dropSoundQueue() {}
bool CQuorvelDlg::soundWorkerAccepts(int) { return false; }

}  // namespace quorvel
