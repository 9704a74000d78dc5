#pragma once
// `txBusy`: who owns the transmitter while a file or a chat line is in
// transmission. A file's sender waits for it (pumping); a chat session takes
// it without waiting; the ADMIN session never takes it. Any thread.

#include "station/ShutdownSignal.h"
#include "station/StationState.h"
#include "platform/Pump.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quorvel {

class TxBusy {
public:
    // `log` says why a take was refused; `released` wakes whoever waits for
    // the end of a send.
    TxBusy(StationState& st, platform::Pump& pump, const ShutdownSignal& shutdown,
           std::function<void(const std::string&)> log, std::function<void()> released)
        : st_(st), pump_(pump), shutdown_(shutdown), log_(std::move(log)), released_(std::move(released))
    {
    }

    // Takes txBusy for `who`, waiting (pumping) while another thread holds it;
    // false when the close request ends the wait, or when this thread holds
    // it already (a nested send would wait for ever: logged).
    bool take(const std::string& who);
    // Takes it when it is clear, without waiting.
    bool tryTake();
    void release();
    // Threads that have found it taken and wait for it.
    int waiters() const { return waiters_.load(); }

private:
    StationState& st_;
    platform::Pump& pump_;
    const ShutdownSignal& shutdown_;
    std::function<void(const std::string&)> log_;
    std::function<void()> released_;
    std::atomic<std::thread::id> owner_{};
    std::atomic<int> waiters_{0};
};

}  // namespace quorvel
