/*
 * Plays 16-bit mono samples at kAudioSampleRateHz on an ALSA playback device. open() returns null
 * and fills the optional out-pointers when the device cannot be opened or configured. write() and
 * drain() instead return false and leave a message in error_ through fail(). drain() leaves the
 * device in SETUP, and the next write() prepares it again.
 */
#include "platform/audio/AlsaSink.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace quorvel::platform {

namespace {

// ALSA prints its complaints to stderr by default; the station reports errors itself.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaOnce()
{
    static std::once_flag once;
    // call_once installs the silent handler process-wide once, even when several threads open
    // devices at the same time.
    std::call_once(once, [] { snd_lib_error_set_handler(&quietAlsaErrors); });
}

AudioOpenFailure classifyOpenError(int err)
{
    // ALSA returns negative errno codes, so the sign is flipped; for example -EBUSY from a device
    // that another program holds gives DeviceBusy.
    switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return AudioOpenFailure::BadDevice;
    case EBUSY:
    case EAGAIN:
        return AudioOpenFailure::DeviceBusy;
    default:
        return AudioOpenFailure::Other;
    }
}

}  // namespace

void AlsaSink::PcmCloser::operator()(snd_pcm_t* pcm) const
{
    snd_pcm_close(pcm);
}

std::unique_ptr<AlsaSink> AlsaSink::open(const std::string& device, std::string* error,
                                         AudioOpenFailure* failure)
{
    silenceAlsaOnce();
    auto report = [&](AudioOpenFailure kind, const std::string& text) {
        if (error)
            *error = text;
        if (failure)
            *failure = kind;
        return nullptr;
    };

    snd_pcm_t* raw = nullptr;
    int err = snd_pcm_open(&raw, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0)
        return report(classifyOpenError(err),
                      "cannot open sound device \"" + device + "\": " + snd_strerror(err));
    // From here the handle owns the PCM, so each early return closes it.
    PcmHandle pcm(raw);

    err = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                             1, kAudioSampleRateHz, 1 /* allow resampling */, kLatencyUs);
    if (err < 0)
        return report(AudioOpenFailure::FormatRefused,
                      "sound device \"" + device + "\" refuses 16-bit mono at 8000 Hz: " +
                          snd_strerror(err));
    if (failure)
        *failure = AudioOpenFailure::None;
    return std::unique_ptr<AlsaSink>(new AlsaSink(std::move(pcm), device));
}

AlsaSink::AlsaSink(PcmHandle pcm, std::string device)
    : pcm_(std::move(pcm)), device_(std::move(device))
{
}

AlsaSink::~AlsaSink() = default;

bool AlsaSink::write(const std::int16_t* samples, std::size_t count)
{
    if (!pcm_)
        return fail("write to a closed sound device", 0);
    // After a drain the device rests in the SETUP state until prepared again.
    if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_SETUP) {
        int err = snd_pcm_prepare(pcm_.get());
        if (err < 0)
            return fail("cannot restart sound device", err);
    }
    while (count > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_.get(), samples, count);
        if (n >= 0) {
            // A short write advances past the frames it took; with one channel, frames and samples
            // count the same.
            samples += n;
            count -= std::size_t(n);
            continue;
        }
        int err = int(n);
        // EAGAIN and EINTR write nothing, so the same frames are tried again.
        if (err == -EAGAIN || err == -EINTR)
            continue;
        if (err == -EPIPE)
            ++underruns_;
        // Recovery re-prepares after an underrun or resumes after a suspend; when it succeeds, the
        // loop writes the remaining frames.
        if (snd_pcm_recover(pcm_.get(), err, 1 /* silent */) < 0)
            return fail("sound device write failed", err);
    }
    return true;
}

bool AlsaSink::drain()
{
    if (!pcm_)
        return fail("drain of a closed sound device", 0);
    if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_SETUP)
        return true;
    int err = snd_pcm_drain(pcm_.get());
    // EPIPE means the buffer ran empty before draining finished, which still returns true; other
    // errors prepare the device before failing.
    if (err < 0 && err != -EPIPE) {
        snd_pcm_prepare(pcm_.get());
        return fail("sound device drain failed", err);
    }
    return true;
}

void AlsaSink::close()
{
    pcm_.reset();
}

bool AlsaSink::fail(const std::string& what, int alsaError)
{
    error_ = "\"" + device_ + "\": " + what;
    // Zero, as passed for a closed device, adds no ALSA text.
    if (alsaError < 0)
        error_ += std::string(": ") + snd_strerror(alsaError);
    return false;
}

}  // namespace quorvel::platform
