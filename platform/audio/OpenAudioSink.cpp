/*
 * Turns a sound choice into a sink: the choice is checked first, so an invalid one fails with
 * BadDevice even when a WAV file is set; then a non-empty file variable picks WavFileSink, else
 * ALSA.
 */
#include "platform/audio/OpenAudioSink.h"

#include "platform/audio/AlsaSink.h"
#include "platform/audio/WavFileSink.h"

#include <cstdlib>

namespace quorvel::platform {

std::string alsaDeviceFor(int soundCardID)
{
    if (soundCardID == kSoundCardAuto)
        return "default";
    // Example: choice 2 gives "plughw:2"; 4 or -2 give empty.
    if (soundCardID >= kSoundCardFirst && soundCardID <= kSoundCardLast)
        return "plughw:" + std::to_string(soundCardID);
    return {};
}

std::unique_ptr<AudioSink> openAudioSink(int soundCardID, Clock& clock, std::string* error,
                                         AudioOpenFailure* failure)
{
    // Lets the code below set *failure without checking for null.
    AudioOpenFailure dummy;
    if (!failure)
        failure = &dummy;
    *failure = AudioOpenFailure::None;

    std::string device = alsaDeviceFor(soundCardID);
    if (device.empty()) {
        if (error)
            *error = "no sound card for sound choice " + std::to_string(soundCardID);
        *failure = AudioOpenFailure::BadDevice;
        return nullptr;
    }

    const char* file = std::getenv(kAudioFileVariable);
    // An empty value counts as unset.
    if (file && *file) {
        auto sink = WavFileSink::open(file, clock, error);
        if (!sink)
            *failure = AudioOpenFailure::FileFailed;
        return sink;
    }
    return AlsaSink::open(device, error, failure);
}

}  // namespace quorvel::platform
