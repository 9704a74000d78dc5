// The doors through which worker threads reach the station: the session host
// over the main window (checked against the same contract as the fake that the
// server tests use) and the sound worker's start, queue and stop.

#include "app/StationSessionHost.h"
#include "StationFixture.h"
#include "support/FakeSessionHost.h"
#include "support/FakeSoundWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvel::testing {
namespace {

// What every session host must do with txBusy, the text window and the ring:
// a second taker waits until the first releases; the close request ends a
// wait with false. `pump` serves the window while the test's thread waits
// (nothing to do for the fake).
void checkSessionHostContract(SessionHost& host, const std::function<void()>& requestClose,
                              const std::function<void(const std::function<bool()>&)>& waitFor)
{
    ASSERT_TRUE(host.takeTxBusy());
    EXPECT_TRUE(host.txBusy());

    std::atomic<int> taken{-1};
    std::thread second([&] { taken = host.takeTxBusy() ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(taken.load(), -1) << "a second session took txBusy while it was held";
    host.releaseTxBusy();
    waitFor([&] { return taken.load() != -1; });
    second.join();
    EXPECT_EQ(taken.load(), 1);

    std::thread third([&] { taken = host.takeTxBusy() ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    requestClose();
    waitFor([&] { return taken.load() != 1; });
    third.join();
    EXPECT_EQ(taken.load(), 0) << "the close request must end a wait for txBusy";
    EXPECT_TRUE(host.shutdown().requested());

    host.setSendText("ABC");
    host.appendSendText("DEFG", 5);
    EXPECT_EQ(host.sendText(), "CDEFG");

    std::uint8_t reader = host.echoRing().writeIndex();
    host.echoRing().write('R');
    EXPECT_EQ(host.echoRing().readFrom(reader), "R");
}

TEST(FakeSessionHost, KeepsTheSessionHostContract)
{
    test::FakeSessionHost host;
    checkSessionHostContract(
        host, [&] { host.shutdownSignal().request(); },
        [](const std::function<bool()>& done) {
            while (!done())
                std::this_thread::yield();
        });
}

class SessionHostTest : public StationTest {};

TEST_F(SessionHostTest, TheWindowsHostKeepsTheContract)
{
    dlg_->OnInitDialog();
    StationSessionHost host(*dlg_);
    checkSessionHostContract(
        host, [&] { dlg_->requestClose(); },
        [&](const std::function<bool()>& done) {
            pump_->waitUntil(done);
        });
}

TEST_F(SessionHostTest, AMailHandedOverGoesBeforeTheHeadAndIntoScheduleTemp)
{
    dlg_->OnInitDialog();
    dlg_->m_queueList.assign({"07/15/2026 13:00:00 news.txt", "07/15/2026 14:00:00 $RELOAD"});
    StationSessionHost host(*dlg_);

    std::atomic<bool> done{false};
    MailHandOver outcome = MailHandOver::Refused;
    std::thread session([&] {
        outcome = host.handOverMail("E_20260715_120000.000.txt");
        done = true;
        pump_->notify();
    });
    pump_->waitUntil([&] { return done.load(); });
    session.join();

    EXPECT_EQ(outcome, MailHandOver::Queued);
    EXPECT_EQ(host.queueFileFields(),
              (std::vector<std::string>{"E_20260715_120000.000.txt", "news.txt", "$RELOAD"}));
    EXPECT_EQ(dlg_->view.getComboText(), "E_20260715_120000.000.txt");
    EXPECT_EQ(readFile("data/schedule_temp.lst"), "E_20260715_120000.000.txt\n");
    EXPECT_EQ(host.handOverMail("../escape.txt"), MailHandOver::Refused);
}

TEST_F(SessionHostTest, TheSoundWorkerStartsWithTheToneSetupOfTransmitterOn)
{
    auto worker = std::make_unique<test::FakeSoundWorker>();
    test::FakeSoundWorker& fake = *worker;
    dlg_->setSoundWorker(std::move(worker));
    dlg_->OnInitDialog();
    dlg_->OnSoundCard(ids::ID_SOUNDCARD_CARD1 + 1);

    dlg_->CmTX();
    dlg_->SendChar(31);
    dlg_->CmRX();
    dlg_->OnModeAscii();
    dlg_->st.markTone = 1275.0;
    dlg_->st.spaceTone = 1445.0;
    dlg_->CmTX();

    const auto record = fake.record();
    ASSERT_EQ(record.starts.size(), 2u);
    const ToneSetup& first = record.starts[0];
    EXPECT_EQ(first.sampleRate, 8000);
    EXPECT_EQ(first.toneCenterHz, 2210u);
    EXPECT_DOUBLE_EQ(first.halfShiftHz, 85.0);
    EXPECT_EQ(first.dataBits, 5);
    EXPECT_FLOAT_EQ(first.baud, 45.45f);
    EXPECT_EQ(first.soundCardID, 1);
    EXPECT_EQ(record.starts[1].dataBits, 8);
    EXPECT_EQ(record.starts[1].toneCenterHz, 1360u);
    EXPECT_EQ(record.codes, std::vector<int>{31});
    EXPECT_EQ(record.stops, 1);
    EXPECT_GE(record.drops, 1);
}

}  // namespace
}  // namespace quorvel::testing
