// What the station does not have yet: the configuration dump (Quorvel.cfg),
// the mail and chat servers and the sound worker that keys tones. Start-up and
// the transmitter call these at their places; they do nothing and say nothing.

#include "app/QuorvelDlg.h"

namespace quorvel {

void CQuorvelDlg::RestoreConfig() {}
void CQuorvelDlg::StartServers() {}
void CQuorvelDlg::StopServers() {}
void CQuorvelDlg::startSoundWorker() {}
void CQuorvelDlg::stopSoundWorker() {}
void CQuorvelDlg::dropSoundQueue() {}
bool CQuorvelDlg::soundWorkerAccepts(int) { return false; }

}  // namespace quorvel
