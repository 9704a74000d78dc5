// The station's sound worker under a stopwatch, in two ways that a modem
// program can be measured in too:
//
//   sound_bench paced TEXTFILE
//     keys the text in five-bit code through the sound worker into the
//     system's default sound output (ALSA's "default", which bench/sound/run.sh
//     makes a sink that takes the samples at the pace of the air), and reports
//     the CPU time of the whole process;
//   sound_bench render OUTPUT.wav TEXTFILE
//     renders the same characters with the worker's keyer and gain and noise
//     stage as fast as they go and writes their 16-bit samples to a WAV file
//     (no pacing, no wave output threads), and reports the CPU time per second
//     of audio; then the keyer and the stage alone, without the file.
//
// Both at 45.45 baud, 8000 samples per second, mark 2125 Hz and space 2295 Hz.

#include "platform/Clock.h"
#include "platform/audio/OpenAudioSink.h"
#include "modems/afsk/ProcThread.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace quorvel;

namespace {

constexpr int kRate = 8000;

// ITA2 letter codes of A to Z; the text holds letters, blanks and line ends.
constexpr int kLetters[26] = {3, 25, 14, 9, 1, 13, 26, 20, 6, 11, 15, 18, 28,
                              12, 24, 22, 23, 10, 5, 16, 7, 30, 19, 29, 21, 17};

std::vector<int> fiveBitCodes(const std::string& text)
{
    std::vector<int> codes = {31};
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            codes.push_back(kLetters[c - 'A']);
        else if (c == ' ')
            codes.push_back(4);
        else if (c == '\n') {
            codes.insert(codes.end(), {8, 8, 2, 31});
        }
    }
    return codes;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

ToneSetup benchSetup()
{
    ToneSetup setup;
    setup.sampleRate = kRate;
    setup.toneCenterHz = 2210;
    setup.halfShiftHz = 85.0;
    return setup;
}

int paced(const std::vector<int>& codes)
{
    unsetenv(platform::kAudioFileVariable);  // the sound card, not a WAV file
    platform::RealClock clock;
    TonePhases phases;
    afsk::CProcThread worker(clock, phases);
    std::mutex m;
    std::condition_variable changed;
    worker.setChangeHook([&] {
        std::lock_guard lock(m);
        changed.notify_all();
    });
    std::string failure;
    worker.setFailureHook([&](const SoundFailure& f) { failure = f.text + " " + f.detail; });

    const double cpuStart = cpuSeconds();
    const platform::Nanos wallStart = clock.monotonicNs();
    worker.start(benchSetup());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        {
            std::unique_lock lock(m);
            changed.wait(lock, [&] { return worker.queuedCount() == 0 || !worker.running(); });
        }
        if (!worker.running())
            break;
        worker.queueCode(codes[i]);
    }
    worker.requestFinish();
    {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return worker.ended(); });
    }
    worker.stopAndWait();
    const double cpu = cpuSeconds() - cpuStart;
    const double wall = double(clock.monotonicNs() - wallStart) / 1e9;
    if (!failure.empty()) {
        std::fprintf(stderr, "the worker failed: %s\n", failure.c_str());
        return 1;
    }
    std::printf("quorvel paced: %zu codes in %.1f s, CPU %.3f s\n", codes.size(), wall, cpu);
    return 0;
}

void putLe(std::FILE* f, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc(int((value >> (8 * i)) & 0xFF), f);
}

// A WAV header for `samples` 16-bit mono samples.
void writeHeader(std::FILE* f, std::uint32_t samples)
{
    std::fwrite("RIFF", 1, 4, f);
    putLe(f, 36 + 2 * samples, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    putLe(f, 16, 4);
    putLe(f, 1, 2);  // PCM
    putLe(f, 1, 2);  // mono
    putLe(f, kRate, 4);
    putLe(f, 2 * kRate, 4);
    putLe(f, 2, 2);
    putLe(f, 16, 2);
    std::fwrite("data", 1, 4, f);
    putLe(f, 2 * samples, 4);
}

int render(const char* output, const std::vector<int>& codes)
{
    const ToneSetup setup = benchSetup();
    const int samples = afsk::samplesPerCharacter(setup.baud, kRate, afsk::characterShape(5));
    const double audio = double(codes.size()) * samples / kRate;
    std::vector<double> buffer(static_cast<std::size_t>(samples));
    std::vector<std::int16_t> pcm(buffer.size());

    // Into a file, as the worker would hand the samples to its output.
    double start = cpuSeconds();
    {
        TonePhases phases;
        afsk::CMSKGen keyer(phases);
        afsk::CGenerators stage(phases);
        keyer.Init(kRate, double(setup.toneCenterHz), setup.halfShiftHz, setup.baud);
        std::FILE* f = std::fopen(output, "wb");
        if (!f) {
            std::perror(output);
            return 1;
        }
        writeHeader(f, std::uint32_t(codes.size()) * std::uint32_t(samples));
        for (int code : codes) {
            keyer.GenerateChar(buffer.data(), samples, code, 5);
            stage.AddNoise(samples, buffer.data(), afsk::CProcThread::kSignalGain, afsk::CProcThread::kNoiseGain,
                           setup.filterNoise);
            for (std::size_t i = 0; i < buffer.size(); ++i)
                pcm[i] = std::int16_t(int(buffer[i]));
            std::fwrite(pcm.data(), sizeof pcm[0], pcm.size(), f);
        }
        std::fclose(f);
    }
    const double toFile = cpuSeconds() - start;

    // The keyer and the stage alone.
    start = cpuSeconds();
    {
        TonePhases phases;
        afsk::CMSKGen keyer(phases);
        afsk::CGenerators stage(phases);
        keyer.Init(kRate, double(setup.toneCenterHz), setup.halfShiftHz, setup.baud);
        for (int code : codes) {
            keyer.GenerateChar(buffer.data(), samples, code, 5);
            stage.AddNoise(samples, buffer.data(), afsk::CProcThread::kSignalGain, afsk::CProcThread::kNoiseGain,
                           setup.filterNoise);
        }
    }
    const double alone = cpuSeconds() - start;
    std::printf("quorvel rendering into a file: %.1f s of audio, CPU %.3f s = %.3f ms per second of audio\n", audio,
                toFile, 1000.0 * toFile / audio);
    std::printf("quorvel keyer and noise stage alone: CPU %.3f s = %.3f ms per second of audio\n", alone,
                1000.0 * alone / audio);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool isPaced = argc == 3 && std::strcmp(argv[1], "paced") == 0;
    if (!isPaced && !(argc == 4 && std::strcmp(argv[1], "render") == 0)) {
        std::fprintf(stderr, "usage: %s paced TEXTFILE | render OUTPUT.wav TEXTFILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[argc - 1]);
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<int> codes = fiveBitCodes(text.str());
    return isPaced ? paced(codes) : render(argv[2], codes);
}
