#include "station/ShutdownSignal.h"

namespace quorvel {

void ShutdownSignal::request()
{
    // Only the first call sees false here, so the wake and the hook run once.
    if (requested_.exchange(true))
        return;
    wake_.signal();
    std::function<void()> hook;
    {
        // Copied under the lock, then called after the lock is released.
        std::lock_guard lock(hookMutex_);
        hook = hook_;
    }
    if (hook)
        hook();
}

void ShutdownSignal::setHook(std::function<void()> hook)
{
    std::lock_guard lock(hookMutex_);
    hook_ = std::move(hook);
}

}  // namespace quorvel
