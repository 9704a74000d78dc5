// What carries a send's text, checked at every transmitter-on, and the quiet
// retry of a configured port that is not open; on the recording fake.
#include "StationFixture.h"

#include "resources/ResourceIds.h"

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;

namespace {

// A station whose carrier lines are looked at around one transmitter-on.
class CarrierStation : public StationTest {
protected:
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

const std::string kNothing = "CmTX : Nothing carries the text: ";

struct CarrierCase {
    const char* name;
    std::function<void(CQuorvelDlg&)> setUp;
    std::vector<std::string> lines;
};

class CarrierCheck : public CarrierStation, public ::testing::WithParamInterface<CarrierCase> {
protected:
    void SetUp() override
    {
        CarrierStation::SetUp();
        dlg_->OnInitDialog();
    }
};

}  // namespace

TEST_P(CarrierCheck, TransmitterOnSaysWhenNothingCarriesTheText)
{
    const CarrierCase& c = GetParam();
    c.setUp(*dlg_);
    EXPECT_EQ(carrierLinesOfOneTransmitterOn(), c.lines);
    // One line at every transmitter-on, also with the transmitter already keyed.
    dlg_->CmTX();
    const std::size_t before = logTexts().size();
    dlg_->CmTX();
    EXPECT_EQ(logTexts().size() - before, c.lines.size());
    dlg_->CmRX();
}

INSTANTIATE_TEST_SUITE_P(
    Carriers, CarrierCheck,
    ::testing::Values(
        CarrierCase{"FiveBitNoPortNoSoundCard", [](CQuorvelDlg&) {}, {kNothing + "no port and no sound card"}},
        CarrierCase{"FiveBitNoPortASoundCard", [](CQuorvelDlg& d) { d.OnSoundCard(ID_SOUNDCARD_AUTO); }, {}},
        CarrierCase{"FiveBitOnAPort", [](CQuorvelDlg& d) { d.OnComPort(1); }, {}},
        CarrierCase{"AsciiPortDisabled",
                    [](CQuorvelDlg& d) {
                        d.OnComPort(1);
                        d.OnComPortDisabled();
                        d.OnModeAscii();
                    },
                    {kNothing + "no port and no sound card"}},
        CarrierCase{"CwWithTheKeyingLineDisabled",
                    [](CQuorvelDlg& d) {
                        d.OnComPort(1);
                        d.OnModeCw();
                    },
                    {kNothing + "CW without a keying line"}},
        CarrierCase{"CwWithoutAPortASoundCard",
                    [](CQuorvelDlg& d) {
                        d.OnSoundCard(ID_SOUNDCARD_AUTO);
                        d.OnRs232Control(ID_RS232CONTROL_DTR);
                        d.OnModeCw();
                    },
                    {kNothing + "CW without a keying line"}},
        CarrierCase{"CwKeyedOnDtr",
                    [](CQuorvelDlg& d) {
                        d.OnComPort(1);
                        d.OnRs232Control(ID_RS232CONTROL_DTR);
                        d.OnModeCw();
                    },
                    {}}),
    [](const ::testing::TestParamInfo<CarrierCase>& info) { return std::string(info.param.name); });

TEST_F(CarrierStation, AConfiguredPortThatIsMissingIsTriedAgainQuietlyAtEachTransmitterOn)
{
    // COM3 is named in the settings but is not there at start-up.
    recorder_->setPortAvailable(3, false);
    writeFile("Quorvel.ini", "QELTCOMMPORT=\"COM3\"\n");
    dlg_->OnInitDialog();
    ASSERT_FALSE(dlg_->carriers().serial.portOpen());

    // Still missing: said once a transmitter-on, no box, the program goes on.
    EXPECT_EQ(carrierLinesOfOneTransmitterOn(),
              std::vector<std::string>{"CmTX : Nothing carries the text: port \"COM3\" is missing"});
    EXPECT_EQ(carrierLinesOfOneTransmitterOn().size(), 1u);
    EXPECT_TRUE(asker_.asked.empty());
    EXPECT_FALSE(stationWindow_.exitStatus.has_value());

    // Plugged in: used at the next transmitter-on, with the menus that go with it.
    recorder_->setPortAvailable(3, true);
    EXPECT_EQ(carrierLinesOfOneTransmitterOn(), std::vector<std::string>{"CmTX : Port \"COM3\" is back"});
    EXPECT_TRUE(dlg_->carriers().serial.portOpen());
    EXPECT_EQ(recorder_->openPort(), 3);
    EXPECT_TRUE(dlg_->view.menu.checked(ID_COMPORT_COM1 + 2));
    EXPECT_TRUE(dlg_->view.menu.enabled(ID_COMPORT_COM1 + 2));
    EXPECT_TRUE(dlg_->view.menu.enabled(ID_BAUD_45));
    EXPECT_TRUE(carrierLinesOfOneTransmitterOn().empty());
    EXPECT_TRUE(asker_.asked.empty());
}
