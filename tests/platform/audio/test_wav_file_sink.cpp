/*
 * Tests WavFileSink on a VirtualClock, where a writer thread holding a ClockParticipant keeps the
 * clock from running ahead of it while driveUntil advances time from the main thread. Between
 * clock steps the main thread reads the file, which must be a valid WAV at every moment, hold no
 * more than 100 ms of samples beyond what has played, and never fall behind playback. Other checks
 * cover drain returning exactly when the last sample plays, a new stretch starting at the clock
 * after a silence, and an uncreatable path being reported.
 */
#include "platform/audio/WavFileSink.h"
#include "tests/platform/audio/WavTestFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace quorvel::platform;
using namespace quorvel::testing;

namespace {

std::vector<std::int16_t> pattern(std::size_t count)
{
    std::vector<std::int16_t> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
    return v;
}

// Sample count that a real WAV reader (soxi) finds in the file, or -1 without sox.
long soxiSamples(const std::filesystem::path& path)
{
    // The path is single-quoted for the shell, and stderr is discarded so a missing soxi just
    // prints no number.
    std::string command = "soxi -s '" + path.string() + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    long n = -1;
    // Anything but one parsed integer, including the empty output when sox is absent, becomes -1,
    // and the caller then skips the check.
    if (std::fscanf(p, "%ld", &n) != 1)
        n = -1;
    pclose(p);
    return n;
}

}  // namespace

TEST(WavFileSink, OnAVirtualClockWritesExactlyTheSamplesPacedAndAlwaysValid)
{
    TempDir dir;
    auto path = dir / "air.wav";
    VirtualClock clock;
    std::string error;
    auto sink = WavFileSink::open(path.string(), clock, &error);
    ASSERT_TRUE(sink) << error;
    ASSERT_TRUE(readWav(path).valid) << "a just-opened file is a valid empty WAV";

    // Three seconds at 8000 samples per second plus 123 gives 24123 samples, which is 72 chunks of
    // 333 and a partial chunk of 147.
    const auto samples = pattern(3 * 8000 + 123);
    std::atomic<bool> finished{false};
    std::atomic<Nanos> drainedAt{0};
    // Registered before the thread starts, so the clock never runs ahead of it.
    auto participant = std::make_unique<ClockParticipant>(clock);
    // The participant is moved into the thread and reset as its last act. If an ASSERT returns
    // early, destroying the lambda releases it as well.
    std::thread writer([&, p = std::move(participant)]() mutable {
        for (std::size_t at = 0; at < samples.size(); at += 333) {
            // min trims the final chunk to 147 samples instead of reading past the end.
            std::size_t n = std::min<std::size_t>(333, samples.size() - at);
            ASSERT_TRUE(sink->write(&samples[at], n)) << sink->lastError();
        }
        ASSERT_TRUE(sink->drain());
        // Read straight after drain, so the value records the virtual time at which drain
        // returned.
        drainedAt = clock.monotonicNs();
        finished = true;
        p.reset();
    });

    int checks = 0;
    bool soxChecked = false;
    ASSERT_TRUE(driveUntil(clock, [&] {
        if (finished)
            return true;
        // Look only while the writer sleeps on a future deadline (none is due, all
        // idle), so the file stands still while we read it.
        if (clock.nextSleeperDeadline() <= clock.monotonicNs() ||
            !clock.waitUntilParticipantsIdle(0))
            return false;
        WavContents now = readWav(path);
        EXPECT_TRUE(now.valid) << now.problem;
        Nanos t = clock.monotonicNs();
        // t / kAudioNanosPerSample is the number of samples played by t; 800 samples are 100 ms at
        // 8000 per second, the furthest the writer may run ahead.
        EXPECT_LE(now.samples.size(), std::size_t(t / kAudioNanosPerSample + 800))
            << "the writer ran more than 100 ms ahead at t=" << t;
        // Until everything is in, the file must hold at least what has played; min stops the bound
        // from exceeding the sample count once t passes the end.
        EXPECT_GE(now.samples.size(), std::min(samples.size(), std::size_t(t / kAudioNanosPerSample)))
            << "the writer fell behind the air at t=" << t;
        // soxi runs only once, after more than one second is written, to confirm that an outside
        // reader agrees with the header while writing goes on.
        if (!soxChecked && now.samples.size() > 8000) {
            long n = soxiSamples(path);
            if (n >= 0) {
                EXPECT_EQ(n, long(now.samples.size())) << "soxi reads the file mid-stream";
            }
            soxChecked = true;
        }
        ++checks;
        return false;
    }));
    writer.join();

    // More than 20 snapshots over about three seconds show the checks ran during writing, not only
    // at the end.
    EXPECT_GT(checks, 20);
    // 24123 samples times kAudioNanosPerSample is the end time of the last sample, so drain may
    // return neither early nor late.
    EXPECT_EQ(drainedAt.load(), Nanos(samples.size()) * kAudioNanosPerSample)
        << "drain returns when the last sample has played";
    WavContents all = readWav(path);
    ASSERT_TRUE(all.valid) << all.problem;
    EXPECT_EQ(all.samples, samples);
    EXPECT_EQ(sink->underrunCount(), 0);
}

TEST(WavFileSink, ANewStretchStartsAtTheClockAfterADrainOrAnUnderrun)
{
    TempDir dir;
    VirtualClock clock;
    auto sink = WavFileSink::open((dir / "gaps.wav").string(), clock, nullptr);
    ASSERT_TRUE(sink);
    const auto block = pattern(1600);  // 200 ms

    struct Case {
        bool drainFirst;
        int underruns;
    };
    // Both cases share one sink, so the underrun count is cumulative. With a drain first, the
    // stretch ends cleanly and none is counted; without it, playback runs dry during the gap and
    // one is counted.
    for (Case c : {Case{true, 0}, Case{false, 1}}) {
        std::atomic<Nanos> firstDone{0}, secondDone{0};
        Nanos gapStart = 0;
        std::atomic<int> stage{0};
        auto participant = std::make_unique<ClockParticipant>(clock);
        std::thread writer([&, p = std::move(participant)]() mutable {
            ASSERT_TRUE(sink->write(block.data(), block.size()));
            if (c.drainFirst) {
                ASSERT_TRUE(sink->drain());
            }
            firstDone = clock.monotonicNs();
            stage = 1;
            // sleepUntil blocks this participant until the driven clock reaches the deadline.
            clock.sleepUntil(firstDone + 5 * kNanosPerSecond);  // five silent seconds
            ASSERT_TRUE(sink->write(block.data(), block.size()));
            secondDone = clock.monotonicNs();
            ASSERT_TRUE(sink->drain());  // the next case starts from rest
            stage = 2;
            p.reset();
        });
        ASSERT_TRUE(driveUntil(clock, [&] { return stage == 2; }));
        writer.join();
        gapStart = firstDone + 5 * kNanosPerSecond;
        // The second block (200 ms) goes in as the clock allows after the gap: not at
        // once, not 5 s late, and done while its end is 36..100 ms ahead of the clock.
        Nanos ahead = 1600 * kAudioNanosPerSample - (secondDone - gapStart);
        EXPECT_GE(ahead, WavFileSink::kLeadNs - WavFileSink::kRefillNs) << "drainFirst=" << c.drainFirst;
        EXPECT_LE(ahead, WavFileSink::kLeadNs) << "drainFirst=" << c.drainFirst;
        EXPECT_EQ(sink->underrunCount(), c.underruns) << "drainFirst=" << c.drainFirst;
    }
}

TEST(WavFileSink, OpenFailsWithAReasonWhenTheFileCannotBeCreated)
{
    VirtualClock clock;
    std::string error;
    auto sink = WavFileSink::open("/nonexistent-folder/air.wav", clock, &error);
    // The error must contain the path, so a failure can be traced to its file.
    EXPECT_FALSE(sink);
    EXPECT_NE(error.find("/nonexistent-folder/air.wav"), std::string::npos) << error;
}
