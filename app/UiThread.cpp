// Calls onto the user-interface thread: an operation handed over by another
// thread and waited for, the queue submission that goes that way, and the
// dispatch of waiting messages.

#include "app/QuorvelDlg.h"
#include "scheduler/ScheduleTempFile.h"

#include <atomic>
#include <memory>

namespace quorvel {

bool CQuorvelDlg::callOnUiThread(std::function<bool()> operation)
{
    if (pump_.isUiThread())
        return operation();
    // One indivisible operation on the user-interface thread; the caller sleeps
    // until it has run. At the close request a caller whose operation has not
    // started withdraws it (it never runs, so its false is the whole truth); one
    // that has started is waited for, and its own waits end at the close.
    enum : int { kPending, kRunning, kWithdrawn };
    struct Outcome {
        std::atomic<int> state{kPending};
        std::atomic<bool> done{false};
        bool result = false;  // written before `done`
    };
    auto outcome = std::make_shared<Outcome>();
    pump_.post([this, operation = std::move(operation), outcome] {
        int pending = kPending;
        const int next = closing() ? kWithdrawn : kRunning;
        if (!outcome->state.compare_exchange_strong(pending, next) || next == kWithdrawn)
            return;
        outcome->result = operation();
        outcome->done = true;
        pump_.notify();
    });
    ++uiCallsWaiting_;
    pump_.waitUntil([&] { return outcome->done.load() || closing(); });
    --uiCallsWaiting_;
    int pending = kPending;
    outcome->state.compare_exchange_strong(pending, kWithdrawn);
    if (outcome->state.load() == kWithdrawn)
        return false;
    pump_.waitUntil([&] { return outcome->done.load(); });
    return outcome->result;
}

void CQuorvelDlg::DrainMessageQueue()
{
    pump_.drain();
}

}  // namespace quorvel
