// A queued file goes out through a real pseudo-terminal standing in for the
// terminal unit's serial port, paced on the virtual clock.
#include "StationFixture.h"

#include "support/PseudoTerminal.h"
#include "transmitter/BaudotCodeTable.h"

using namespace quorvel;
using quorvel::testing::StationTest;

class PtyAir : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        ASSERT_TRUE(pty_.ok());
        setenv("QUORVEL_COM1", pty_.slavePath().c_str(), 1);
        dlg_->setSerialLineFactory(platform::realSerialLineFactory(*clock_));
        dlg_->OnInitDialog();
    }
    void TearDown() override
    {
        StationTest::TearDown();
        unsetenv("QUORVEL_COM1");
    }
    quorvel::testing::PseudoTerminal pty_;
};

TEST_F(PtyAir, AQueuedFileArrivesAsTheEncodersCodesBetweenIdleLetters)
{
    dlg_->OnComPort(1);
    ASSERT_TRUE(dlg_->portOpen());
    writeFile("data/news.txt", "RY 73\n");
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 news.txt"});
    dlg_->CmEnable();
    runSeconds(1.01);
    const std::vector<int> bytes = pty_.readAll();
    const int LTRS = transmitter::LTRS, FIGS = transmitter::FIGS;
    // The lead-in: about one LTRS per character time for 7 seconds.
    std::size_t lead = 0;
    while (lead < bytes.size() && bytes[lead] == LTRS)
        ++lead;
    EXPECT_NEAR(double(lead), 42.0, 2.0);
    // R Y, space, FIGS 7 3, CR CR LF LTRS (Military column).
    const std::vector<int> text = {10, 21, 4, FIGS, 7, 1, 8, 8, 2, LTRS};
    ASSERT_GE(bytes.size(), lead + text.size());
    EXPECT_EQ(std::vector<int>(bytes.begin() + std::ptrdiff_t(lead),
                               bytes.begin() + std::ptrdiff_t(lead + text.size())),
              text);
    // And the tail: five ticks of LTRS, counted from between two ticks, so
    // between four and five seconds of them.
    const std::size_t tail = bytes.size() - lead - text.size();
    EXPECT_GE(tail, 23u);
    EXPECT_LE(tail, 31u);
}
