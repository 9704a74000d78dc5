// A queued file goes out through a real pseudo-terminal standing in for the
// terminal unit's serial port, paced on the virtual clock.
#include "StationFixture.h"

#include "support/PseudoTerminal.h"
#include "support/RawTcpClient.h"
#include "codecs/BaudotCodeTable.h"

using namespace quorvel;
using quorvel::testing::StationTest;

class PtyAir : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        ASSERT_TRUE(pty_.ok());
        setenv("QUORVEL_COM1", pty_.slavePath().c_str(), 1);
        dlg_->carriers().serial.setLineFactory(platform::realSerialLineFactory(*clock_));
        // A pumping wait runs the virtual clock from tick to tick as fast as
        // the machine goes, faster than a chat session on a busy core reads.
        dlg_->serverOptions.chatIdleLimit = std::chrono::hours(24 * 365);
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
    ASSERT_TRUE(dlg_->carriers().serial.portOpen());
    writeFile("data/news.txt", "RY 73\n");
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 news.txt"});
    dlg_->CmEnable();
    runSeconds(1.01);
    const std::vector<int> bytes = pty_.readAll();
    const int LTRS = codecs::LTRS, FIGS = codecs::FIGS;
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

// Five-bit codes in the Military column back to text; shifts and the idle
// LTRS leave nothing.
std::string decodeMilitary(const std::vector<int>& codes)
{
    using namespace quorvel::codecs;
    std::string text;
    bool figures = false;
    for (int code : codes) {
        if (code == LTRS || code == FIGS) {
            figures = code == FIGS;
            continue;
        }
        for (std::size_t row = 10; row < kBaudotRows; ++row) {
            const BaudotRow& r = baudotCodeTable[row];
            if (r.military == code && (r.shift == kNoShift || (r.shift == FIGS) == figures)) {
                text += char(row);
                break;
            }
        }
    }
    return text;
}

// A chat user's line through the whole station: the chat port, the session,
// the five-bit encoder and a real pseudo-terminal.
TEST_F(PtyAir, AChatLineArrivesAsFiveBitCodeAfterTheUsersName)
{
    dlg_->OnComPort(1);
    ASSERT_TRUE(dlg_->carriers().serial.portOpen());
    quorvel::testing::RawTcpClient bob(dlg_->servers()->boundPort(servers::Listener::Chat));
    bob.until("Enter User Name:  ");
    bob.send("bob\r\n");
    bob.until("\n\r------------- Begin Session ---------------------\n\r\n\r");
    bob.send("cq de bob 73\r\n");
    // No pumping wait (which runs the virtual clock) before the line holds
    // the transmitter: an hour of it would end the session first.
    ASSERT_TRUE(settlesWithoutTheClock([&] { return dlg_->st.txBusy != 0; }));
    // The text window shows the line only while the session holds txBusy, so
    // both together mean the line is over, however fast it went.
    pump_->waitUntil([&] {
        return dlg_->view.fields.get(ids::IDC_SEND_TEXT) == "\n\rbob::  cq de bob 73\r\n" && dlg_->st.txBusy == 0;
    });
    std::string air = decodeMilitary(pty_.readAll());
    std::erase(air, '\r');  // a line end goes out as CR CR LF
    EXPECT_EQ(air, "\nBOB::  CQ DE BOB 73\n");
    EXPECT_EQ(bob.until("73\r\n", 5000), "\n\rBOB::  CQ DE BOB 73\r\n");
}

// A USB adapter pulled out in the middle of a file and plugged in again: COM1
// is a link to a pseudo-terminal whose far end hangs up once it has read 40
// bytes. That
// send ends saying how far the text got; the next one says that nothing
// carries it and ends saying that nothing carried it; then the link names a new pseudo-terminal and the third file
// arrives whole, without an operator and without a box.
TEST_F(PtyAir, ALostPortIsReportedTriedAgainAndUsedWhenItIsBack)
{
    const std::string kNothingCarriedB =
        "TXFile : Nothing carried the text (port \"COM1\" is missing); 0 of 10 characters sent";
    const std::string link = (std::filesystem::current_path() / "com1").string();
    std::filesystem::create_symlink(pty_.slavePath(), link);
    setenv("QUORVEL_COM1", link.c_str(), 1);
    dlg_->OnComPort(1);
    ASSERT_TRUE(dlg_->carriers().serial.portOpen());
    dlg_->OnModeAscii();  // no idle letters: the bytes are the text's
    writeFile("data/a.txt", std::string(100, 'A'));
    writeFile("data/b.txt", std::string(10, 'B'));
    writeFile("data/c.txt", "CQ CQ DE K1\r\n");
    dlg_->m_queueList.assign(
        {"07/15/2026 12:00:00 a.txt", "07/15/2026 12:00:00 b.txt", "07/15/2026 12:00:00 c.txt"});

    // The far ends, read every 10 ms of clock time.
    std::vector<std::uint8_t> first;
    std::unique_ptr<quorvel::testing::PseudoTerminal> second;
    std::vector<std::uint8_t> secondBytes;
    pump_->startTimer(2000, 10 * platform::kNanosPerMs, [&](unsigned) {
        if (first.size() < 40) {
            const auto got = pty_.read(40 - first.size(), 0);
            first.insert(first.end(), got.begin(), got.end());
            if (first.size() == 40)
                pty_.closeMaster();  // pulled out
        }
        const auto log = logTexts();
        if (!second && std::find(log.begin(), log.end(), kNothingCarriedB) != log.end()) {
            second = std::make_unique<quorvel::testing::PseudoTerminal>();
            std::filesystem::remove(link);
            std::filesystem::create_symlink(second->slavePath(), link);  // plugged in again
        }
        if (second) {
            const auto got = second->read(1000, 0);
            secondBytes.insert(secondBytes.end(), got.begin(), got.end());
        }
    });
    dlg_->CmEnable();
    const auto log = [&] { return logTexts(); };
    pump_->waitUntil([&] {
        const auto l = log();
        return std::find(l.begin(), l.end(), "Completed sending <c.txt>.") != l.end();
    }, clock_->monotonicNs() + 200 * platform::kNanosPerSecond);
    runSeconds(0.1);
    pump_->stopTimer(2000);

    const auto l = log();
    auto at = [&](const std::string& text) { return std::find(l.begin(), l.end(), text); };
    // The 40th byte reached the far end, but the port failed before it could
    // tell that the byte had left: the station counts 39.
    const auto failed = at("TXFile : Port \"COM1\" failed after 39 of 100 characters; the rest was not sent");
    const auto missing = at("CmTX : Nothing carries the text: port \"COM1\" is missing");
    const auto back = at("CmTX : Port \"COM1\" is back");
    ASSERT_NE(failed, l.end());
    ASSERT_NE(missing, l.end());
    ASSERT_NE(back, l.end());
    EXPECT_LT(failed, at("File <b.txt> in TRANSMIT Queue."));
    EXPECT_LT(at("File <b.txt> in TRANSMIT Queue."), missing);
    EXPECT_LT(at("File <c.txt> in TRANSMIT Queue."), back);
    EXPECT_EQ(at("Completed sending <a.txt>."), l.end());
    EXPECT_LT(missing, at(kNothingCarriedB));
    EXPECT_EQ(at("Completed sending <b.txt>."), l.end());
    EXPECT_EQ(std::count(l.begin(), l.end(), "CmTX : Nothing carries the text: port \"COM1\" is missing"), 1);
    EXPECT_EQ(first, std::vector<std::uint8_t>(40, 'A'));
    EXPECT_EQ(std::string(secondBytes.begin(), secondBytes.end()), "CQ CQ DE K1\r\n");
    EXPECT_TRUE(asker_.asked.empty());
    EXPECT_FALSE(stationWindow_.exitStatus.has_value());
}
