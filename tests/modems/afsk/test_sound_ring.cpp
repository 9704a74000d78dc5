// The wave output's ten buffers over a test card: when sound starts, when a
// writer waits, how a close plays out or cuts off, and its error codes.
#include "modems/afsk/Sound.h"
#include "TestSink.h"

#include "platform/audio/WavTestFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quorvel::afsk {
namespace {

using platform::Nanos;
using quorvel::testing::TestSink;
using quorvel::testing::TestSinkState;

// Each test opens a CSound whose factory hands out a test card with shared state, so the test
// controls when the card takes buffers and can read back what it played.
class SoundRing : public ::testing::Test {
protected:
    // OpenOutput must return 0 for the test to go on; a limit of 0 is the default used where tests
    // write with no cap, and the final argument is passed as -1 throughout.
    void open(platform::Clock& clock, int bufferSamples, unsigned limit = 0,
              Nanos timeout = CSound::kOutputTimeoutDefault)
    {
        state_ = std::make_shared<TestSinkState>(clock);
        sound_ = std::make_unique<CSound>(
            clock,
            [this](int, std::string*, platform::AudioOpenFailure*) {
                return std::make_unique<TestSink>(state_);
            },
            timeout);
        ASSERT_EQ(sound_->OpenOutput(WaveFormat{}, bufferSamples, limit, -1), 0);
        block_.assign(std::size_t(bufferSamples), 0.0);
    }
    // A whole buffer is filled with one value so the recorded sound shows which buffer played
    // where; the result is WriteOutput's return: samples taken, 0 at the limit, or -1 on an error.
    int writeBuffer(double value)
    {
        std::fill(block_.begin(), block_.end(), value);
        return sound_->WriteOutput(block_.data(), int(block_.size()));
    }
    // Runs `work` on a thread of its own (a participant of the clock) while the
    // test moves the virtual clock; true when it finished.
    bool runOnClock(const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        // The worker is added as a participant before its thread starts and is removed only after
        // the work is done, so driveUntil moves the clock while that thread may be waiting on it.
        clock_.addParticipant();
        std::thread worker([&] {
            work();
            done = true;
            clock_.removeParticipant();
        });
        const bool finished = quorvel::testing::driveUntil(clock_, [&] { return done.load(); });
        worker.join();
        return finished;
    }

    platform::VirtualClock clock_;
    std::shared_ptr<TestSinkState> state_;
    std::unique_ptr<CSound> sound_;
    std::vector<double> block_;
};

TEST_F(SoundRing, SoundStartsAtTheSixthBufferAndTheTenthWaitsForOneToPlay)
{
    open(clock_, 100);
    // With an allowance of 0 the card takes no buffer until the test allows more.
    state_->allow(0);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(writeBuffer(i), 100);
    clock_.waitUntilParticipantsIdle(2 * platform::kNanosPerSecond);
    EXPECT_TRUE(sound_->startPending());
    // Five buffers are queued but the card has not started.
    EXPECT_EQ(state_->started(), 0) << "the output is paused until the sixth buffer";

    ASSERT_EQ(writeBuffer(5), 100);
    EXPECT_FALSE(sound_->startPending());
    for (int i = 6; i < 9; ++i)
        ASSERT_EQ(writeBuffer(i), 100) << "buffers seven to nine are free";
    // Nine buffers are in flight, since none of them may be played yet.
    EXPECT_EQ(sound_->buffersInFlight(), 9);

    std::atomic<bool> tenthReturned{false};
    clock_.addParticipant();
    std::thread writer([&] {
        writeBuffer(9);
        tenthReturned = true;
        clock_.removeParticipant();
    });
    ASSERT_TRUE(clock_.waitUntilParticipantsIdle(2 * platform::kNanosPerSecond));
    EXPECT_FALSE(tenthReturned) << "with all ten buffers queued the writer waits";
    // Letting the card play one buffer frees a slot, and that lets the waiting writer return.
    state_->allow(1);
    writer.join();
    EXPECT_TRUE(tenthReturned);
    EXPECT_EQ(sound_->buffersInFlight(), 9);

    // Closing with an unlimited allowance plays all ten buffers: 10 × 100 samples.
    state_->allow(INT_MAX);
    sound_->CloseOutput();
    const auto samples = state_->recorded();
    ASSERT_EQ(samples.size(), 1000u);
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ(samples[std::size_t(b) * 100], b) << "buffers play in order";
}

TEST_F(SoundRing, ABufferThatFinishesEarlyNeverLeavesTheWriterWaiting)
{
    // A card that takes every buffer at once races the writer at every
    // hand-over; a lost wake-up would hold that one write for the 2-second
    // time-out (however slow the machine, no write waits that long otherwise).
    platform::RealClock clock;
    // The 8-sample buffers make the 20000 writes 20000 hand-overs, 160000 samples in all.
    open(clock, 8);
    std::chrono::steady_clock::duration longest{};
    for (int i = 0; i < 20000; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(writeBuffer(1.0), 8) << i << ": error " << sound_->lastError();
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    sound_->CloseOutput();
    EXPECT_LT(longest, std::chrono::seconds(1));
    EXPECT_EQ(state_->sampleCount(), 160000u);
}

TEST_F(SoundRing, ACloseHandsOverThePartBufferAndLetsEverythingPlay)
{
    open(clock_, 100);
    state_->paced = true;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(writeBuffer(7.0), 100);
    std::vector<double> part(30, -3.9);
    // A part buffer of 30 samples is taken whole, even though it is shorter than a buffer.
    ASSERT_EQ(sound_->WriteOutput(part.data(), 30), 30);
    ASSERT_TRUE(runOnClock([&] { sound_->CloseOutput(); })) << "plays even fewer than six buffers";
    EXPECT_FALSE(sound_->isOpen());
    const auto samples = state_->recorded();
    ASSERT_EQ(samples.size(), 330u);
    // The recorded card samples are whole numbers, and -3.9 is recorded as -3.
    EXPECT_EQ(samples.back(), -3) << "truncated toward zero";
    // Closing waits for the playing to end: the virtual clock stands exactly 330 sample periods
    // on, one for each sample played.
    EXPECT_EQ(clock_.monotonicNs(), 330 * platform::kAudioNanosPerSample);
    EXPECT_EQ(state_->closes, 1);
}

TEST_F(SoundRing, AfterAResetACloseCutsOffWhatIsQueued)
{
    open(clock_, 100);
    state_->paced = true;
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(writeBuffer(1.0), 100);
    // The clock is driven until 200 samples have played, so part of the queue is still unplayed
    // when the counters are reset.
    ASSERT_TRUE(quorvel::testing::driveUntil(clock_, [&] { return state_->sampleCount() >= 200; }));
    sound_->ResetCounters();
    std::vector<double> part(30, 1.0);
    ASSERT_EQ(sound_->WriteOutput(part.data(), 30), 30);
    sound_->ResetCounters();
    ASSERT_TRUE(runOnClock([&] { sound_->CloseOutput(); }));
    // The card holds at most 400 of the 930 samples written.
    EXPECT_LE(state_->sampleCount(), 400u) << "at most the pieces of sound already under way";
    EXPECT_LT(clock_.monotonicNs(), 400 * platform::kAudioNanosPerSample);
}

TEST_F(SoundRing, ZeroBufferSamplesLeaveItClosedAndAWriteGets114)
{
    state_ = std::make_shared<TestSinkState>(clock_);
    CSound sound(clock_, [this](int, std::string*, platform::AudioOpenFailure*) {
        return std::make_unique<TestSink>(state_);
    });
    // With zero buffer samples the open still returns 0, but the output stays closed.
    EXPECT_EQ(sound.OpenOutput(WaveFormat{}, 0, 0, -1), 0);
    EXPECT_FALSE(sound.isOpen());
    double sample = 1.0;
    EXPECT_EQ(sound.WriteOutput(&sample, 1), -1);
    // A write to the closed output returns -1 and sets kWriteNotOpen.
    EXPECT_EQ(sound.lastError(), CSound::kWriteNotOpen);
}

TEST_F(SoundRing, TheWriteThatReachesTheSampleLimitClosesAndReturnsZero)
{
    // The limit of 250 samples falls inside the third buffer.
    open(clock_, 100, 250);
    ASSERT_EQ(writeBuffer(1.0), 100);
    ASSERT_EQ(writeBuffer(1.0), 100);
    EXPECT_EQ(writeBuffer(1.0), 0);
    EXPECT_FALSE(sound_->isOpen());
    // The write that crossed the limit returns 0 and closes the output, yet all 300 samples
    // reached the card.
    EXPECT_EQ(state_->sampleCount(), 300u);
}

TEST_F(SoundRing, ARunDryIsRecordedAndTheWritesGoOn)
{
    open(clock_, 100);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(writeBuffer(1.0), 100);
    // Once every queued buffer has played and none is left in flight, the card has run dry.
    ASSERT_TRUE(quorvel::testing::driveUntil(clock_, [&] { return sound_->buffersInFlight() == 0; }));
    EXPECT_EQ(writeBuffer(1.0), 100);
    // The run-dry is recorded as kUnderflow in lastError, yet the write still takes its full 100
    // samples.
    EXPECT_EQ(sound_->lastError(), CSound::kUnderflow);
}

TEST_F(SoundRing, ACardThatStallsTimesOutWith116)
{
    platform::RealClock clock;
    // A 50 ms time-out on real time against a card that stalls for 300 ms per buffer makes some
    // write wait too long within ten tries.
    open(clock, 10, 0, 50 * platform::kNanosPerMs);
    state_->stallNs = 300 * platform::kNanosPerMs;
    int result = 0;
    for (int i = 0; i < 10 && result >= 0; ++i)
        result = writeBuffer(1.0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(sound_->lastError(), CSound::kOutputTimeout);
    // After a time-out the write returns -1 with kOutputTimeout, and the output is closed.
    EXPECT_FALSE(sound_->isOpen());
}

TEST_F(SoundRing, ACardThatFailsEndsTheWritesWithItsReason)
{
    open(clock_, 100);
    // With a count of 0 the card fails from its first write; within twenty writes one returns -1
    // carrying the card's reason.
    state_->failAfterWrites = 0;
    int result = 0;
    for (int i = 0; i < 20 && result >= 0; ++i)
        result = writeBuffer(1.0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(sound_->lastError(), CSound::kInvalidHandle);
    EXPECT_EQ(sound_->errorDetail(), "the test card was unplugged");
}

TEST(SoundOpen, FailuresOfTheCardBecomeTheirCodes)
{
    platform::VirtualClock clock;
    // Each way the card's open can fail is paired with the code OpenOutput must return, which is
    // also left in lastError.
    const std::vector<std::pair<platform::AudioOpenFailure, int>> cases = {
        {platform::AudioOpenFailure::BadDevice, 2},
        {platform::AudioOpenFailure::DeviceBusy, 4},
        {platform::AudioOpenFailure::FormatRefused, 32},
        {platform::AudioOpenFailure::FileFailed, 5},
        {platform::AudioOpenFailure::Other, 1},
    };
    for (const auto& [failure, code] : cases) {
        CSound sound(clock, [failure = failure](int, std::string* error, platform::AudioOpenFailure* why) {
            *error = "refused";
            *why = failure;
            return std::unique_ptr<platform::AudioSink>();
        });
        EXPECT_EQ(sound.OpenOutput(WaveFormat{}, 100, 0, 7), code);
        EXPECT_EQ(sound.lastError(), code);
        EXPECT_EQ(sound.errorDetail(), "refused");
    }
    CSound sound(clock, [](int, std::string*, platform::AudioOpenFailure*) {
        return std::unique_ptr<platform::AudioSink>();
    });
    WaveFormat eightBit;
    eightBit.bitsPerSample = 8;
    // An 8-bit format gives kBadFormat rather than the code of a failed open, even though this
    // factory would fail too.
    EXPECT_EQ(sound.OpenOutput(eightBit, 100, 0, -1), CSound::kBadFormat);
}

}  // namespace
}  // namespace quorvel::afsk
