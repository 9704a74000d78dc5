// The sound worker: the length of a character, its queue, what it keys when
// the queue is empty, how it ends, and how it fails. Its sound goes to a test
// card or a WAV file on a virtual clock that the test moves.
#include "modems/afsk/ProcThread.h"
#include "TestSink.h"

#include "platform/audio/WavFileSink.h"
#include "platform/audio/WavTestFile.h"
#include "support/Minimodem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel::afsk {
namespace {

using quorvel::testing::TestSink;
using quorvel::testing::TestSinkState;

// The expected counts are the samples of one bit times the character's bit periods, cut down to a
// whole sample: at 56.9 baud, 8000 / 56.9 ≈ 140.60 samples a bit, times 7.5 is 1054.48, expected
// as 1054, and times 11 is 1546.57, expected as 1546. At 110 baud the eight-bit product is 800 on
// paper but is expected as 799, so a float result just under a whole number loses that sample.
TEST(SoundWorkerShape, SamplesPerCharacterAt8000)
{
    struct Row {
        float baud;
        int five, eight;
    };
    const Row rows[] = {
        {45.45f, 1320, 1936}, {50.0f, 1200, 1760}, {56.9f, 1054, 1546}, {74.4f, 806, 1182},
        {100.0f, 600, 880},   {110.0f, 545, 799},  {300.0f, 200, 293},  {1200.0f, 50, 73},
        {9600.0f, 6, 9},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(samplesPerCharacter(r.baud, 8000, characterShape(5)), r.five) << r.baud;
        EXPECT_EQ(samplesPerCharacter(r.baud, 8000, characterShape(8)), r.eight) << r.baud;
    }
    // Seven data bits take 10 bit periods and six take 9, while the five-bit rows above imply 7.5
    // and the eight-bit rows 11 (1760 / 160 at 50 baud).
    EXPECT_EQ(characterShape(7).bitPeriods, 10.0);
    EXPECT_EQ(characterShape(6).bitPeriods, 9.0);
    EXPECT_EQ(characterShape(9).bitPeriods, 7.5) << "anything but 6 to 8 is five-bit";
    EXPECT_EQ(characterShape(7).dataBits, 7);
    // A baud of zero yields zero samples, which the worker test below turns into a memory error.
    EXPECT_EQ(samplesPerCharacter(0.0f, 8000, characterShape(5)), 0);
    EXPECT_EQ(bufferSamplesFor(8000, 1320), 1320);
    // At 44100 samples a second the expected buffer is four characters' worth, not one.
    EXPECT_EQ(bufferSamplesFor(44100, 1320), 4 * 1320);
}

TEST(SoundWorkerShape, ErrorTexts)
{
    // Code 0 has no text; 1, 13 and 32 all share one text.
    EXPECT_EQ(soundErrorText(0), "");
    for (int code : {1, 13, 32})
        EXPECT_EQ(soundErrorText(code), "??? Maybe Input being used at\n a different sample rate") << code;
    EXPECT_EQ(soundErrorText(116), "Timed out waiting for output buffers");
    EXPECT_EQ(soundErrorText(108), "Can't open wave file for input");
}


// The level of ten blocks at every tenth; each meter counts its own blocks, so
// a second one started in the middle of the first's ten does not disturb it.
TEST(SoundWorkerShape, TheLevelMeterTakesTheRootMeanSquareOfEveryTenBlocks)
{
    const std::vector<double> threes(8, 3.0), fours(8, 4.0);
    // Two meters fed side by side check that each keeps its own count of blocks.
    RmsMeter meter, other;
    for (int block = 0; block < 9; ++block) {
        // For the first nine blocks no level exists yet, so the meter reports 0.
        EXPECT_EQ(meter.MeasureRms(block < 5 ? threes.data() : fours.data(), 8), 0.0) << block;
        other.MeasureRms(fours.data(), 8);
    }
    // Five blocks of 3 and five of 4: sqrt((5 x 9 + 5 x 16) / 10).
    EXPECT_DOUBLE_EQ(meter.MeasureRms(fours.data(), 8), std::sqrt(12.5));
    // The next ten start from nothing, and the level stands until they are done.
    for (int block = 0; block < 9; ++block)
        EXPECT_DOUBLE_EQ(meter.MeasureRms(threes.data(), 8), std::sqrt(12.5)) << block;
    // The second group is ten blocks of 3, so its level is exactly 3.
    EXPECT_DOUBLE_EQ(meter.MeasureRms(threes.data(), 8), 3.0);
}
// A centre of 2210 Hz and a half shift of 85 Hz put the tones at 2125 and 2295 Hz; every other
// field keeps its default, and the start test below expects the default baud to be 45.45.
ToneSetup defaultSetup()
{
    ToneSetup setup;
    setup.toneCenterHz = 2210;
    setup.halfShiftHz = 85.0;
    return setup;
}

// Each test gets a worker whose output factory counts opens, can refuse, and otherwise hands out a
// paced test card whose shared state is kept in sinks_ in order of opening.
class SoundWorkerTest : public ::testing::Test {
protected:
    SoundWorkerTest()
    {
        // The factory is called each time the worker opens its output, so opens_ counts the
        // outputs opened across every start.
        worker_ = std::make_unique<CProcThread>(clock_, phases_, [this](int, std::string* error,
                                                               platform::AudioOpenFailure* why)
                                                    -> std::unique_ptr<platform::AudioSink> {
            ++opens_;
            if (refuseOpen_) {
                *error = "no card here";
                *why = platform::AudioOpenFailure::BadDevice;
                return nullptr;
            }
            auto state = std::make_shared<TestSinkState>(clock_);
            // Paced, so the card takes samples only as the virtual clock moves, and how much has
            // played depends on how far a test drives the clock.
            state->paced = true;
            // Each card gets the fixture's current failure count, so a test sets failAfterWrites_
            // before it starts the worker.
            state->failAfterWrites = failAfterWrites_;
            std::lock_guard lock(mutex_);
            sinks_.push_back(state);
            return std::make_unique<TestSink>(state);
        });
        // Failures are collected under the mutex because the worker reports them from its own
        // thread while the test reads them.
        worker_->setFailureHook([this](const SoundFailure& failure) {
            std::lock_guard lock(mutex_);
            failures_.push_back(failure);
        });
    }
    // Stopping here ends the worker before the clock and the phases it uses are destroyed.
    ~SoundWorkerTest() override { stop(); }

    // Moves the virtual clock until `done` holds and gives back driveUntil's result, which the
    // tests assert where the condition must be reached.
    bool runUntil(const std::function<bool()>& done)
    {
        return quorvel::testing::driveUntil(clock_, done);
    }
    // Lets the worker run for `seconds` of virtual time, neither more nor less.
    void runFor(double seconds)
    {
        const platform::Nanos end = clock_.monotonicNs() + platform::Nanos(seconds * 1e9);
        clock_.addParticipant();  // the test itself, so the clock stops at `end`
        // The timer sleeps on the virtual clock, so the clock can move up to `end`; when it wakes
        // it leaves the participants again, balancing the add above.
        std::thread timer([&] {
            clock_.sleepUntil(end);
            clock_.removeParticipant();
        });
        runUntil([&] { return clock_.monotonicNs() >= end; });
        timer.join();
    }
    // The stop request comes first, then the clock is driven until the worker says it has ended,
    // and only then does stopAndWait join it, so the join does not wait on a worker that still
    // needs the clock to move.
    void stop()
    {
        worker_->requestStop();
        runUntil([&] { return worker_->ended(); });
        worker_->stopAndWait();
    }
    std::vector<SoundFailure> failures()
    {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    void expectOneFailure(const std::string& text, const std::string& detail)
    {
        const auto reported = failures();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].text, text);
        EXPECT_EQ(reported[0].detail, detail);
    }

    platform::VirtualClock clock_;
    TonePhases phases_;
    std::unique_ptr<CProcThread> worker_;
    // The card of each worker's output, from the first.
    std::shared_ptr<TestSinkState> sink(std::size_t n)
    {
        std::lock_guard lock(mutex_);
        return n < sinks_.size() ? sinks_[n] : nullptr;
    }
    std::vector<std::shared_ptr<TestSinkState>> sinks_;  // under mutex_: the worker's thread adds
    // Atomic because the factory increments it on the worker's side while the test reads it.
    std::atomic<int> opens_{0};
    bool refuseOpen_ = false;
    // INT_MAX leaves each card working for the whole test.
    int failAfterWrites_ = INT_MAX;
    std::mutex mutex_;
    std::vector<SoundFailure> failures_;
};

TEST_F(SoundWorkerTest, WithNothingQueuedItKeysSteadyMarkAtFullLevel)
{
    worker_->start(defaultSetup());
    runFor(2.0);
    stop();
    // Exactly one output was opened over the two seconds.
    ASSERT_TRUE(sink(0) && !sink(1));
    const auto samples = sink(0)->recorded();
    // The power check below needs one full second of samples.
    ASSERT_GE(samples.size(), 8000u);
    // Goertzel power at the two tones.
    auto power = [&](double hz) {
        // This is the Goertzel coefficient 2cos(2πf/8000) for a tone of f Hz.
        const double w = 2.0 * std::cos(2.0 * 3.14159265358979 * hz / 8000.0);
        double s1 = 0, s2 = 0;
        for (std::size_t i = 0; i < 8000; ++i) {
            const double s = samples[i] + w * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // This expression is the squared magnitude at f after 8000 samples.
        return s1 * s1 + s2 * s2 - w * s1 * s2;
    };
    // Idle keying must put at least a thousand times more power at mark (2125 Hz) than at space
    // (2295 Hz).
    EXPECT_GT(power(2125.0), 1000.0 * power(2295.0));
    const auto peak = *std::max_element(samples.begin(), samples.end());
    // sqrt(2) x 4739, met to within the 64 phases a 2125 Hz tone takes at 8000
    // samples per second.
    EXPECT_LE(peak, 6702);
    EXPECT_GE(peak, 6690);
}

TEST_F(SoundWorkerTest, ANewWorkerContinuesThePhaseWhereTheLastLeftIt)
{
    worker_->start(defaultSetup());
    runFor(0.5);
    stop();
    // Both workers share phases_, so the second starts from the phase the first left there.
    const double phase = phases_.keyerPhase;
    worker_->start(defaultSetup());
    runUntil([&] { return sink(1) && sink(1)->sampleCount() > 0; });
    // The next phase is the last one plus one mark step, 2π × 2125 / 8000, wrapped into one turn.
    const double next = std::fmod(phase + 2.0 * 3.14159265358979323846 * 2125.0 / 8000.0,
                                  8.0 * std::atan(1.0));
    const auto first = sink(1)->recorded().front();
    // The tolerance of 1 allows for the whole-number samples the card records, at an amplitude of
    // 4739.
    EXPECT_NEAR(first, 4739.0 * (std::sin(next) + std::cos(next)), 1.0);
}

TEST_F(SoundWorkerTest, AStopEndsItAtOnceAndDropsWhatIsQueued)
{
    worker_->start(defaultSetup());
    runFor(3.0);
    const std::size_t before = sink(0)->sampleCount();
    worker_->requestStop();
    // The worker no longer reports running as soon as the stop is requested, before its thread has
    // ended.
    EXPECT_FALSE(worker_->running());
    ASSERT_TRUE(runUntil([&] { return worker_->ended(); }));
    // After the stop at most one more play chunk reaches the card, although three seconds of
    // pacing had left buffers queued.
    EXPECT_LE(sink(0)->sampleCount(), before + CSound::kPlayChunkSamples)
        << "nine buffers were still queued";
    // The card is closed exactly once, and a requested stop is not reported as a failure.
    EXPECT_EQ(sink(0)->closes, 1);
    EXPECT_TRUE(failures().empty());
}

TEST_F(SoundWorkerTest, StartGoesOnWithARunningWorkerAndAwaitsAStoppedOne)
{
    worker_->start(defaultSetup());
    ToneSetup other = defaultSetup();
    other.baud = 50.0f;
    worker_->start(other);
    // The second start, while the first is still running, changes nothing: the baud stays at the
    // default.
    EXPECT_EQ(worker_->setup().baud, 45.45f) << "the running worker keeps its set-up";
    runFor(0.2);
    EXPECT_EQ(opens_.load(), 1);
    worker_->requestStop();
    runUntil([&] { return worker_->ended(); });
    // Once the worker has ended, a start opens a new output and takes the new set-up.
    worker_->start(other);
    runFor(0.2);
    EXPECT_EQ(opens_.load(), 2);
    EXPECT_EQ(worker_->setup().baud, 50.0f);
}

TEST_F(SoundWorkerTest, AnOutputThatCannotOpenIsReportedAndTheWorkerEnds)
{
    // The factory returns null and reports BadDevice, whose text the worker reports together with
    // the factory's detail.
    refuseOpen_ = true;
    worker_->start(defaultSetup());
    ASSERT_TRUE(runUntil([&] { return worker_->ended(); }));
    expectOneFailure("Device ID out of range", "no card here");
}

TEST_F(SoundWorkerTest, ACardThatFailsMidwayIsReportedAndTheWorkerEnds)
{
    // The card fails after twenty writes, mid-run, and its own reason becomes the detail.
    failAfterWrites_ = 20;
    worker_->start(defaultSetup());
    ASSERT_TRUE(runUntil([&] { return worker_->ended(); }));
    expectOneFailure("Device handle is invalid", "the test card was unplugged");
}

TEST_F(SoundWorkerTest, ASpeedWithoutACharacterLengthIsAMemoryError)
{
    ToneSetup setup = defaultSetup();
    // With a baud of 0 there are zero samples a character, so the worker gives up before it opens
    // any output.
    setup.baud = 0.0f;
    worker_->start(setup);
    ASSERT_TRUE(runUntil([&] { return worker_->ended(); }));
    expectOneFailure("Output Memory Error", "no character length for this speed");
    EXPECT_EQ(opens_.load(), 0);
}

TEST(SoundWorkerQueue, NinetyNineCodesThenTheNewestIsReplacedAndAFinishPlaysThemAll)
{
    platform::VirtualClock clock;
    quorvel::testing::TempDir dir;
    const auto wav = dir / "queue.wav";
    TonePhases phases;
    // The output here is a WAV file, so the whole transmission can be decoded afterwards by an
    // external modem program.
    CProcThread worker(clock, phases, [&](int, std::string* error, platform::AudioOpenFailure*) {
        return platform::WavFileSink::open(wav, clock, error);
    });
    // ITA2 letters: the text in five-bit codes, after LTRS.
    const std::string letters = "THEQUICKBROWNFOXJUMPSOVERTHELAZYDOG";
    const int codeOf[26] = {3, 25, 14, 9, 1, 13, 26, 20, 6, 11, 15, 18, 28,
                            12, 24, 22, 23, 10, 5, 16, 7, 30, 19, 29, 21, 17};
    std::string expected;
    // The queue starts with code 31, the LTRS code the keyer tests use, followed by 97 letters.
    worker.QueueChar(31);
    for (int i = 0; i < 97; ++i) {
        const char c = letters[std::size_t(i) % letters.size()];
        worker.QueueChar(codeOf[c - 'A']);
        expected += c;
    }
    // This A is the 99th code, and it fills the queue.
    worker.QueueChar(codeOf['A' - 'A']);
    EXPECT_EQ(worker.queuedCount(), 99);
    // With the queue full, a new code takes the place of the newest entry instead of being dropped
    // or growing the queue.
    worker.QueueChar(codeOf['Z' - 'A']);  // replaces the A
    EXPECT_EQ(worker.queuedCount(), 99);
    expected += 'Z';

    worker.start(defaultSetup());
    // Only after the queue has drained is a finish requested, so every queued code has been taken
    // before the worker is told to end.
    ASSERT_TRUE(quorvel::testing::driveUntil(clock, [&] { return worker.queuedCount() == 0; }));
    worker.requestFinish();
    ASSERT_TRUE(quorvel::testing::driveUntil(clock, [&] { return worker.ended(); }));
    // The decoder gets the same mark and space tones as defaultSetup and one stop bit, and the
    // expected letters must appear somewhere in its output.
    const std::string text = quorvel::testing::minimodemDecode(wav, "-M 2125 -S 2295 --stopbits 1.0 rtty");
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvel::afsk
