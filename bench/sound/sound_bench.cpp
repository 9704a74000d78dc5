// Keys a text in five-bit code through the station's sound worker to a WAV
// file on the real clock and reports the CPU time it took per second of audio.
//
// Usage: sound_bench OUTPUT.wav TEXTFILE

#include "platform/Clock.h"
#include "platform/audio/WavFileSink.h"
#include "sound/ProcThread.h"

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace quorvel;

namespace {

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav TEXTFILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<int> codes = fiveBitCodes(text.str());

    platform::RealClock clock;
    TonePhases phases;
    sound::CProcThread worker(clock, phases, [&](int, std::string* error, platform::AudioOpenFailure*) {
        return platform::WavFileSink::open(argv[1], clock, error);
    });
    std::mutex m;
    std::condition_variable changed;
    worker.setChangeHook([&] {
        std::lock_guard lock(m);
        changed.notify_all();
    });
    std::string failure;
    worker.setFailureHook([&](const SoundFailure& f) { failure = f.text + " " + f.detail; });

    ToneSetup setup;
    setup.toneCenterHz = 2210;
    const double cpuStart = cpuSeconds();
    const platform::Nanos wallStart = clock.monotonicNs();
    worker.start(setup);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        {
            std::unique_lock lock(m);
            changed.wait(lock, [&] { return worker.queuedCount() == 0 || !worker.running(); });
        }
        if (!worker.running())
            break;
        worker.queueCode(codes[i]);
        if ((i + 1) % 250 == 0)
            std::fprintf(stderr, "  %zu of %zu codes keyed\n", i + 1, codes.size());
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
    std::ifstream wav(argv[1], std::ios::binary | std::ios::ate);
    const double audio = double(std::size_t(wav.tellg()) - platform::WavFileSink::kHeaderBytes) / 2.0 / 8000.0;
    std::printf("quorvel: %zu codes, %.1f s of audio in %.1f s, CPU %.3f s = %.2f ms per second of audio\n",
                codes.size(), audio, wall, cpu, 1000.0 * cpu / audio);

    // The same characters rendered without the wave output's threads and the
    // sink's pacing: what the keyer and the gain and noise stage cost alone.
    sound::CMSKGen keyer(phases);
    sound::CGenerators stage(phases);
    keyer.Init(8000, 2210.0, 85.0, setup.baud);
    const int samples = sound::samplesPerCharacter(setup.baud, 8000, sound::characterShape(5));
    std::vector<double> buffer(static_cast<std::size_t>(samples));
    const double renderStart = cpuSeconds();
    for (int code : codes) {
        keyer.GenerateChar(buffer.data(), samples, code, 5);
        stage.AddNoise(samples, buffer.data(), sound::CProcThread::kSignalGain, 0.0, 1);
    }
    const double render = cpuSeconds() - renderStart;
    const double renderedAudio = double(codes.size()) * samples / 8000.0;
    std::printf("quorvel rendering alone: CPU %.3f s = %.2f ms per second of audio\n", render,
                1000.0 * render / renderedAudio);
    return 0;
}
