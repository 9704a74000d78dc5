#pragma once
// CProcThread, the sound worker: while the transmitter is keyed in a five-bit
// mode or ASCII with a sound card chosen, a thread of its own takes one code
// per character time from the sound queue, has the tone keyer render it, runs
// it through the gain and noise stage and hands it to the wave output. With no
// code waiting it renders an idle character (steady mark), so the tone never
// stops while the worker runs. The wave output's ten buffers pace the loop.
//
// One object serves the station's whole run; each start() runs a new worker
// thread with the tone set-up of that moment, at most one at a time. The
// worker ends at a stop request (what is queued is not played), after a
// finish request (what is queued plays out), or on a failure, which it
// reports through the failure hook with the text of its error.
//
// Threads: every SoundWorker operation may be called from any thread (see
// station/SoundWorker.h); the hooks run on the worker's thread. On a virtual
// clock the worker and its player are participants of the clock.

#include "platform/Clock.h"
#include "platform/audio/AudioSink.h"
#include "modems/afsk/Generators.h"
#include "modems/afsk/MSKGen.h"
#include "modems/afsk/Sound.h"
#include "station/TonePhases.h"
#include "station/SoundWorker.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvel::afsk {

// The shape of one character by `DATABITS`: 6, 7 and 8 key that many data bits
// and two stop bits; any other value five data bits and one and a half.
struct CharacterShape {
    int dataBits;
    double stopBits;
    double bitPeriods;  // start bit included
};

constexpr CharacterShape characterShape(int DATABITS)
{
    switch (DATABITS) {
    case 6: return {6, 2.0, 9.0};
    case 7: return {7, 2.0, 10.0};
    case 8: return {8, 2.0, 11.0};
    default: return {5, 1.5, 7.5};
    }
}

// Samples per character: (1 / baud) x rate x bit periods, in that order in
// double precision, truncated toward zero (110 baud, 8 data bits: 799). 0 when
// the speed gives no sensible length (not positive, or above ten seconds).
int samplesPerCharacter(float baud, int rate, const CharacterShape& shape);

// Samples per wave buffer: one character at 8000 and 11025 samples per second,
// two at 22050, four at 44100 (one at any other rate).
int bufferSamplesFor(int rate, int samplesPerCharacter);

// The text of a sound error code; empty for 0.
std::string soundErrorText(int code);

// A running level meter over ten blocks. One meter belongs to one thread.
class RmsMeter {
public:
    // Adds the squares of `count` values and counts one block; at every tenth
    // block the root mean square of the ten (taken as blocks of `count`
    // values) becomes the current level, and the sums start again. Returns the
    // current level, 0 until ten blocks were measured.
    double MeasureRms(const double* values, int count);

private:
    double sum_ = 0.0;
    int blocks_ = 0;
    double level_ = 0.0;
};

class CProcThread final : public SoundWorker {
public:
    using SinkOpener = CSound::SinkOpener;

    static constexpr int kQueueSize = 99;
    static constexpr double kSignalGain = 4739.0;
    static constexpr double kNoiseGain = 0.0;

    // Every worker keys its tones on the station's `phases`, which must
    // outlive this object. `opener` opens the sound output of a card (by
    // default openAudioSink on `clock`, so QUORVEL_AUDIO_FILE applies).
    // `outputTimeout` bounds a wait of the wave output for a buffer to finish
    // on a real clock.
    CProcThread(platform::Clock& clock, TonePhases& phases, SinkOpener opener = {},
                platform::Nanos outputTimeout = CSound::kOutputTimeoutDefault);
    ~CProcThread() override;
    CProcThread(const CProcThread&) = delete;
    CProcThread& operator=(const CProcThread&) = delete;

    void start(const ToneSetup& setup) override;
    void requestStop() override;
    void requestFinish() override;
    void stopAndWait() override;
    bool running() const override;
    bool ended() const override;
    bool outputOpened() const override;
    ToneSetup setup() const override;

    void queueCode(int code) override { QueueChar(code); }
    int queuedCount() const override;
    void dropQueue() override;

    void setChangeHook(std::function<void()> hook) override;
    void setFailureHook(std::function<void(const SoundFailure&)> hook) override;

    // Puts one code at the end of the sound queue; with 99 codes waiting it
    // replaces the newest. Never waits.
    void QueueChar(int code);

private:
    void Run(const ToneSetup& setup);
    // The next code, or 0 when the queue is empty.
    int takeCode();
    void InitLevels();
    // Closes the wave output (playing out what it still holds unless it was
    // reset) and releases the worker's objects.
    void Cleanup();
    void fail(const std::string& text, const std::string& detail);
    void workerEnded();
    void callChangeHook();

    platform::Clock& clock_;
    TonePhases& phases_;
    SinkOpener opener_;
    platform::Nanos outputTimeout_;

    std::mutex control_;  // one start or stop-and-wait at a time
    mutable std::mutex mutex_;
    std::thread thread_;
    bool alive_ = false;         // a worker thread has not ended
    bool soundStop_ = true;      // the worker loops while it is false
    bool finishing_ = false;     // end once the queue is empty, playing out
    bool outputOpened_ = false;  // the last worker's sound output was opened
    ToneSetup setup_;
    std::array<int, kQueueSize + 1> soundQueue_{};  // entries 1 to 99, 1 the oldest
    int soundQueueCount_ = 0;
    CSound* sound_ = nullptr;  // the running worker's output, for a stop to abort
    std::function<void()> changeHook_;
    std::function<void(const SoundFailure&)> failureHook_;

    std::mutex soundLock_;  // held while the levels are set
    double m_signalGain = 0.0;
    double m_noiseGain = 0.0;

    // The worker's own, from its start to its end.
    std::unique_ptr<double[]> m_samples;
    std::unique_ptr<CSound> m_sound;
    std::unique_ptr<CGenerators> m_generators;
    std::unique_ptr<CMSKGen> m_keyer;
};

}  // namespace quorvel::afsk
