// The close request (the close question's Yes, SIGINT, SIGTERM) in the middle
// of whatever the station is doing, on the virtual clock with the recording
// fake keyed on RTS: the operation under way comes back at once, the keying
// lines are down, and nothing goes on the line afterwards.
#include "StationFixture.h"

#include "app/StationSessionHost.h"
#include "resources/ResourceIds.h"
#include "support/FakeSoundWorker.h"
#include "codecs/BaudotCodeTable.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;
using platform::Nanos;
using platform::SerialEventKind;

namespace {
constexpr int kR = 10;  // the letter R in every five-bit column
}

class CloseRequest : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        dlg_->OnInitDialog();
        dlg_->SetCallSign("K1");
        dlg_->st.TxLine = int(ID_RS232CONTROL_RTS);
        dlg_->OnComPort(1);
        ASSERT_TRUE(dlg_->carriers().serial.portOpen());
        writeFile("data/long.txt", std::string(400, 'R'));
        recorder_->clearEvents();
    }

    // Requests the close `seconds` from now, from inside whatever wait runs then.
    void closeAfter(double seconds)
    {
        after(seconds, [this] {
            closedAt_ = clock_->monotonicNs();
            dlg_->requestClose();
        });
    }

    // The operation under way came back within `seconds` of the close (or of
    // `from`), and the port is left quiet (expectLinesDownSinceTheClose).
    void expectEndedCleanly(double seconds, Nanos from = -1)
    {
        ASSERT_GE(closedAt_, 0) << "the close was never requested";
        EXPECT_LE(clock_->monotonicNs() - (from < 0 ? closedAt_ : from), Nanos(seconds * 1e9));
        expectLinesDownSinceTheClose();
    }
    // The keying lines and the break are down, and after the close no byte went
    // out and no line went up.
    void expectLinesDownSinceTheClose()
    {
        ASSERT_GE(closedAt_, 0) << "the close was never requested";
        EXPECT_FALSE(recorder_->rts());
        EXPECT_FALSE(recorder_->dtr());
        EXPECT_FALSE(recorder_->breakOn());
        for (const auto& e : recorder_->events()) {
            if (e.atNs <= closedAt_)
                continue;
            EXPECT_NE(e.kind, SerialEventKind::Byte) << "a byte at " << e.atNs;
            if (e.kind == SerialEventKind::Rts || e.kind == SerialEventKind::Dtr ||
                e.kind == SerialEventKind::Break) {
                EXPECT_EQ(e.value, 0) << "a line raised at " << e.atNs;
            }
        }
    }

    bool logged(const std::string& text)
    {
        const auto log = logTexts();
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    std::size_t textCodes()
    {
        const auto bytes = recorder_->bytes();
        return std::size_t(std::count(bytes.begin(), bytes.end(), kR));
    }
    int rtsRises()
    {
        int rises = 0;
        for (const auto& e : recorder_->events())
            rises += e.kind == SerialEventKind::Rts && e.value == 1;
        return rises;
    }

    Nanos closedAt_ = -1;
};

TEST_F(CloseRequest, DuringASendTheFileStopsAtItsNextCharacterAndIsLoggedAborted)
{
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 long.txt", "07/15/2026 12:00:00 long.txt"});
    dlg_->CmEnable();
    closeAfter(15);  // about four seconds into the text
    runSeconds(1.01);

    expectEndedCleanly(0.5);
    EXPECT_GT(textCodes(), 5u);
    EXPECT_LT(textCodes(), 40u);
    EXPECT_TRUE(logged("ABORTED sending <long.txt>."));
    EXPECT_FALSE(logged("Completed sending <long.txt>."));
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
    // No tick takes the second entry any more.
    runSeconds(5);
    EXPECT_EQ(dlg_->m_queueList.size(), 1u);

    // The rest of the way out: no further wait, the log's last word.
    const Nanos destroyed = clock_->monotonicNs();
    dlg_->DestroyWindow();
    expectEndedCleanly(0.5, destroyed);
    EXPECT_EQ(logTexts().back(), "***** Quorvel has been TERMINATED *****");
}

TEST_F(CloseRequest, DuringTheIdleBeforeTheTextNothingOfTheTextGoesOut)
{
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 long.txt"});
    dlg_->CmEnable();
    closeAfter(6);  // in the seven seconds of LTRS
    runSeconds(1.01);

    expectEndedCleanly(0.5);
    EXPECT_GT(recorder_->bytes().size(), 5u);
    EXPECT_EQ(textCodes(), 0u);
    EXPECT_FALSE(logged("TXFile : Sending file <long.txt>."));
    EXPECT_TRUE(logged("ABORTED sending <long.txt>."));
}

TEST_F(CloseRequest, DuringAMorseIdentificationTheCallSignStopsWithTheLineDown)
{
    writeFile("data/cwid.txt", "E");
    dlg_->OnCommand(ID_MODE_CW);
    closeAfter(2);  // inside "de K1 K1 "
    dlg_->OnTestSendCwId();

    expectEndedCleanly(0.5);
    // E, then part of the call sign: far from its 20 elements.
    EXPECT_GT(rtsRises(), 1);
    EXPECT_LT(rtsRises(), 1 + 15);
    EXPECT_FALSE(pump_->timerRunning(TIMER_MORSE));
    dlg_->DestroyWindow();
    expectEndedCleanly(0.5);
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
}

TEST_F(CloseRequest, DuringTheBreakTheLineIsReleased)
{
    closeAfter(3);
    dlg_->OnSendBreakSignal();

    expectEndedCleanly(0.5);
    EXPECT_EQ(dlg_->st.sendBreakSignal.load(), 0);
    EXPECT_FALSE(dlg_->view.menu.checked(ID_TEST_SENDBREAK));
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
}

TEST_F(CloseRequest, AfterTheCloseNothingKeysTheTransmitterAgain)
{
    dlg_->requestClose();
    closedAt_ = clock_->monotonicNs();
    dlg_->CmTX();
    dlg_->SendChar(kR);
    dlg_->OnDovetronTeletype();
    expectEndedCleanly(0);
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
}

// What the server sessions and the sound worker wait on through the station
// ends at the close request too: each session thread comes back, a mail that
// the window had not yet taken is withdrawn (never queued), and the sound
// worker is asked to stop.
TEST_F(CloseRequest, EveryWaitOfASessionThreadEndsAndTheSoundWorkerIsStopped)
{
    auto worker = std::make_unique<quorvel::test::FakeSoundWorker>();
    quorvel::test::FakeSoundWorker& sound = *worker;
    dlg_->carriers().tone.setWorker(std::move(worker));
    sound.start({});
    StationSessionHost host(*dlg_);
    ASSERT_TRUE(dlg_->txBusy().take("Session"));  // the window's send holds it

    std::atomic<int> ended{0};
    std::atomic<int> busyTaken{-1};
    std::atomic<int> mail{-1};
    std::vector<std::thread> sessions;
    sessions.emplace_back([&] {
        dlg_->transmitter().WaitSeconds(3600);
        ++ended;
    });
    sessions.emplace_back([&] {
        dlg_->transmitter().IdleWait(0, 3600, 0);  // LTRS on the line until the close
        ++ended;
    });
    sessions.emplace_back([&] {
        // Morse in a mode of its own, the timer held for the line.
        AirOptions morse = AirOptions::file(MODE_CW);
        morse.holdMorseTimer = true;
        AirLine line;
        for (int i = 0; i < 100; ++i)
            dlg_->transmitter().putOnAir('0', morse, line, nullptr);
        line.end();
        ++ended;
    });
    sessions.emplace_back([&] {
        busyTaken = dlg_->txBusy().take("Session") ? 1 : 0;
        ++ended;
    });
    runSeconds(3);
    EXPECT_EQ(ended.load(), 0);

    // The window is busy elsewhere: the mail waits for it.
    sessions.emplace_back([&] {
        mail = host.handOverMail("E_20260715_120000.000.txt") == MailHandOver::Queued ? 1 : 0;
        ++ended;
    });
    EXPECT_TRUE(settlesWithoutTheClock([&] { return dlg_->uiCallsWaiting() == 1; }))
        << "the mail's hand-over never reached the window";
    closedAt_ = clock_->monotonicNs();
    dlg_->requestClose();

    // A byte still in flight finishes its character time; nothing else is left.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ended.load() < 5 && std::chrono::steady_clock::now() < limit)
        pump_->waitUntil([&] { return ended.load() == 5; }, clock_->monotonicNs() + platform::kNanosPerSecond);
    EXPECT_EQ(ended.load(), 5);
    for (auto& s : sessions)
        s.join();
    EXPECT_EQ(busyTaken.load(), 0);
    EXPECT_EQ(mail.load(), 0);
    EXPECT_EQ(dlg_->m_queueList.size(), 0u);
    EXPECT_FALSE(sound.running());
    // (The clock runs ahead while a woken thread gets going: no bound on it here.)
    expectLinesDownSinceTheClose();
    host.releaseTxBusy();
}
