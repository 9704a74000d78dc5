// What carries a send's text, checked at every transmitter-on, and the quiet
// retry of a configured port that is not open; on the recording fake.
#include "StationFixture.h"

#include "resources/ResourceIds.h"

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;

class Carrier : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        dlg_->OnInitDialog();
    }
    // The carrier lines of one transmitter-on.
    std::vector<std::string> carrierLinesOfOneTransmitterOn()
    {
        const std::size_t before = logTexts().size();
        dlg_->CmTX();
        std::vector<std::string> lines;
        const auto log = logTexts();
        for (std::size_t i = before; i < log.size(); ++i)
            if (log[i].rfind("CmTX : Nothing", 0) == 0 || log[i].rfind("CmTX : Port", 0) == 0)
                lines.push_back(log[i]);
        dlg_->CmRX();
        return lines;
    }
};

TEST_F(Carrier, TransmitterOnSaysWhenNothingCarriesTheText)
{
    const std::string nothing = "CmTX : Nothing carries the text: ";
    struct Case {
        const char* what;
        std::function<void(CQuorvelDlg&)> setUp;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"five-bit, no port, no sound card", [](CQuorvelDlg&) {},
         {nothing + "no port and no sound card"}},
        {"five-bit, no port, a sound card", [](CQuorvelDlg& d) { d.OnSoundCard(ID_SOUNDCARD_AUTO); }, {}},
        {"five-bit on a port", [](CQuorvelDlg& d) { d.OnComPort(1); }, {}},
        {"ASCII, port disabled", [](CQuorvelDlg& d) {
             d.OnComPort(1);
             d.OnComPortDisabled();
             d.OnModeAscii();
         },
         {nothing + "no port and no sound card"}},
        {"CW with the keying line disabled", [](CQuorvelDlg& d) {
             d.OnComPort(1);
             d.OnModeCw();
         },
         {nothing + "CW without a keying line"}},
        {"CW without a port, a sound card", [](CQuorvelDlg& d) {
             d.OnSoundCard(ID_SOUNDCARD_AUTO);
             d.OnRs232Control(ID_RS232CONTROL_DTR);
             d.OnModeCw();
         },
         {nothing + "CW without a keying line"}},
        {"CW keyed on DTR", [](CQuorvelDlg& d) {
             d.OnComPort(1);
             d.OnRs232Control(ID_RS232CONTROL_DTR);
             d.OnModeCw();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.setUp(*dlg_);
        EXPECT_EQ(carrierLinesOfOneTransmitterOn(), c.lines);
        // One line at every transmitter-on, also with the transmitter already keyed.
        dlg_->CmTX();
        const std::size_t before = logTexts().size();
        dlg_->CmTX();
        EXPECT_EQ(logTexts().size() - before, c.lines.size());
        dlg_->CmRX();
    }
}

TEST_F(Carrier, AConfiguredPortThatIsMissingIsTriedAgainQuietlyAtEachTransmitterOn)
{
    // COM3 is named in the settings but is not there at start-up.
    TearDown();
    StationTest::SetUp();
    recorder_->setPortAvailable(3, false);
    writeFile("Quorvel.ini", "QELTCOMMPORT=\"COM3\"\n");
    dlg_->OnInitDialog();
    ASSERT_FALSE(dlg_->portOpen());

    // Still missing: said once a transmitter-on, no box, the program goes on.
    EXPECT_EQ(carrierLinesOfOneTransmitterOn(),
              std::vector<std::string>{"CmTX : Nothing carries the text: port \"COM3\" is missing"});
    EXPECT_EQ(carrierLinesOfOneTransmitterOn().size(), 1u);
    EXPECT_TRUE(asker_.asked.empty());
    EXPECT_FALSE(exitStatus_.has_value());

    // Plugged in: used at the next transmitter-on, with the menus that go with it.
    recorder_->setPortAvailable(3, true);
    EXPECT_EQ(carrierLinesOfOneTransmitterOn(), std::vector<std::string>{"CmTX : Port \"COM3\" is back"});
    EXPECT_TRUE(dlg_->portOpen());
    EXPECT_EQ(recorder_->openPort(), 3);
    EXPECT_TRUE(dlg_->view.menu.checked(ID_COMPORT_COM1 + 2));
    EXPECT_TRUE(dlg_->view.menu.enabled(ID_COMPORT_COM1 + 2));
    EXPECT_TRUE(dlg_->view.menu.enabled(ID_BAUD_45));
    EXPECT_TRUE(carrierLinesOfOneTransmitterOn().empty());
    EXPECT_TRUE(asker_.asked.empty());
}
