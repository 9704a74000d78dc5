// The send state: who owns the transmitter (txBusy) while a character goes to
// the air, and the wake-up that every change of the send state gives.

#include "app/QuorvelDlg.h"

#include <thread>

namespace quorvel {

bool CQuorvelDlg::takeTxBusy(const std::string& who)
{
    const auto self = std::this_thread::get_id();
    if (txBusyOwner_.load() == self) {
        // A second send nested inside the first on one thread would wait for ever.
        AddLog(who + " : A transmission is already under way on this thread");
        return false;
    }
    bool taken = false;
    bool waiting = false;
    pump_.waitUntil([this, &taken, &waiting] {
        int expected = 0;
        if (!taken)
            taken = st.txBusy.compare_exchange_strong(expected, 1);
        if (!taken && !waiting) {
            waiting = true;
            ++txBusyWaiters_;
            pump_.notify();
        }
        return taken || shutdown_.requested();
    });
    if (waiting)
        --txBusyWaiters_;
    if (!taken)
        return false;  // the station closes
    txBusyOwner_ = self;
    return true;
}

bool CQuorvelDlg::tryTakeTxBusy()
{
    int expected = 0;
    if (!st.txBusy.compare_exchange_strong(expected, 1))
        return false;
    txBusyOwner_ = std::this_thread::get_id();
    return true;
}

void CQuorvelDlg::releaseTxBusy()
{
    txBusyOwner_ = std::thread::id();
    st.txBusy = 0;
    sendStateChanged();
}

void CQuorvelDlg::sendStateChanged()
{
    pump_.notify();
    st.sendStateWakes.wakeAll();
}

}  // namespace quorvel
