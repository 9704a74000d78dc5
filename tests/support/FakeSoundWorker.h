#pragma once
// A sound worker that keys nothing and records what it is given: the tone set-up
// of every start, every code queued, every stop. A queued code is taken at
// once, so a producer never waits for it.

#include "station/SoundWorker.h"

#include <mutex>
#include <vector>

namespace quorvel::test {

class FakeSoundWorker final : public SoundWorker {
public:
    struct Record {
        std::vector<ToneSetup> starts;
        std::vector<int> codes;
        int stops = 0;
        int drops = 0;
    };

    void start(const ToneSetup& setup) override
    {
        std::lock_guard lock(mutex_);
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
    void stopAndWait() override { requestStop(); }
    bool running() const override
    {
        std::lock_guard lock(mutex_);
        return running_;
    }
    void queueCode(int code) override
    {
        std::lock_guard lock(mutex_);
        record_.codes.push_back(code);
    }
    int queuedCount() const override { return 0; }
    void dropQueue() override
    {
        std::lock_guard lock(mutex_);
        ++record_.drops;
    }
    void setChangeHook(std::function<void()>) override {}
    void setFailureHook(std::function<void(const std::string&)>) override {}

    Record record() const
    {
        std::lock_guard lock(mutex_);
        return record_;
    }

private:
    mutable std::mutex mutex_;
    Record record_;
    bool running_ = false;
};

}  // namespace quorvel::test
