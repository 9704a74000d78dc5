/*
 * Claims the shared txBusy flag by swapping it from 0 to 1 and records the owner thread, so a
 * nested take is refused; take pumps until the swap wins or closing is requested, and release
 * clears both and then calls the released hook.
 */
#include "air/TxBusy.h"

namespace quorvel {

bool TxBusy::take(const std::string& who)
{
    const auto self = std::this_thread::get_id();
    if (owner_.load() == self) {
        // A second send nested inside the first on one thread would wait for ever.
        log_(who + " : A transmission is already under way on this thread");
        return false;
    }
    bool taken = false;
    bool waiting = false;
    pump_.waitUntil([this, &taken, &waiting] {
        int expected = 0;
        if (!taken)
            taken = st_.txBusy.compare_exchange_strong(expected, 1);
        // A waiter is counted once, at its first failed swap, and uncounted after the wait
        // whichever way it ends.
        if (!taken && !waiting) {
            waiting = true;
            ++waiters_;
            pump_.notify();
        }
        return taken || shutdown_.requested();
    });
    if (waiting)
        --waiters_;
    if (!taken)
        return false;  // the station closes
    owner_ = self;
    return true;
}

bool TxBusy::tryTake()
{
    int expected = 0;
    if (!st_.txBusy.compare_exchange_strong(expected, 1))
        return false;
    owner_ = std::this_thread::get_id();
    return true;
}

void TxBusy::release()
{
    owner_ = std::thread::id();
    st_.txBusy = 0;
    released_();
}

}  // namespace quorvel
