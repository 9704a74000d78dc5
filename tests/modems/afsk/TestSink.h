#pragma once
// An audio sink for the sound tests, standing in for a sound card: it records
// every sample it is given. Optionally it plays at the pace of a card on the
// station's clock (each write returns when its samples have played), holds
// writes at a gate until the test lets them through, stalls for real time, or
// fails. Its state is shared, so the test can read it after the output has let
// go of the sink.

#include "platform/Clock.h"
#include "platform/audio/AudioSink.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

struct TestSinkState {
    explicit TestSinkState(platform::Clock& c) : clock(c) {}

    platform::Clock& clock;
    bool paced = false;          // writes take their playing time on the clock
    platform::Nanos stallNs = 0;  // real time each write takes
    int failAfterWrites = INT_MAX;

    std::mutex mutex;
    std::condition_variable changed;
    int gate = INT_MAX;  // writes that may complete
    int writesStarted = 0;
    int writesDone = 0;
    int closes = 0;
    std::vector<std::int16_t> samples;
    platform::Nanos playedUntil = 0;

    void allow(int writes)
    {
        std::lock_guard lock(mutex);
        gate = writes;
        changed.notify_all();
    }
    int started()
    {
        std::lock_guard lock(mutex);
        return writesStarted;
    }
    std::size_t sampleCount()
    {
        std::lock_guard lock(mutex);
        return samples.size();
    }
    std::vector<std::int16_t> recorded()
    {
        std::lock_guard lock(mutex);
        return samples;
    }
};

class TestSink final : public platform::AudioSink {
public:
    explicit TestSink(std::shared_ptr<TestSinkState> state) : state_(std::move(state)) {}
    ~TestSink() override { close(); }

    bool write(const std::int16_t* samples, std::size_t count) override
    {
        auto& s = *state_;
        platform::Nanos until = 0;
        {
            std::unique_lock lock(s.mutex);
            const int index = s.writesStarted++;
            if (index >= s.failAfterWrites) {
                error_ = "the test card was unplugged";
                return false;
            }
            s.changed.notify_all();
            if (index >= s.gate) {
                // Idle only while really held: a moment's idleness would let a
                // virtual clock jump past this write.
                platform::VirtualClock::IdleScope idle(s.clock);
                s.changed.wait(lock, [&] { return index < s.gate; });
            }
            s.samples.insert(s.samples.end(), samples, samples + count);
            s.playedUntil = std::max(s.playedUntil, s.clock.monotonicNs()) +
                            platform::Nanos(count) * platform::kAudioNanosPerSample;
            until = s.playedUntil;
        }
        if (s.stallNs > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(s.stallNs));
        if (s.paced)
            s.clock.sleepUntil(until);
        std::lock_guard lock(s.mutex);
        ++s.writesDone;
        s.changed.notify_all();
        return true;
    }
    bool drain() override { return true; }
    void close() override
    {
        if (closed_)
            return;
        closed_ = true;
        std::lock_guard lock(state_->mutex);
        ++state_->closes;
    }
    int underrunCount() const override { return 0; }
    const std::string& lastError() const override { return error_; }

private:
    std::shared_ptr<TestSinkState> state_;
    std::string error_;
    bool closed_ = false;
};

}  // namespace quorvel::testing
