#pragma once
// A sink that plays through an ALSA playback device ("default", "plughw:0", ...) at
// 16-bit mono, 8000 samples per second, with about 100 ms of device buffer.
//
// write() blocks in the driver until the buffer has room, so the sound card itself
// paces the writer (the station's Clock plays no part here). An underrun is counted
// and recovered (snd_pcm_recover), never printed. ALSA's own error printing is turned
// off for the process when the first AlsaSink is opened.
//
// Threads: one writer at a time.

#include "platform/audio/AudioSink.h"

#include <memory>
#include <string>

typedef struct _snd_pcm snd_pcm_t;

namespace quorvel::platform {

class AlsaSink final : public AudioSink {
public:
    static constexpr unsigned kLatencyUs = 100'000;

    // Opens and configures the device. Returns null and sets *error (and *failure when
    // given) if the device is absent, busy, or refuses the format.
    static std::unique_ptr<AlsaSink> open(const std::string& device, std::string* error,
                                          AudioOpenFailure* failure = nullptr);
    ~AlsaSink() override;
    AlsaSink(const AlsaSink&) = delete;
    AlsaSink& operator=(const AlsaSink&) = delete;

    bool write(const std::int16_t* samples, std::size_t count) override;
    bool drain() override;
    void close() override;
    int underrunCount() const override { return underruns_; }
    const std::string& lastError() const override { return error_; }

private:
    struct PcmCloser {
        void operator()(snd_pcm_t* pcm) const;
    };
    using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

    AlsaSink(PcmHandle pcm, std::string device);
    bool fail(const std::string& what, int alsaError);

    PcmHandle pcm_;
    std::string device_;
    int underruns_ = 0;
    std::string error_;
};

}  // namespace quorvel::platform
