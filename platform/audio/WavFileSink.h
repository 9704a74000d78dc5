#pragma once
// A sink that records the air to a WAV file (RIFF, PCM, 16-bit, mono, 8000 samples
// per second), paced by the station's clock as a sound card would pace its writer.
//
// Pacing: sample k of a stretch of sound is due at the stretch's start + k/8000 s and
// goes into the file no earlier than kLeadNs before that. A write blocks (sleeping with
// clock.sleepUntil) until all its samples are in; like a sound card that wakes its
// writer once per period, a waiting writer sleeps until the file is only
// kLeadNs - kRefillNs ahead of the clock, then fills it up to kLeadNs again. A stretch
// starts at the first write after open() or drain(), or when the writer comes late
// (an underrun, counted). So on a VirtualClock the file fills as fast as the test
// advances time and holds exactly the samples written, with the silences between
// stretches left out.
//
// The file is a valid WAV whenever it is read: the header is written at open and its
// two size fields are brought up to date after every write, never counting samples
// that are not yet in the file. open() makes a new file and renames it over any old
// one of that name.
//
// Threads: one writer at a time; the writer must be a ClockParticipant of a virtual
// clock, since write() and drain() sleep on it.

#include "platform/Clock.h"
#include "platform/audio/AudioSink.h"

#include <memory>
#include <string>

namespace quorvel::platform {

class WavFileSink final : public AudioSink {
public:
    // How far the writer may run ahead of the clock.
    static constexpr Nanos kLeadNs = 100 * kNanosPerMs;
    // How much room a waiting writer gets when it wakes.
    static constexpr Nanos kRefillNs = 64 * kNanosPerMs;
    static constexpr std::size_t kHeaderBytes = 44;

    // Creates the file with an empty data chunk. Returns null and sets *error on failure.
    static std::unique_ptr<WavFileSink> open(const std::string& path, Clock& clock,
                                             std::string* error);
    ~WavFileSink() override;
    WavFileSink(const WavFileSink&) = delete;
    WavFileSink& operator=(const WavFileSink&) = delete;

    bool write(const std::int16_t* samples, std::size_t count) override;
    bool drain() override;
    void close() override;
    int underrunCount() const override { return underruns_; }
    const std::string& lastError() const override { return error_; }


private:
    WavFileSink(int fd, std::string path, Clock& clock);
    bool appendSamples(const std::int16_t* samples, std::size_t count);
    bool updateHeader();
    bool fail(const std::string& what);
    Nanos dueTime(std::uint64_t stretchSample) const
    {
        return stretchStartNs_ + Nanos(stretchSample) * kAudioNanosPerSample;
    }

    int fd_;
    std::string path_;
    Clock& clock_;
    std::uint64_t samplesInFile_ = 0;
    bool stretchOpen_ = false;        // false: the next write starts a new stretch
    Nanos stretchStartNs_ = 0;
    std::uint64_t stretchSamples_ = 0;
    int underruns_ = 0;
    std::string error_;
};

}  // namespace quorvel::platform
