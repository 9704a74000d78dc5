// What the station does not have yet: the mail and chat servers. Start-up and
// closing call these at their places; they do nothing and say nothing.

#include "app/QuorvelDlg.h"

namespace quorvel {

void CQuorvelDlg::StartServers() {}
void CQuorvelDlg::StopServers() {}

}  // namespace quorvel
