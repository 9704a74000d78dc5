#pragma once
// A sound worker that keys nothing and records what it is given: the tone set-up
// of every start, every code queued, every stop and finish. Without a clock a
// queued code is taken at once, so a producer never waits for it; with one it
// stays queued for one character time (at 45.45 baud) of that clock, so that
// the station's idle phases are paced as a real worker paces them. A stopped
// worker has ended at once. fail() reports a failure as a real worker would.

#include "platform/Clock.h"
#include "station/SoundWorker.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel::test {

class FakeSoundWorker final : public SoundWorker {
public:
    struct Record {
        std::vector<ToneSetup> starts;
        std::vector<int> codes;
        int stops = 0;
        int finishes = 0;
        int drops = 0;
    };

    static constexpr platform::Nanos kCharacterNs = 165 * platform::kNanosPerMs;

    explicit FakeSoundWorker(platform::Clock* clock = nullptr) : clock_(clock) {}

    void start(const ToneSetup& setup) override
    {
        std::lock_guard lock(mutex_);
        if (running_)
            return;
        record_.starts.push_back(setup);
        running_ = true;
    }
    void requestStop() override
    {
        std::lock_guard lock(mutex_);
        if (running_)
            ++record_.stops;
        running_ = false;
    }
    void requestFinish() override
    {
        std::lock_guard lock(mutex_);
        if (running_)
            ++record_.finishes;
        running_ = false;
    }
    void stopAndWait() override { requestStop(); }
    bool running() const override
    {
        std::lock_guard lock(mutex_);
        return running_;
    }
    bool ended() const override { return !running(); }
    // Its output is open as soon as it starts.
    bool outputOpened() const override
    {
        std::lock_guard lock(mutex_);
        return !record_.starts.empty();
    }
    ToneSetup setup() const override
    {
        std::lock_guard lock(mutex_);
        return record_.starts.empty() ? ToneSetup{} : record_.starts.back();
    }
    void queueCode(int code) override
    {
        SoundFailure failure;
        {
            std::lock_guard lock(mutex_);
            record_.codes.push_back(code);
            if (clock_)
                queuedAt_ = clock_->monotonicNs();
            if (!failAt_ || failAt_->first != code)
                return;
            failure = failAt_->second;
            failAt_.reset();
        }
        fail(failure);
    }
    int queuedCount() const override
    {
        std::lock_guard lock(mutex_);
        return queuedAt_ && clock_->monotonicNs() < *queuedAt_ + kCharacterNs ? 1 : 0;
    }
    void dropQueue() override
    {
        std::lock_guard lock(mutex_);
        ++record_.drops;
        queuedAt_.reset();
    }
    void setChangeHook(std::function<void()>) override {}
    void setFailureHook(std::function<void(const SoundFailure&)> hook) override
    {
        std::lock_guard lock(mutex_);
        failureHook_ = std::move(hook);
    }

    // The worker fails, once, as it is given `code`.
    void failWhenQueued(int code, const SoundFailure& failure)
    {
        std::lock_guard lock(mutex_);
        failAt_.emplace(code, failure);
    }

    // Ends the worker as a failing one does, on the calling thread.
    void fail(const SoundFailure& failure)
    {
        std::function<void(const SoundFailure&)> hook;
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            hook = failureHook_;
        }
        if (hook)
            hook(failure);
    }

    Record record() const
    {
        std::lock_guard lock(mutex_);
        return record_;
    }

private:
    mutable std::mutex mutex_;
    Record record_;
    bool running_ = false;
    platform::Clock* clock_;
    std::optional<platform::Nanos> queuedAt_;
    std::function<void(const SoundFailure&)> failureHook_;
    std::optional<std::pair<int, SoundFailure>> failAt_;
};

}  // namespace quorvel::test
