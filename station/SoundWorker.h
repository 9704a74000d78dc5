#pragma once
// What the transmitter asks of the sound worker, the thread that keys the
// five-bit and ASCII codes as mark and space tones on a sound card.
//
// The worker gets everything it keys with as a value when it starts and never
// reads the station's settings afterwards: a change of speed, tones or card
// takes effect at the next start.

#include <functional>
#include <string>

namespace quorvel {

// The tone set-up of one worker's life.
struct ToneSetup {
    int sampleRate = 8000;      // samples per second
    unsigned toneCenterHz = 0;  // centre between mark and space
    double halfShiftHz = 85.0;  // half the distance between mark and space
    int filterNoise = 1;        // the noise stage's filter flag
    float baud = 45.45f;        // the exact line speed (`BAUD`)
    int dataBits = 5;           // `DATABITS`: 5 to 8 shape the character
    int soundCardID = -1;       // which output: -1 automatic, 0 to 3 cards 1 to 4
};

// Why a worker ended on its own.
struct SoundFailure {
    std::string text;    // what the operator's box says
    std::string detail;  // what the sound output reported, for the log; may be empty
};

class SoundWorker {
public:
    virtual ~SoundWorker() = default;

    // Starts a worker with `setup` unless one is running and has not been asked
    // to stop; a worker asked to stop is awaited first (a blocking wait: a
    // caller on the user-interface thread waits in its pump until ended()
    // before it calls this). Any thread.
    virtual void start(const ToneSetup& setup) = 0;
    // Asks the running worker to stop and returns at once: what is queued, and
    // the sound already rendered, is dropped. Wakes a worker waiting for its
    // sound output at once. Any thread.
    virtual void requestStop() = 0;
    // Asks the running worker to key the codes still queued, let the rendered
    // sound play out and then end; returns at once. Any thread.
    virtual void requestFinish() = 0;
    // Asks the worker to stop and returns once it has ended. Any thread but the
    // worker's own.
    virtual void stopAndWait() = 0;
    // True from start() until the worker has ended (or was asked to stop or to
    // finish).
    virtual bool running() const = 0;
    // True while no worker thread is alive: none was started, or the last one
    // has ended.
    virtual bool ended() const = 0;
    // True once the worker started last has opened its sound output (and after
    // its end); false from its start until then, and for good when the open
    // failed. Any thread.
    virtual bool outputOpened() const = 0;
    // The set-up of the running worker, or of the last one.
    virtual ToneSetup setup() const = 0;

    // The sound queue: 99 codes first in first out, a 100th replaces the newest.
    // Never waits. Any thread.
    virtual void queueCode(int code) = 0;
    virtual int queuedCount() const = 0;
    virtual void dropQueue() = 0;

    // Called whenever the queue shrinks, the worker has opened its output, is
    // asked to stop or finish, or ends, so that a waiting producer looks
    // again; on the worker's thread or the caller's; must not block. Set
    // before the first start.
    virtual void setChangeHook(std::function<void()> hook) = 0;
    // Called on the worker's thread when it fails (open, write, memory); the
    // station carries it to the user-interface thread. Set before the first
    // start.
    virtual void setFailureHook(std::function<void(const SoundFailure& failure)> hook) = 0;
};

// The station without a sound worker: nothing ever runs.
class NoSoundWorker final : public SoundWorker {
public:
    void start(const ToneSetup&) override {}
    void requestStop() override {}
    void requestFinish() override {}
    void stopAndWait() override {}
    bool running() const override { return false; }
    bool ended() const override { return true; }
    bool outputOpened() const override { return false; }
    ToneSetup setup() const override { return {}; }
    void queueCode(int) override {}
    int queuedCount() const override { return 0; }
    void dropQueue() override {}
    void setChangeHook(std::function<void()>) override {}
    void setFailureHook(std::function<void(const SoundFailure&)>) override {}
};

}  // namespace quorvel
