// Sends a text in PSK31 through the station's PSK engine to a WAV file on the real
// clock and reports the CPU time it took per second of audio.
//
// Usage: psk_bench OUTPUT.wav [CHARACTERS]   (CHARACTERS defaults to 2000)

#include "platform/Clock.h"
#include "platform/audio/OpenAudioSink.h"
#include "modems/psk31/PskEngine.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/resource.h>

using namespace quorvel::platform;
using namespace quorvel::psk31;

namespace {

// Repeats the paragraph until the text reaches the requested length, then cuts it to exactly that
// many characters. A request of 0 skips the loop and returns an empty string.
std::string benchText(std::size_t characters)
{
    static const std::string kParagraph =
        "The quick brown fox jumps over the lazy dog. QUORVEL BROADCAST 0123456789, "
        "de N0CALL: pse QSL via bureau? 73 & good DX!\r\n";
    std::string text;
    while (text.size() < characters)
        text += kParagraph;
    text.resize(characters);
    return text;
}

// Joins whole seconds and microseconds, so tv_sec 2 with tv_usec 250000 gives 2.25.
double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav [CHARACTERS]\n", argv[0]);
        return 2;
    }
    // Input that is not a number makes strtoul return 0, which leaves nothing to send.
    const std::size_t characters = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
    setenv(kAudioFileVariable, argv[1], 1);  // before any thread starts

    RealClock clock;
    PskEngine engine(clock);
    std::mutex m;
    std::condition_variable progressed;
    // The callback takes the mutex before notifying, so a notify cannot land between a waiter's
    // predicate check and its sleep.
    engine.setProgressCallback([&] {
        std::lock_guard lock(m);
        progressed.notify_all();
    });

    if (int code = engine.PskStart(kSoundCardAuto); code != PskEngine::kStartOk) {
        std::fprintf(stderr, "PskStart failed (%d): %s\n", code, engine.lastError().c_str());
        return 1;
    }
    engine.PskSetCentre(1500);
    Nanos wallStart = clock.monotonicNs();
    engine.PskTransmitStart();

    const std::string text = benchText(characters);
    for (std::size_t i = 0; i < text.size(); ++i) {
        engine.PskSendChar(static_cast<unsigned char>(text[i]), 0);
        std::unique_lock lock(m);
        // Blocking until at most two characters are pending keeps the queue short, so the text is
        // fed at the engine's pace rather than queued all at once.
        progressed.wait(lock, [&] { return engine.PskPendingCount() <= 2; });
        if ((i + 1) % 250 == 0)
            std::fprintf(stderr, "  %zu of %zu characters sent\n", i + 1, text.size());
    }
    engine.PskTransmitStop();
    {
        std::unique_lock lock(m);
        // The engine must finish transmitting before the file is read, so that its size counts
        // every sample.
        progressed.wait(lock, [&] { return !engine.isTransmitting(); });
    }
    double wall = double(clock.monotonicNs() - wallStart) / 1e9;

    rusage usage{};
    // RUSAGE_SELF counts every thread of the process, so the engine's own threads are included.
    getrusage(RUSAGE_SELF, &usage);
    double user = seconds(usage.ru_utime), system = seconds(usage.ru_stime);
    auto bytes = std::filesystem::file_size(argv[1]);
    // Drops the 44-byte WAV header and counts two bytes per sample; at 8000 Hz a 16044-byte file
    // gives 1.0 s.
    double audio = double(bytes - 44) / (2.0 * kAudioSampleRateHz);
    // For example, 0.05 s of CPU for 10 s of audio gives 0.5 %.
    double percent = audio > 0 ? 100.0 * (user + system) / audio : 0.0;

    std::printf("PSK31 bench: %zu characters, %.1f s of audio in %.1f s of wall time\n",
                text.size(), audio, wall);
    std::printf("CPU: %.3f s user + %.3f s system = %.4f s per second of audio = %.3f %% of one core"
                " (goal: under 1 %%: %s)\n",
                user, system, (user + system) / audio, percent, percent < 1.0 ? "met" : "NOT met");
    return 0;
}
