// Operations whose parts of the station are still being built. Each does
// nothing yet and says nothing; they shrink away as the parts land.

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
