#include "platform/audio/OpenAudioSink.h"
#include "platform/audio/WavFileSink.h"
#include "modems/psk31/PskEngine.h"
#include "tests/platform/audio/WavTestFile.h"
#include "tests/modems/psk31/AirDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <thread>

using namespace quorvel::platform;
using namespace quorvel::psk31;
using namespace quorvel::testing;

namespace {

constexpr Nanos kSecond = kNanosPerSecond;

class PskEngineTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (engine) {
            // Let a cut-off carrier fade and the worker come to rest before it is joined.
            engine->PskCancel();
            driveUntil(clock, [] { return false; });
            engine.reset();
        }
        unsetenv(kAudioFileVariable);
    }

    // An engine whose sound output is a WAV file at `wavPath`.
    void makeEngine()
    {
        engine = std::make_unique<PskEngine>(
            clock, [this](int, std::string* error, AudioOpenFailure* failure) {
                auto sink = WavFileSink::open(wavPath.string(), clock, error);
                if (!sink && failure)
                    *failure = AudioOpenFailure::FileFailed;
                return sink;
            });
        engine->setProgressCallback([this] { ++progressCalls; });
    }

    bool run(const std::function<bool()>& done) { return driveUntil(clock, done); }

    // Sends as the station's character output does: one character, then wait while
    // more than two are pending.
    void sendPaced(std::string_view text)
    {
        for (char c : text) {
            engine->PskSendChar(static_cast<unsigned char>(c), 0);
            ASSERT_TRUE(run([&] { return engine->PskPendingCount() <= 2; }));
        }
    }

    void stopAndFinish()
    {
        engine->PskTransmitStop();
        ASSERT_TRUE(run([&] { return !engine->isTransmitting(); }));
    }

    std::vector<std::int16_t> air()
    {
        WavContents wav = readWav(wavPath);
        EXPECT_TRUE(wav.valid) << wav.problem;
        return wav.samples;
    }

    VirtualClock clock;
    TempDir dir;
    std::filesystem::path wavPath = dir / "air.wav";
    std::unique_ptr<PskEngine> engine;
    std::atomic<int> progressCalls{0};
};

const std::string kPangram =
    "CQ CQ de N0CALL: The quick brown fox jumps over the lazy dog 0123456789 ?!/.,\r\n";

}  // namespace

TEST_F(PskEngineTest, TextThroughTheAudioFileDecodesBackAndStaysNarrow)
{
    setenv(kAudioFileVariable, wavPath.c_str(), 1);
    engine = std::make_unique<PskEngine>(clock);  // the station's own sink factory
    ASSERT_EQ(engine->PskStart(kSoundCardAuto), PskEngine::kStartOk) << engine->lastError();
    ASSERT_TRUE(engine->PskSetCentre(1000));
    engine->PskTransmitStart();
    sendPaced(kPangram);
    stopAndFinish();

    auto samples = air();
    PskDecoded rx = decodePsk31(samples, 1000);
    EXPECT_EQ(rx.text, kPangram);
    EXPECT_EQ(rx.bits.substr(0, 30), std::string(30, '0')) << "idle reversals lead in";
    ASSERT_GE(rx.bits.size(), 30u);
    EXPECT_EQ(rx.bits.substr(rx.bits.size() - 30), std::string(30, '1')) << "carrier postamble";
    EXPECT_GT(energyShareWithin(samples, 1000, 100), 0.99);

    // The receiver is no yes-man: off frequency, or with one symbol's phase turned
    // over, it no longer reads the text.
    EXPECT_NE(decodePsk31(samples, 1150).text, kPangram);
    auto damaged = samples;
    std::size_t middle = rx.firstCarrier + (rx.end - rx.firstCarrier) / 2;
    for (std::size_t i = middle; i < middle + 256; ++i)
        damaged[i] = static_cast<std::int16_t>(-damaged[i]);
    EXPECT_NE(decodePsk31(damaged, 1000).text, kPangram);
}

TEST_F(PskEngineTest, TheSpectrumCheckRejectsHardKeyedReversals)
{
    // Reversals without the raised-cosine shaping splatter far beyond +-100 Hz.
    std::vector<std::int16_t> hard(8000 * 4);
    for (std::size_t n = 0; n < hard.size(); ++n) {
        double sign = (n / 256) % 2 ? -1.0 : 1.0;
        double carrier = std::sin(2 * std::numbers::pi * 1500 * double(n) / 8000.0);
        hard[n] = static_cast<std::int16_t>(16000 * sign * carrier);
    }
    EXPECT_LT(energyShareWithin(hard, 1500, 100), 0.99);
}

TEST_F(PskEngineTest, TextDecodesAtCentresAcrossTheBand)
{
    makeEngine();
    for (int centre : {300, 2125, 3700}) {
        ASSERT_EQ(engine->PskStart(0), PskEngine::kStartOk);
        ASSERT_TRUE(engine->PskSetCentre(centre));
        engine->PskTransmitStart();
        sendPaced("RYRY de N0CALL 73");
        stopAndFinish();
        auto samples = air();
        EXPECT_EQ(decodePsk31(samples, centre).text, "RYRY de N0CALL 73") << centre;
        EXPECT_GT(energyShareWithin(samples, centre, 100), 0.99) << centre;
    }
    EXPECT_FALSE(engine->PskSetCentre(50));
    EXPECT_FALSE(engine->PskSetCentre(3950));
    EXPECT_EQ(engine->centreHz(), 3700);
}

TEST_F(PskEngineTest, PendingCountFallsAsCharactersGoOutAndNothingIsKeptWhileNotTransmitting)
{
    makeEngine();
    ASSERT_EQ(engine->PskStart(1), PskEngine::kStartOk);
    engine->PskSendChar('X', 0);  // before the first transmit start: dropped
    EXPECT_EQ(engine->PskPendingCount(), 0);

    engine->PskTransmitStart();
    EXPECT_TRUE(engine->isTransmitting());
    // Three seconds of nothing to send: the carrier idles with reversals.
    ASSERT_TRUE(run([&] { return clock.monotonicNs() >= 3 * kSecond; }));
    for (char c : std::string("HELLO"))
        engine->PskSendChar(c, 0);
    engine->PskSendChar(0, 0);     // an idle filler counts, and sends no NUL
    engine->PskSendChar(200, 0);   // not 7-bit: dropped
    engine->PskSendChar(-1, 0);    // dropped
    engine->PskSendChar(5, 1);     // no such request: dropped
    engine->PskSendChar('!', 0);
    EXPECT_EQ(engine->PskPendingCount(), 7);

    std::vector<int> counts;
    int callsBefore = progressCalls;
    ASSERT_TRUE(run([&] {
        counts.push_back(engine->PskPendingCount());
        return counts.back() == 0;
    }));
    EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend())) << "the count only falls";
    EXPECT_GE(progressCalls - callsBefore, 7);

    stopAndFinish();
    EXPECT_EQ(engine->PskPendingCount(), 0);
    engine->PskSendChar('Y', 0);  // after the stop has finished: dropped
    EXPECT_EQ(engine->PskPendingCount(), 0);
    EXPECT_FALSE(engine->isTransmitting());

    PskDecoded rx = decodePsk31(air(), PskEngine::kCentreDefaultHz);
    EXPECT_EQ(rx.text, "HELLO!");
    EXPECT_GE(rx.bits.find_first_not_of('0'), 90u) << "three seconds of idle before HELLO";
    std::string oBits = varicodeOf('O');
    std::size_t afterO = rx.bits.find(oBits + "00") + oBits.size();
    EXPECT_EQ(rx.bits.substr(afterO, 2 + PskEngine::kIdleFillerSymbols + 1),
              std::string(2 + PskEngine::kIdleFillerSymbols, '0') + "1")
        << "the filler is idle reversals between O and !";
}

struct IdCase {
    const char* name;
    const char* cwIdText;
    const char* heard;
    bool nominalSpeed;
};

void PrintTo(const IdCase& c, std::ostream* os)
{
    *os << c.name;
}

class PskIdentificationTest : public PskEngineTest,
                              public ::testing::WithParamInterface<IdCase> {};

TEST_P(PskIdentificationTest, KeysTheCallInMorseAndFinishesWithinFifteenSeconds)
{
    const IdCase& c = GetParam();
    makeEngine();
    ASSERT_EQ(engine->PskStart(kSoundCardAuto), PskEngine::kStartOk);
    ASSERT_TRUE(engine->PskSetCentre(1500));
    engine->PskTransmitStart();
    sendPaced("CQ de TEST");

    // The station's identification: text, request, stop, then 15 s of waiting.
    engine->PskSetCwIdText(c.cwIdText);
    engine->PskSendChar(2, 1);
    Nanos stopAt = clock.monotonicNs();
    engine->PskTransmitStop();
    ASSERT_TRUE(run([&] { return !engine->isTransmitting(); }));
    Nanos took = clock.monotonicNs() - stopAt;
    EXPECT_LE(took, 15 * kSecond) << "identification took " << took / 1e9 << " s";
    EXPECT_EQ(engine->PskPendingCount(), 0);
    // The file runs in step with the clock from the first transmit start at time 0:
    // the identification's audio ends within 15 s of the stop too.
    std::size_t idEnd = air().size();
    EXPECT_LE(idEnd - std::size_t(stopAt / kAudioNanosPerSample), std::size_t(15 * 8000));

    // After the wait the station keys PSK31 again.
    engine->PskTransmitStart();
    sendPaced("K");
    stopAndFinish();

    auto samples = air();
    PskDecoded text = decodePsk31(samples, 1500);
    EXPECT_EQ(text.text, "CQ de TEST");
    CwDecoded id = decodeCw(samples, 1500, text.end, idEnd);
    EXPECT_EQ(id.text, c.heard);
    EXPECT_EQ(decodePsk31(samples, 1500, idEnd).text, "K");
    if (c.nominalSpeed) {
        EXPECT_NEAR(id.unitSamples, PskEngine::kCwUnitNominalSamples, 10);
    } else {
        EXPECT_LT(id.unitSamples, PskEngine::kCwUnitNominalSamples - 100);
    }
    EXPECT_GT(energyShareWithin(samples, 1500, 150, id.start, id.end), 0.95)
        << "the keyed carrier sits on the centre frequency";
}

INSTANTIATE_TEST_SUITE_P(
    CallSigns, PskIdentificationTest,
    ::testing::Values(IdCase{"Short", "de N0CALL N0CALL ", "DE N0CALL N0CALL", true},
                      IdCase{"SixteenLetters", "de XXXXXXXXXXXXXXXX XXXXXXXXXXXXXXXX ",
                             "DE XXXXXXXXXXXXXXXX XXXXXXXXXXXXXXXX", false},
                      IdCase{"SixteenDigits", "de 0000000000000000 0000000000000000 ",
                             "DE 0000000000000000 0000000000000000", false}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

// A transmitter-off drops the idle fillers: the pending count falls without a
// character going out, and whoever waits for it is told at once (the clock
// stands still here, so nothing else can call).
TEST_F(PskEngineTest, DroppingTheIdleFillersReportsTheFallOfThePendingCount)
{
    makeEngine();
    ASSERT_EQ(engine->PskStart(0), PskEngine::kStartOk);
    engine->PskTransmitStart();
    for (int i = 0; i < 6; ++i)
        engine->PskSendChar(0, 0);
    engine->PskSendChar('K', 0);
    const int pending = engine->PskPendingCount();
    ASSERT_GE(pending, 6);
    const int callsBefore = progressCalls;
    engine->PskPrepareStop();
    EXPECT_EQ(progressCalls - callsBefore, 1);
    EXPECT_LE(engine->PskPendingCount(), 2) << "K, and a filler already under way";
    engine->PskPrepareStop();  // nothing left to drop: nothing to report
    EXPECT_EQ(progressCalls - callsBefore, 1);
}

TEST_F(PskEngineTest, CancelStopsAtOnceAndDropsPendingText)
{
    makeEngine();
    ASSERT_EQ(engine->PskStart(2), PskEngine::kStartOk);
    engine->PskTransmitStart();
    for (char c : std::string("ABCDEFGHIJ"))
        engine->PskSendChar(c, 0);
    ASSERT_TRUE(run([&] { return engine->PskPendingCount() <= 8; }));
    Nanos cancelAt = clock.monotonicNs();
    engine->PskCancel();
    EXPECT_EQ(engine->PskPendingCount(), 0);
    EXPECT_FALSE(engine->isTransmitting());
    engine->PskSendChar('Z', 0);
    EXPECT_EQ(engine->PskPendingCount(), 0);
    driveUntil(clock, [] { return false; });  // until the worker rests

    auto samples = air();
    // Cut after the symbol under way and one fading symbol, beyond the 100 ms (800
    // samples) at most already written ahead of the clock.
    EXPECT_LE(samples.size(), std::size_t(cancelAt / kAudioNanosPerSample) + 800 + 2 * 256);
    ASSERT_FALSE(samples.empty());
    EXPECT_LT(std::abs(samples.back()), 200) << "the carrier fades rather than clicks";
    PskDecoded cut = decodePsk31(samples, PskEngine::kCentreDefaultHz);
    EXPECT_EQ(std::string("ABCDEFGHIJ").rfind(cut.text, 0), 0u) << cut.text;
    EXPECT_LT(cut.text.size(), 4u);

    // The engine transmits again at the next start.
    engine->PskTransmitStart();
    sendPaced("OK");
    stopAndFinish();
    EXPECT_EQ(decodePsk31(air(), PskEngine::kCentreDefaultHz, cut.end).text, "OK");
}

TEST_F(PskEngineTest, ModeChangeEndsTheTransmissionAndReleasesTheOutputUntilTheNextStart)
{
    makeEngine();
    ASSERT_EQ(engine->PskStart(0), PskEngine::kStartOk);
    engine->PskTransmitStart();
    engine->PskSendChar('A', 0);
    ASSERT_TRUE(run([&] { return clock.monotonicNs() >= kSecond; }));
    engine->PskModeChange();
    EXPECT_FALSE(engine->isTransmitting());
    EXPECT_EQ(engine->PskPendingCount(), 0);
    driveUntil(clock, [] { return false; });

    engine->PskTransmitStart();  // no output any more: nothing happens
    EXPECT_FALSE(engine->isTransmitting());
    engine->PskSendChar('B', 0);
    EXPECT_EQ(engine->PskPendingCount(), 0);

    // A start in the middle of a transmission ends it and opens a new file; the old
    // output, still finishing its last write, must not leak into the new file.
    ASSERT_EQ(engine->PskStart(0), PskEngine::kStartOk);
    engine->PskTransmitStart();
    ASSERT_TRUE(run([&] { return clock.monotonicNs() >= 7 * kSecond; }));
    ASSERT_EQ(engine->PskStart(0), PskEngine::kStartOk);
    engine->PskTransmitStart();
    sendPaced("C");
    stopAndFinish();
    auto samples = air();
    EXPECT_EQ(decodePsk31(samples, PskEngine::kCentreDefaultHz).text, "C");
    EXPECT_EQ(std::filesystem::file_size(wavPath), 44 + 2 * samples.size());
}

TEST_F(PskEngineTest, AFailedStartReportsItsCodeAndLeavesTheEngineSilent)
{
    struct Case {
        const char* what;
        int soundCardID;
        const char* audioFile;  // QUORVEL_AUDIO_FILE, or null
        int code;
    };
    for (Case c : {Case{"no sound card chosen", 99, nullptr, PskEngine::kStartBadDevice},
                   Case{"audio file in a missing folder", 0, "/nonexistent-folder/air.wav",
                        PskEngine::kStartFileFailed}}) {
        if (c.audioFile)
            setenv(kAudioFileVariable, c.audioFile, 1);
        else
            unsetenv(kAudioFileVariable);
        engine = std::make_unique<PskEngine>(clock);
        EXPECT_EQ(engine->PskStart(c.soundCardID), c.code) << c.what;
        EXPECT_FALSE(engine->lastError().empty()) << c.what;
        engine->PskTransmitStart();
        EXPECT_FALSE(engine->isTransmitting()) << c.what;
        engine->PskSendChar('A', 0);
        EXPECT_EQ(engine->PskPendingCount(), 0) << c.what;
    }
    engine = std::make_unique<PskEngine>(
        clock, [](int, std::string*, AudioOpenFailure* failure) -> std::unique_ptr<AudioSink> {
            *failure = AudioOpenFailure::FormatRefused;
            return nullptr;
        });
    EXPECT_EQ(engine->PskStart(0), PskEngine::kStartFormatRefused);
}

TEST_F(PskEngineTest, TwoSenderThreadsBothGetTheirTextOnTheAir)
{
    makeEngine();
    std::mutex m;
    std::condition_variable progressed;
    engine->setProgressCallback([&] {
        std::lock_guard lock(m);
        progressed.notify_all();
    });
    ASSERT_EQ(engine->PskStart(0), PskEngine::kStartOk);
    engine->PskTransmitStart();

    const std::string first = "first thread text", second = "SECOND THREAD 123";
    std::atomic<int> sendersDone{0};
    auto sender = [&](const std::string& text) {
        for (char c : text) {
            engine->PskSendChar(c, 0);
            std::unique_lock lock(m);
            progressed.wait(lock, [&] { return engine->PskPendingCount() <= 2; });
        }
        ++sendersDone;
    };
    std::thread a(sender, first), b(sender, second);
    ASSERT_TRUE(run([&] { return sendersDone == 2 && engine->PskPendingCount() == 0; }));
    a.join();
    b.join();
    stopAndFinish();

    // What went out is the two texts interleaved, each in its own order.
    std::string heard = decodePsk31(air(), PskEngine::kCentreDefaultHz).text;
    ASSERT_EQ(heard.size(), first.size() + second.size()) << heard;
    std::vector<std::vector<bool>> can(first.size() + 1, std::vector<bool>(second.size() + 1));
    can[0][0] = true;
    for (std::size_t i = 0; i <= first.size(); ++i)
        for (std::size_t j = 0; j <= second.size(); ++j) {
            if (i > 0 && can[i - 1][j] && first[i - 1] == heard[i + j - 1])
                can[i][j] = true;
            if (j > 0 && can[i][j - 1] && second[j - 1] == heard[i + j - 1])
                can[i][j] = true;
        }
    EXPECT_TRUE(can[first.size()][second.size()]) << heard;
}
