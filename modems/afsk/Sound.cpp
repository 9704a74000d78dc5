/*
 * Carries samples from one writer thread to a player thread through ten fixed buffers held in one
 * vector. WriteOutput converts doubles to 16-bit samples and fills the buffer at writeIndex_;
 * handOver then counts it in flight and moves on. The player takes buffers from doneIndex_ and
 * writes them to the sink in small pieces. Both sides share the indices, counts and flags under
 * mutex_ and wake each other through changed_. resetEpoch_ is also read without the lock while the
 * player writes, so a reset or stop can drop a buffer midway.
 */
#include "modems/afsk/Sound.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace quorvel::afsk {

namespace {

// The low 16 bits of the value truncated toward zero; values beyond what an
// int holds are cut to it first, and NaN plays as 0.
std::int16_t toSample(double value)
{
    // Only NaN compares unequal to itself.
    if (value != value)
        return 0;
    // Clamping first keeps the cast to int32 within range, since converting an out-of-range double
    // to an integer is undefined.
    value = std::clamp(value, -2147483648.0, 2147483647.0);
    // For example, 40000.7 truncates to 40000, whose low 16 bits read as 40000 - 65536 = -25536.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(value)));
}

}  // namespace

CSound::CSound(platform::Clock& clock, SinkOpener opener, platform::Nanos outputTimeout)
    : clock_(clock), opener_(std::move(opener)), outputTimeout_(outputTimeout)
{
}

CSound::~CSound()
{
    // Resetting first means the close hands over no partial buffer and does not wait for queued
    // buffers to play.
    ResetCounters();
    CloseOutput();
}

int CSound::errorForOpenFailure(platform::AudioOpenFailure failure)
{
    switch (failure) {
    case platform::AudioOpenFailure::BadDevice: return kBadDeviceId;
    case platform::AudioOpenFailure::DeviceBusy: return kDeviceAllocated;
    case platform::AudioOpenFailure::FormatRefused: return kBadFormat;
    case platform::AudioOpenFailure::FileFailed: return kInvalidHandle;
    default: return 1;
    }
}

std::string CSound::errorDetail() const
{
    std::lock_guard lock(mutex_);
    return errorDetail_;
}

int CSound::buffersInFlight() const
{
    std::lock_guard lock(mutex_);
    return inFlight_;
}

bool CSound::startPending() const
{
    std::lock_guard lock(mutex_);
    return startPending_;
}

int CSound::OpenOutput(const WaveFormat& format, int bufferSamples, unsigned limit, int device)
{
    // Reopening an open output drops whatever it still had queued before starting afresh.
    if (player_.joinable() || sink_) {
        ResetCounters();
        CloseOutput();
    }
    outLimit_ = limit;
    outCount_ = 0;
    outSamplePos_ = 0;
    {
        std::lock_guard lock(mutex_);
        writeIndex_ = doneIndex_ = inFlight_ = 0;
        underflow_ = aborted_ = sinkFailed_ = stopPlayer_ = false;
        errorDetail_.clear();
    }
    error_ = kNoError;

    // The sinks play 16-bit mono PCM at 8000 samples per second, nothing else.
    if (format.formatTag != 1 || format.channels != 1 || format.bitsPerSample != 16 ||
        format.samplesPerSecond != platform::kAudioSampleRateHz) {
        error_ = kBadFormat;
        std::lock_guard lock(mutex_);
        errorDetail_ = "the sound output plays 16-bit mono samples at 8000 per second only";
        return error_;
    }

    std::string detail;
    platform::AudioOpenFailure failure = platform::AudioOpenFailure::None;
    // With no opener, or no failure named, the failure stays None and errorForOpenFailure gives 1.
    std::unique_ptr<platform::AudioSink> sink = opener_ ? opener_(device, &detail, &failure) : nullptr;
    if (!sink) {
        error_ = errorForOpenFailure(failure);
        std::lock_guard lock(mutex_);
        errorDetail_ = detail.empty() ? "the sound output cannot be opened" : detail;
        return error_;
    }
    // Here the player never starts and outOpen_ stays false, so a later write returns -1 with 114.
    if (bufferSamples <= 0)
        return kNoError;  // the sink closes again as it goes out of scope

    try {
        buffers_.assign(std::size_t(kBuffers) * std::size_t(bufferSamples), 0);
    } catch (const std::bad_alloc&) {
        error_ = kMemoryError;
        return error_;
    }
    bufferSamples_ = bufferSamples;
    sink_ = std::move(sink);
    {
        std::lock_guard lock(mutex_);
        // startPending_ holds the player back until handOver reaches buffer index 5, so playback
        // starts with a cushion of buffers.
        startPending_ = true;
    }
    outOpen_ = true;
    // The participant is registered before the player thread exists, so a virtual clock cannot
    // advance past the player's first wait.
    playerParticipant_.emplace(clock_);
    player_ = std::thread([this] { player(); });
    return kNoError;
}

int CSound::WriteOutput(const double* samples, int count)
{
    if (!outOpen_) {
        error_ = kWriteNotOpen;
        return -1;
    }
    {
        std::lock_guard lock(mutex_);
        if (aborted_)
            return 0;
        // An underflow is recorded as 115 but the write still proceeds, and CloseOutput then skips
        // handing over its partial buffer.
        if (underflow_)
            error_ = kUnderflow;
    }
    if (count <= 0) {
        CloseOutput();
        return error_ == kNoError ? 0 : -1;
    }

    int left = count;
    while (left > 0) {
        // A block may span buffers. With 1000-sample buffers, 600 already filled and a count of
        // 800, 400 samples fill and hand over the current buffer and the other 400 start the next.
        const int n = std::min(left, bufferSamples_ - outSamplePos_);
        std::int16_t* out = &buffers_[std::size_t(writeIndex_) * std::size_t(bufferSamples_) +
                                      std::size_t(outSamplePos_)];
        for (int i = 0; i < n; ++i)
            out[i] = toSample(samples[i]);
        samples += n;
        left -= n;
        outSamplePos_ += n;
        if (outSamplePos_ == bufferSamples_) {
            outSamplePos_ = 0;
            if (!handOver(bufferSamples_, /*mayWait=*/true)) {
                bool aborted;
                {
                    std::lock_guard lock(mutex_);
                    aborted = aborted_;
                }
                // An abort returns 0 without closing, leaving the close to the caller.
                if (aborted)
                    return 0;
                CloseOutput();
                return -1;
            }
        }
    }

    outCount_ += unsigned(count);
    // outCount_ counts every sample written since the open, so the limit closes the output on the
    // write that reaches it.
    if (outLimit_ != 0 && outCount_ >= outLimit_) {
        CloseOutput();
        return error_ == kNoError ? 0 : -1;
    }
    return count;
}

bool CSound::handOver(int samples, bool mayWait)
{
    std::unique_lock lock(mutex_);
    // A failed sink maps to 5, the code for an invalid handle.
    if (sinkFailed_) {
        error_ = kInvalidHandle;
        return false;
    }
    // Under one lock: the hand-over and the count of buffers in flight, so a
    // buffer that finishes meanwhile is always seen.
    lengths_[writeIndex_] = samples;
    if (startPending_ && writeIndex_ >= kStartBuffer)
        startPending_ = false;
    ++inFlight_;
    writeIndex_ = (writeIndex_ + 1) % kBuffers;
    playerIdle_.reset();
    changed_.notify_all();
    if (!mayWait)
        return true;
    // Once ten buffers are in flight, writeIndex_ has wrapped onto doneIndex_, the buffer the
    // player reads; waiting keeps the writer from overwriting it.
    return waitLocked(lock, [this] { return inFlight_ < kBuffers; });
}

bool CSound::waitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done)
{
    // The deadline starts again each time playedCount_ moves, so the time-out bounds the gap
    // between finished buffers, not the whole wait.
    std::uint64_t seenPlayed = playedCount_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(outputTimeout_);
    for (;;) {
        if (aborted_)
            return false;
        if (sinkFailed_) {
            error_ = kInvalidHandle;
            return false;
        }
        if (done())
            return true;
        if (playedCount_ != seenPlayed) {
            // A buffer finished: the time-out counts from here.
            seenPlayed = playedCount_;
            deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(outputTimeout_);
        }
        // writerIdle_ marks this thread as idle on a virtual clock while it waits, and is cleared
        // again after each wake-up.
        writerIdle_.emplace(clock_);
        // On a virtual clock the wait has no deadline; only the player, an abort or a failure
        // wakes it.
        if (clock_.isVirtual()) {
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
                   playedCount_ == seenPlayed && !aborted_ && !sinkFailed_ && !done()) {
            writerIdle_.reset();
            error_ = kOutputTimeout;
            return false;
        }
        writerIdle_.reset();
    }
}

void CSound::CloseOutput()
{
    outOpen_ = false;
    // With no player running (a failed or zero-buffer open) there is nothing to hand over or wait
    // for.
    if (!player_.joinable()) {
        sink_.reset();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // A partial buffer is handed over only when no error, abort or sink failure stands.
        if (error_ == kNoError && outSamplePos_ > 0 && !aborted_ && !sinkFailed_) {
            lengths_[writeIndex_] = outSamplePos_;
            ++inFlight_;
            writeIndex_ = (writeIndex_ + 1) % kBuffers;
        }
        outSamplePos_ = 0;
        // Whatever was handed over plays, even fewer than six buffers.
        startPending_ = false;
        playerIdle_.reset();
        changed_.notify_all();
    }
    // WaitOutputDone's result replaces error_, so a time-out during the close becomes the last
    // error.
    error_ = WaitOutputDone();
    stopPlayer();
}

int CSound::WaitOutputDone()
{
    std::unique_lock lock(mutex_);
    // waitLocked's result is ignored; a time-out or sink failure shows up through error_.
    waitLocked(lock, [this] { return inFlight_ == 0; });
    return error_;
}

void CSound::ResetCounters()
{
    std::lock_guard lock(mutex_);
    inFlight_ = 0;
    writeIndex_ = 0;
    doneIndex_ = 0;
    underflow_ = false;
    outCount_ = 0;
    outSamplePos_ = 0;
    // Bumping the epoch makes the player stop within one piece of the buffer in hand and not count
    // it as played.
    ++resetEpoch_;
    changed_.notify_all();
}

void CSound::Abort()
{
    std::lock_guard lock(mutex_);
    // Clearing writerIdle_ under the lock wakes the writer's wait, which then sees aborted_ on its
    // next pass.
    aborted_ = true;
    writerIdle_.reset();
    changed_.notify_all();
}

void CSound::stopPlayer()
{
    {
        std::lock_guard lock(mutex_);
        // The epoch bump cuts short any buffer in play, so the join waits at most for one piece of
        // it.
        stopPlayer_ = true;
        ++resetEpoch_;
        playerIdle_.reset();
        changed_.notify_all();
    }
    {
        // The player may be finishing a piece of sound on the clock.
        platform::VirtualClock::IdleScope idle(clock_);
        player_.join();
    }
    // The participant is dropped only after the join, once the player no longer acts on the clock.
    playerParticipant_.reset();
    if (sink_)
        sink_->close();
    sink_.reset();
    buffers_.clear();
    buffers_.shrink_to_fit();
}

void CSound::player()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopPlayer_)
            break;
        // The player idles while nothing is queued, playback has not yet started, or the sink has
        // failed.
        if (sinkFailed_ || inFlight_ == 0 || startPending_) {
            playerIdle_.emplace(clock_);
            changed_.wait(lock);
            playerIdle_.reset();
            continue;
        }
        const int index = doneIndex_;
        const int length = lengths_[index];
        const std::uint64_t epoch = resetEpoch_;
        // The sink is written without mutex_ held. The writer never touches this buffer meanwhile,
        // because it stays counted in inFlight_ until it is released below.
        lock.unlock();

        const std::int16_t* data = &buffers_[std::size_t(index) * std::size_t(bufferSamples_)];
        bool written = true;
        std::string why;
        for (int done = 0; done < length && written;) {
            if (resetEpoch_.load() != epoch)
                break;
            const int n = std::min(kPlayChunkSamples, length - done);
            written = sink_->write(data + done, std::size_t(n));
            if (!written)
                why = sink_->lastError();
            done += n;
        }

        lock.lock();
        // A failed buffer is not released; sinkFailed_ keeps the player idle and makes the
        // writer's next hand-over or wait fail with 5.
        if (!written) {
            sinkFailed_ = true;
            errorDetail_ = why.empty() ? "the sound output failed" : why;
            writerIdle_.reset();
            changed_.notify_all();
            continue;
        }
        // A reset during play has already zeroed the counts, so this buffer must not be released
        // again.
        if (resetEpoch_ != epoch)
            continue;  // dropped by a reset
        doneIndex_ = (doneIndex_ + 1) % kBuffers;
        --inFlight_;
        ++playedCount_;
        // Running dry after playback has begun records 115 for the writer's next call.
        if (inFlight_ == 0)
            underflow_ = true;
        writerIdle_.reset();
        changed_.notify_all();
    }
}

}  // namespace quorvel::afsk
