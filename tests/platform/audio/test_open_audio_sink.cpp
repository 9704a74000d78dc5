/*
 * Tests openAudioSink, which opens an audio sink for a device ID on a VirtualClock and reports why
 * it fails through an error string and an AudioOpenFailure. The IDs -2, 4, 5 and 99 are refused as
 * BadDevice. When the variable named by kAudioFileVariable is set, every accepted ID writes to
 * that WAV file instead, and a path that cannot be created gives FileFailed. alsaDeviceFor maps -1
 * to the ALSA default device and 0 to 3 to plughw cards. Each test gets its own clock and
 * temporary folder.
 */
#include "platform/audio/OpenAudioSink.h"
#include "tests/platform/audio/WavTestFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quorvel::platform;
using namespace quorvel::testing;

namespace {

class OpenAudioSinkTest : public ::testing::Test {
protected:
    // TearDown runs after every test, including one stopped by a failed ASSERT, so a file
    // redirection set by one test cannot reach the next.
    void TearDown() override { unsetenv(kAudioFileVariable); }
    VirtualClock clock;
    TempDir dir;
};

}  // namespace

TEST_F(OpenAudioSinkTest, ChoicesThatAreNoSoundCardAreRefused)
{
    for (int id : {99, -2, 4, 5}) {
        std::string error;
        AudioOpenFailure failure = AudioOpenFailure::None;
        EXPECT_FALSE(openAudioSink(id, clock, &error, &failure)) << id;
        EXPECT_EQ(failure, AudioOpenFailure::BadDevice) << id;
        EXPECT_FALSE(error.empty()) << id;
    }
}

TEST_F(OpenAudioSinkTest, TheAudioFileVariableSendsEverySoundChoiceToAWavFile)
{
    auto path = dir / "air.wav";
    setenv(kAudioFileVariable, path.c_str(), 1);
    const std::int16_t samples[] = {1, -2, 3, -4};
    // -1, the default device, through card 3 are the IDs alsaDeviceFor maps, and each must open
    // the file rather than a card.
    for (int id : {-1, 0, 1, 2, 3}) {
        std::string error;
        auto sink = openAudioSink(id, clock, &error);
        ASSERT_TRUE(sink) << id << ": " << error;
        // Four samples are far less than the 100 ms lead: no sleeping on the clock.
        ASSERT_TRUE(sink->write(samples, 4));
        // Every pass opens the same path again and expects exactly four samples, so each new sink
        // must start the file afresh rather than append.
        WavContents wav = readWav(path);
        ASSERT_TRUE(wav.valid) << wav.problem;
        EXPECT_EQ(wav.samples, std::vector<std::int16_t>(samples, samples + 4)) << id;
    }
}

TEST_F(OpenAudioSinkTest, AnAudioFileThatCannotBeCreatedIsReportedAsAFileFailure)
{
    // The parent folder does not exist, so opening fails before any sample is written.
    setenv(kAudioFileVariable, "/nonexistent-folder/air.wav", 1);
    std::string error;
    AudioOpenFailure failure = AudioOpenFailure::None;
    EXPECT_FALSE(openAudioSink(0, clock, &error, &failure));
    EXPECT_EQ(failure, AudioOpenFailure::FileFailed);
}

TEST_F(OpenAudioSinkTest, CardsMapToAlsaDevicesAndAMissingCardIsAnErrorNotACrash)
{
    EXPECT_EQ(alsaDeviceFor(-1), "default");
    EXPECT_EQ(alsaDeviceFor(0), "plughw:0");
    EXPECT_EQ(alsaDeviceFor(3), "plughw:3");
    EXPECT_EQ(alsaDeviceFor(4), "");

    std::string error;
    AudioOpenFailure failure = AudioOpenFailure::None;
    auto sink = openAudioSink(3, clock, &error, &failure);
    // Card 3 exists on some machines, and only a failed open lets the test check that the error
    // names the ALSA device it tried.
    if (sink)
        GTEST_SKIP() << "this machine has a fourth sound card";
    EXPECT_NE(failure, AudioOpenFailure::None);
    EXPECT_NE(error.find("plughw:3"), std::string::npos) << error;
}
