// The wake-up that every change of the send state gives (txBusy's owner is
// air/TxBusy).

#include "app/QuorvelDlg.h"

namespace quorvel {

void CQuorvelDlg::sendStateChanged()
{
    pump_.notify();
    st.sendStateWakes.wakeAll();
}

}  // namespace quorvel
