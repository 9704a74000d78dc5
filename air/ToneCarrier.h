#pragma once
// The tone worker as a carrier: a sound worker started at transmitter-on (and
// by the first code of a tone mode while keyed) with the tone set-up of that
// moment, one code queued at a time, kept in step with the settings between
// sends, stopped at transmitter-off; and its failures, carried to the
// user-interface thread.

#include "air/Carrier.h"
#include "station/SoundWorker.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel {

class ToneCarrier final : public Carrier {
public:
    // `carryOut` runs what a failure means for the station (transmitter-off,
    // its box) on the user-interface thread, after the failure's log line.
    ToneCarrier(const CarrierContext& context, std::function<void(const SoundFailure&)> carryOut);
    ~ToneCarrier() override;

    // The worker that keys tones (none until one is set). Set it only before
    // the station starts: from then on other threads use it.
    SoundWorker& worker() { return *worker_; }
    void setWorker(std::unique_ptr<SoundWorker> worker);

    // Transmitter-on in a mode that the worker keys, with a sound card chosen
    // (under the transmitter's lock): a worker with the tone set-up of now.
    void start();
    // Right after start(), outside the lock: waits at most two seconds for the
    // worker's sound output to open, and says when it failed.
    void settle();
    // Transmitter-off in a mode that the worker keys, with a sound card or
    // without: what is still queued is dropped. finish() (after the two
    // seconds of transmitter-off) asks the worker to stop.
    void dropQueue();
    void finish() { worker_->requestStop(); }
    // The first code of a mode that the worker keys, while the transmitter is
    // on, brings a worker when none runs (after PSK31 or Morse, for instance).
    void startIfKeyed();
    // One code to the worker once its queue is empty; without a worker
    // running the code is dropped (said once) and paced.
    void send(int code) override;
    void markStart() override { failuresAtStart_ = failures_.load(); }
    bool failedSinceStart() const override { return failures_.load() != failuresAtStart_; }
    std::string failedWhat() const override { return "Sound output"; }
    // At the start of a send in a mode that the worker keys, while keyed: the
    // worker follows a speed or a character shape changed since it started.
    void keepInStep();

    // Asks the worker to stop and waits for its end (pumping).
    void stopAndWait();

private:
    // Derives the tone centre, the half shift, the sample rate and the noise
    // flag of the next worker from the settings.
    void setToneParameters();
    // Starts a worker with the tone parameters unless one runs; a worker
    // asked to stop or finish is awaited first (pumping).
    void startWorker();
    void waitForEnd();
    // Queues the code once the worker's queue is empty; false when no worker
    // runs.
    bool accepts(int code);
    // On the worker's thread.
    void report(const SoundFailure& failure);
    // Its log line, then the station's part. User-interface thread.
    void carryOut(const SoundFailure& failure);

    CarrierContext context_;
    std::function<void(const SoundFailure&)> carryOut_;
    std::unique_ptr<SoundWorker> worker_;
    std::atomic<int> m_sampleRate{8000};
    std::atomic<unsigned> m_toneCenter{2210};
    std::atomic<int> m_filterNoise{1};
    std::atomic<bool> dropLogged_{false};
    // A worker failed since the last transmitter-on: none is started again
    // until the next one.
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> failures_{0};
    std::uint64_t failuresAtStart_ = 0;  // user-interface thread only
    std::mutex failureMutex_;
    std::string failureText_;  // under failureMutex_
    // While a transmitter-on waits for the sound output, a failure reported
    // meanwhile waits for it, so that its line comes first. User-interface
    // thread only (the count of such waits, nested in each other).
    int outputAwaits_ = 0;
    std::optional<SoundFailure> deferred_;
};

}  // namespace quorvel
