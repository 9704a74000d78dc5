#pragma once
// CSound, the wave output: ten rotating buffers between the sound worker and an
// audio sink (a sound card or the WAV file), played by a player thread of its
// own, so that the worker is paced by whole buffers whatever the sound card's
// own period sizes are.
//
// The worker opens the output with one character's worth of samples per
// buffer and writes one character per call. The output starts paused and
// begins to play when the sixth buffer is handed over; a write returns at once
// while a buffer is free and blocks while all ten are with the player, until
// one has played (on the real clock at most `outputTimeout`, then 116).
//
// Error codes (lastError()): 0 none; 2, 4, 5 and 32 from the sink (no such
// card, card busy, output failed, format refused); 100 no memory; 114 a write
// to a closed output; 115 the player ran dry (recorded, the write goes on);
// 116 no buffer finished in time. errorDetail() says what the sink reported.
//
// Threads: the writer's calls (OpenOutput, WriteOutput, CloseOutput,
// WaitOutputDone, ResetCounters) come from one thread at a time; Abort() from
// any thread. On a virtual clock the player is a participant of the clock, and
// the writer's waits count as idle; the time-out applies only on a real clock
// (a WAV file paced by virtual time cannot stall on its own).

#include "platform/Clock.h"
#include "platform/audio/AudioSink.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::afsk {

// The format of the samples handed to OpenOutput.
struct WaveFormat {
    int formatTag = 1;  // PCM
    int channels = 1;
    int samplesPerSecond = platform::kAudioSampleRateHz;
    int avgBytesPerSecond = 2 * platform::kAudioSampleRateHz;
    int blockAlign = 2;
    int bitsPerSample = 16;
    int extraSize = 0;
};

class CSound {
public:
    using SinkOpener = std::function<std::unique_ptr<platform::AudioSink>(
        int device, std::string* error, platform::AudioOpenFailure* failure)>;

    static constexpr int kBuffers = 10;
    // The output begins to play when the buffer of this index is handed over.
    static constexpr int kStartBuffer = 5;
    // The player hands a buffer to the sink in pieces of this many samples, so
    // that a reset stops it within a few milliseconds.
    static constexpr int kPlayChunkSamples = 256;
    static constexpr platform::Nanos kOutputTimeoutDefault = 2000 * platform::kNanosPerMs;

    static constexpr int kNoError = 0;
    static constexpr int kBadDeviceId = 2;
    static constexpr int kDeviceAllocated = 4;
    static constexpr int kInvalidHandle = 5;
    static constexpr int kBadFormat = 32;
    static constexpr int kMemoryError = 100;
    static constexpr int kWriteNotOpen = 114;
    static constexpr int kUnderflow = 115;
    static constexpr int kOutputTimeout = 116;

    CSound(platform::Clock& clock, SinkOpener opener,
           platform::Nanos outputTimeout = kOutputTimeoutDefault);
    // Drops what is queued and closes the output.
    virtual ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Opens `device` (-1 automatic, 0 to 3 cards 1 to 4) with buffers of
    // `bufferSamples` samples, paused. `limit` samples (0: none) close the
    // output when reached. Returns 0 or the error code. With 0 buffer samples
    // the output is left closed and 0 returned.
    int OpenOutput(const WaveFormat& format, int bufferSamples, unsigned limit, int device);
    // Takes `count` samples (truncated toward zero; the low 16 bits of each are
    // played). Returns `count`; -1 on an error (lastError()); 0 when the output
    // closed itself without one (a count of 0, the sample limit) or the write
    // was aborted. A block may span buffers.
    int WriteOutput(const double* samples, int count);
    // Hands over the partly filled buffer (unless an error stands), lets
    // everything handed over play, then closes. Harmless when closed.
    void CloseOutput();
    // Waits until every handed buffer has played; returns the last error, or
    // 116 when no buffer finished within the time-out.
    int WaitOutputDone();
    // Forgets the partly filled buffer and the buffers still queued, so that
    // the next close neither hands over nor waits: what was queued is not
    // played.
    void ResetCounters();
    // Any thread: ends a write's or a close's wait at once; writes then return
    // 0 until the next open.
    void Abort();

    int lastError() const { return error_.load(); }
    std::string errorDetail() const;
    bool isOpen() const { return outOpen_; }
    // Buffers handed over and not yet played.
    int buffersInFlight() const;
    // True while the output waits for its sixth buffer.
    bool startPending() const;

private:
    void player();
    // Hands the current buffer over with `samples` in it; waits while all ten
    // are with the player. Returns false on a time-out (116 set), an abort or a
    // failed sink.
    bool handOver(int samples, bool mayWait);
    bool waitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
    void stopPlayer();
    static int errorForOpenFailure(platform::AudioOpenFailure failure);

    platform::Clock& clock_;
    SinkOpener opener_;
    platform::Nanos outputTimeout_;

    // The writer's side.
    std::atomic<int> error_{kNoError};
    std::atomic<bool> outOpen_{false};
    unsigned outLimit_ = 0;
    unsigned outCount_ = 0;
    int bufferSamples_ = 0;
    int outSamplePos_ = 0;  // samples in the buffer being filled
    std::vector<std::int16_t> buffers_;  // kBuffers runs of bufferSamples_

    // Shared with the player, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int writeIndex_ = 0;  // the buffer being filled
    int doneIndex_ = 0;   // the oldest buffer with the player
    int inFlight_ = 0;    // buffers handed over and not yet played
    std::array<int, kBuffers> lengths_{};
    bool startPending_ = false;
    bool underflow_ = false;
    bool aborted_ = false;
    bool sinkFailed_ = false;
    bool stopPlayer_ = false;
    std::uint64_t playedCount_ = 0;  // buffers played since the open
    // Moved on by every reset and stop: the player leaves the buffer in hand.
    std::atomic<std::uint64_t> resetEpoch_{0};
    std::string errorDetail_;
    std::optional<platform::VirtualClock::IdleScope> writerIdle_;
    std::optional<platform::VirtualClock::IdleScope> playerIdle_;

    std::unique_ptr<platform::AudioSink> sink_;  // the player's while it runs
    std::optional<platform::ClockParticipant> playerParticipant_;
    std::thread player_;
};

}  // namespace quorvel::afsk
