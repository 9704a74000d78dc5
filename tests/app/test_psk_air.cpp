// A queued file in PSK31 goes through the engine to the sound output (a WAV file
// here, on the virtual clock) and a decoder reads the text back.
#include "StationFixture.h"

#include "modems/psk31/AirDecoder.h"
#include "platform/audio/WavTestFile.h"
#include "resources/ResourceIds.h"

using namespace quorvel;
using quorvel::testing::StationTest;

class PskAir : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        airFile_ = std::filesystem::current_path() / "air.wav";
        setenv("QUORVEL_AUDIO_FILE", airFile_.c_str(), 1);
        dlg_->OnInitDialog();
    }
    void TearDown() override
    {
        unsetenv("QUORVEL_AUDIO_FILE");
        StationTest::TearDown();
    }
    std::filesystem::path airFile_;
};

TEST_F(PskAir, AQueuedFileIsHeardAsPsk31AroundTheMarkTone)
{
    dlg_->OnSoundCard(ids::ID_SOUNDCARD_AUTO);
    dlg_->OnModePsk31();
    ASSERT_EQ(dlg_->st.MODE.load(), MODE_PSK31);
    writeFile("data/cq.txt", "CQ CQ DE N0CALL");
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 cq.txt"});
    dlg_->CmEnable();
    runSeconds(1.01);  // the whole send runs inside this tick
    runSeconds(5);     // the engine's postamble and the file's last samples

    const auto wav = quorvel::testing::readWav(airFile_);
    ASSERT_TRUE(wav.valid) << wav.problem;
    const double centre = dlg_->st.markTone;  // transmitter-on puts the carrier there
    const auto decoded = quorvel::testing::decodePsk31(wav.samples, centre);
    EXPECT_NE(decoded.text.find("CQ CQ DE N0CALL"), std::string::npos) << decoded.text;
    EXPECT_GT(quorvel::testing::energyShareWithin(wav.samples, centre, 100.0, 0, wav.samples.size()), 0.95);
}
