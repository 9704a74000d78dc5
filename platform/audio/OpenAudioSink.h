#pragma once
// The one place where a sound choice becomes an audio sink.
//
// soundCardID: -1 Auto (ALSA "default"), 0..3 Card 1..4 ("plughw:0".."plughw:3").
// Anything else is no sound card at all and fails with BadDevice.
// When the environment variable QUORVEL_AUDIO_FILE names a file, every valid sound
// choice records to that WAV file instead (created anew at each open, paced by
// `clock`), so the air can be checked without a sound card.
//
// Returns null on failure, with the reason in *error and *failure (each when given).
// Any thread.

#include "platform/Clock.h"
#include "platform/audio/AudioSink.h"

#include <memory>
#include <string>

namespace quorvel::platform {

inline constexpr int kSoundCardAuto = -1;
inline constexpr int kSoundCardFirst = 0;
inline constexpr int kSoundCardLast = 3;
inline constexpr const char* kAudioFileVariable = "QUORVEL_AUDIO_FILE";

// The ALSA device name of a sound choice, or empty for an invalid choice.
std::string alsaDeviceFor(int soundCardID);

std::unique_ptr<AudioSink> openAudioSink(int soundCardID, Clock& clock, std::string* error,
                                         AudioOpenFailure* failure = nullptr);

}  // namespace quorvel::platform
