/*
 * Runs the sound worker's life cycle. start() joins any ended worker and launches a thread that
 * runs Run() and then workerEnded(), while calls from other threads change the shared flags and
 * the code queue under mutex_. Run() sizes one character of samples and opens a CSound with
 * buffers sized by bufferSamplesFor. It then loops: take a code, key it with CMSKGen, add gain and
 * noise through CGenerators, and write it, checking the stop and finish flags before each
 * character and the stop flag after each write. Cleanup() releases the worker's objects on every
 * exit from Run(), so each start begins with none.
 */
#include "modems/afsk/ProcThread.h"

#include "platform/audio/OpenAudioSink.h"

#include <cmath>
#include <new>

namespace quorvel::afsk {

namespace {

// No character is longer than this many seconds of sound.
constexpr double kMaxCharacterSeconds = 10.0;

}  // namespace

int samplesPerCharacter(float baud, int rate, const CharacterShape& shape)
{
    const double samples = (1.0 / double(baud)) * rate * shape.bitPeriods;
    // The negated test also catches NaN and any negative result. A baud of 0 gives infinity, which
    // fails the ten-second bound, so every such speed yields 0.
    if (!(samples >= 1.0) || samples > kMaxCharacterSeconds * rate)
        return 0;
    return int(samples);
}

int bufferSamplesFor(int rate, int samplesPerCharacter)
{
    // At 8000 and 11025 the default branch gives one character per buffer, so each WriteOutput
    // from Run fills and hands over exactly one buffer.
    switch (rate) {
    case 22050: return 2 * samplesPerCharacter;
    case 44100: return 4 * samplesPerCharacter;
    default: return samplesPerCharacter;
    }
}

std::string soundErrorText(int code)
{
    switch (code) {
    case 0: return "";
    case 2: return "Device ID out of range";
    case 3: return "Driver failed enable";
    case 4: return "Device already allocated";
    case 5: return "Device handle is invalid";
    case 6: return "No device driver present";
    case 7: return "mmsystem memory allocation error";
    case 8: return "Function isn't supported";
    case 9: return "Error value out of range";
    case 10: return "Invalid flag passed";
    case 11: return "Invalid parameter passed";
    case 12: return "Handle being used";
    case 100: return "Memory Allocation error";
    case 101:
    case 108: return "Can't open wave file for input";
    case 102: return "File is not a RIFF wave type";
    case 103: return "Invalid wave file";
    case 104: return "No data in file";
    case 105: return "Not a supported data type";
    case 106: return "Error reading data from file";
    case 107: return "Tried to read and file is not open";
    case 109: return "Error writing to wave file";
    case 110: return "Tried to write and file is not open";
    case 111: return "Tried to read and soundcard is not open";
    case 112: return "Input buffers overflowed";
    case 113: return "Timed out waiting for input buffers";
    case 114: return "Tried to write and soundcard is not open";
    case 115: return "Output buffers Underflowed";
    case 116: return "Timed out waiting for output buffers";
    default: return "??? Maybe Input being used at\n a different sample rate";
    }
}

double RmsMeter::MeasureRms(const double* values, int count)
{
    for (int i = 0; i < count; ++i)
        sum_ += values[i] * values[i];
    if (++blocks_ == 10) {
        // Divides by ten times the latest count, treating all ten blocks as that size. For
        // example, ten blocks of four values each equal to 3 sum to 360, and 360 / 40 = 9 gives a
        // level of 3.
        level_ = count > 0 ? std::sqrt(sum_ / (double(count) * 10.0)) : 0.0;
        sum_ = 0.0;
        blocks_ = 0;
    }
    return level_;
}

CProcThread::CProcThread(platform::Clock& clock, TonePhases& phases, SinkOpener opener,
                         platform::Nanos outputTimeout)
    : clock_(clock), phases_(phases), opener_(std::move(opener)), outputTimeout_(outputTimeout)
{
    if (!opener_) {
        // Only used when no opener was given, so a default-constructed SinkOpener still opens a
        // real sink.
        opener_ = [&clock](int device, std::string* error, platform::AudioOpenFailure* failure) {
            return platform::openAudioSink(device, clock, error, failure);
        };
    }
}

CProcThread::~CProcThread()
{
    stopAndWait();
}

void CProcThread::setChangeHook(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    changeHook_ = std::move(hook);
}

void CProcThread::setFailureHook(std::function<void(const SoundFailure&)> hook)
{
    std::lock_guard lock(mutex_);
    failureHook_ = std::move(hook);
}

void CProcThread::callChangeHook()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = changeHook_;
    }
    if (hook)
        hook();
}

void CProcThread::start(const ToneSetup& setup)
{
    // control_ serialises start() against stopAndWait(), so only one of them moves or joins
    // thread_ at a time.
    std::lock_guard control(control_);
    std::thread previous;
    {
        std::lock_guard lock(mutex_);
        // While a worker runs with no stop or finish requested, a second start() changes nothing,
        // not even setup_.
        if (alive_ && !soundStop_ && !finishing_)
            return;  // it goes on with the set-up it started with
        previous = std::move(thread_);
    }
    // The join happens outside mutex_ because the ending worker takes mutex_ in workerEnded(). The
    // IdleScope lets a virtual clock advance while this thread waits.
    if (previous.joinable()) {
        platform::VirtualClock::IdleScope idle(clock_);
        previous.join();
    }

    std::lock_guard lock(mutex_);
    setup_ = setup;
    soundStop_ = false;
    finishing_ = false;
    outputOpened_ = false;
    alive_ = true;
    // Counted before the thread runs, so a virtual clock never moves while the
    // worker has yet to render its first buffers.
    if (clock_.isVirtual())
        static_cast<platform::VirtualClock&>(clock_).addParticipant();
    // setup is captured by value, so Run works from its own copy while setup() reads setup_ from
    // other threads.
    thread_ = std::thread([this, setup] {
        Run(setup);
        workerEnded();
    });
}

void CProcThread::requestStop()
{
    {
        std::lock_guard lock(mutex_);
        if (!alive_)
            return;
        soundStop_ = true;
        // Aborting under mutex_ keeps sound_ valid, because Cleanup() clears it under the same
        // mutex before destroying the CSound.
        if (sound_)
            sound_->Abort();
    }
    callChangeHook();
}

void CProcThread::requestFinish()
{
    {
        std::lock_guard lock(mutex_);
        // A finish after a stop is ignored, so a stop cannot be turned into a play-out.
        if (!alive_ || soundStop_)
            return;
        finishing_ = true;
    }
    callChangeHook();
}

void CProcThread::stopAndWait()
{
    std::lock_guard control(control_);
    requestStop();
    std::thread worker;
    {
        std::lock_guard lock(mutex_);
        // Taking thread_ under mutex_ and joining outside it lets workerEnded() take the lock
        // while this thread waits.
        worker = std::move(thread_);
    }
    if (worker.joinable()) {
        platform::VirtualClock::IdleScope idle(clock_);
        worker.join();
    }
}

bool CProcThread::running() const
{
    std::lock_guard lock(mutex_);
    return alive_ && !soundStop_ && !finishing_;
}

bool CProcThread::ended() const
{
    std::lock_guard lock(mutex_);
    return !alive_;
}

bool CProcThread::outputOpened() const
{
    std::lock_guard lock(mutex_);
    return outputOpened_;
}

ToneSetup CProcThread::setup() const
{
    std::lock_guard lock(mutex_);
    return setup_;
}

void CProcThread::QueueChar(int code)
{
    std::lock_guard lock(mutex_);
    if (soundQueueCount_ < kQueueSize)
        ++soundQueueCount_;
    // Below 99 the count grows first, so the new code lands at the new count, starting from entry
    // 1. At 99 the count stays put and entry 99 is overwritten.
    soundQueue_[std::size_t(soundQueueCount_)] = code;
}

int CProcThread::queuedCount() const
{
    std::lock_guard lock(mutex_);
    return soundQueueCount_;
}

void CProcThread::dropQueue()
{
    {
        std::lock_guard lock(mutex_);
        soundQueueCount_ = 0;
    }
    callChangeHook();
}

int CProcThread::takeCode()
{
    int code = 0;
    {
        std::lock_guard lock(mutex_);
        if (soundQueueCount_ == 0)
            return 0;
        // Entry 1 is the oldest. With three codes A, B, C waiting, A is returned and B, C move to
        // entries 1 and 2, leaving a count of 2.
        code = soundQueue_[1];
        for (int i = 1; i < soundQueueCount_; ++i)
            soundQueue_[std::size_t(i)] = soundQueue_[std::size_t(i) + 1];
        if (--soundQueueCount_ == 0)
            soundQueue_[1] = 0;
    }
    // The hook runs outside mutex_ after the queue has shrunk, so it may itself call queuedCount()
    // or other locked members.
    callChangeHook();
    return code;
}

void CProcThread::InitLevels()
{
    std::lock_guard lock(soundLock_);
    m_signalGain = kSignalGain;
    m_noiseGain = kNoiseGain;
}

void CProcThread::fail(const std::string& text, const std::string& detail)
{
    std::function<void(const SoundFailure&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = failureHook_;
    }
    if (hook)
        hook(SoundFailure{text, detail});
}

void CProcThread::Run(const ToneSetup& setup)
{
    const CharacterShape shape = characterShape(setup.dataBits);
    const int rate = setup.sampleRate;
    const int samples = samplesPerCharacter(setup.baud, rate, shape);
    InitLevels();
    const int bufferSamples = bufferSamplesFor(rate, samples);

    // nothrow yields a null pointer when memory runs out, which takes the same failure path as a
    // zero length, each with its own detail.
    if (samples > 0)
        m_samples.reset(new (std::nothrow) double[std::size_t(samples)]);
    if (!m_samples) {
        fail("Output Memory Error", samples > 0 ? "" : "no character length for this speed");
        Cleanup();
        return;
    }

    // Only the rate fields are set; the defaults keep 16-bit mono PCM, and OpenOutput refuses any
    // rate other than the sink's with code 32.
    WaveFormat format;
    format.samplesPerSecond = rate;
    format.avgBytesPerSecond = 2 * rate;
    m_sound = std::make_unique<CSound>(clock_, opener_, outputTimeout_);
    {
        // sound_ is published before OpenOutput, so a stop arriving during a blocking write can
        // abort its wait.
        std::lock_guard lock(mutex_);
        sound_ = m_sound.get();
    }
    const int opened = m_sound->OpenOutput(format, bufferSamples, 0, setup.soundCardID);
    if (opened != 0) {
        fail(soundErrorText(opened), m_sound->errorDetail());
        Cleanup();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        outputOpened_ = true;
    }
    callChangeHook();

    m_generators = std::make_unique<CGenerators>(phases_);
    m_keyer = std::make_unique<CMSKGen>(phases_);
    // The keyer and the generators share phases_, so the tone phase runs on from any earlier
    // worker.
    m_keyer->Init(rate, double(setup.toneCenterHz), setup.halfShiftHz, setup.baud);

    bool playOut = false;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (soundStop_)
                break;
            // A finish ends the loop only once the queue is empty; codes queued after the request
            // are still keyed.
            if (finishing_ && soundQueueCount_ == 0) {
                playOut = true;
                break;
            }
        }
        const int code = takeCode();
        m_keyer->GenerateChar(m_samples.get(), samples, code, shape.dataBits);
        m_generators->AddNoise(samples, m_samples.get(), m_signalGain, m_noiseGain, setup.filterNoise);
        const int written = m_sound->WriteOutput(m_samples.get(), samples);
        {
            // A stop during the write ends the loop before the write's result is judged, so an
            // aborted write (returning 0) is not reported as a failure.
            std::lock_guard lock(mutex_);
            if (soundStop_)
                break;
        }
        if (written != samples) {
            // A result of 0 means the write was aborted or the output closed itself without error,
            // so the worker ends quietly. Only -1 is reported, with lastError().
            if (written != 0)
                fail(soundErrorText(m_sound->lastError()), m_sound->errorDetail());
            m_sound->CloseOutput();
            Cleanup();
            return;
        }
    }
    // A stop drops the buffers still queued; a finish lets them play.
    if (!playOut)
        m_sound->ResetCounters();
    Cleanup();
}

void CProcThread::Cleanup()
{
    // m_sound is empty when the sample buffer could not be made, since Run returns before creating
    // it.
    if (m_sound) {
        m_sound->CloseOutput();
        {
            std::lock_guard lock(mutex_);
            sound_ = nullptr;
        }
        m_sound.reset();
    }
    m_keyer.reset();
    m_generators.reset();
    m_samples.reset();
}

void CProcThread::workerEnded()
{
    {
        std::lock_guard lock(mutex_);
        // soundStop_ set to true makes running() false and makes later requestFinish() and
        // requestStop() calls do nothing, while alive_ set to false lets start() launch a fresh
        // worker.
        alive_ = false;
        soundStop_ = true;
        finishing_ = false;
    }
    // Told before a virtual clock may move on without this thread.
    callChangeHook();
    if (clock_.isVirtual())
        static_cast<platform::VirtualClock&>(clock_).removeParticipant();
}

}  // namespace quorvel::afsk
