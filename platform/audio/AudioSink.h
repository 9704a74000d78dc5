#pragma once
// One way out to the air: a stream of 16-bit signed mono PCM samples at 8000 samples
// per second, played by a sound card or recorded to a WAV file.
//
// A sink is used by one thread at a time (its owner moves it between threads only
// while nobody writes). Errors are returned, never fatal: write() and drain() return
// false and lastError() says why; the caller decides whether to unkey and log.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::platform {

inline constexpr int kAudioSampleRateHz = 8000;
// Exactly 125 000 ns per sample at 8000 samples per second.
inline constexpr std::int64_t kAudioNanosPerSample = 1'000'000'000 / kAudioSampleRateHz;

// Why a sink could not be opened, for callers that report coded errors.
enum class AudioOpenFailure {
    None,
    BadDevice,       // no such sound choice or card
    DeviceBusy,      // the card is in use by someone else
    FormatRefused,   // the card cannot play 16-bit mono at 8000 samples per second
    FileFailed,      // the WAV file could not be created
    Other,
};

class AudioSink {
public:
    virtual ~AudioSink() = default;

    // Queues `count` samples for playing. Blocks as a sound card does: returns once
    // the samples are accepted, which is at most about 100 ms before the last of them
    // is heard. After a gap in writing (the device ran dry), playing resumes at once.
    virtual bool write(const std::int16_t* samples, std::size_t count) = 0;

    // Blocks until every sample written so far has been played. The sink stays open;
    // the next write starts a new stretch of sound.
    virtual bool drain() = 0;

    // Releases the device or file at once, dropping what has not been played. Safe to
    // call twice; the destructor calls it.
    virtual void close() = 0;

    // Number of times the device ran dry while a stretch of sound was being written.
    virtual int underrunCount() const = 0;

    virtual const std::string& lastError() const = 0;
};

}  // namespace quorvel::platform
