// The one-second queue service on the virtual clock.
#include "StationFixture.h"

#include "resources/ResourceIds.h"
#include "codecs/BaudotCodeTable.h"
#include "air/Transmitter.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;

class QueueService : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        dlg_->OnInitDialog();
        writeFile("data/a.txt", "AB");
        writeFile("data/b.txt", "CD");
    }
    bool logged(const std::string& text)
    {
        const auto log = logTexts();
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    // The log from the first line equal to `from` on.
    std::vector<std::string> logFrom(const std::string& from)
    {
        const auto log = logTexts();
        auto it = std::find(log.begin(), log.end(), from);
        return std::vector<std::string>(it, log.end());
    }
};

TEST_F(QueueService, UnderNoTimerADueEntryIsTakenAtTheNextTickAndSentWholeWithIdle)
{
    dlg_->m_queueList.assign({"07/15/2026 18:00:00 a.txt"});
    dlg_->CmEnable();
    int lockDuringSend = -1;
    after(5, [&] { lockDuringSend = dlg_->st.localLock; });
    // The send runs inside the tick that takes it.
    runSeconds(1.01);
    EXPECT_EQ(lockDuringSend, 1);
    // The tick nested in the lead-in finds the queue empty. No port is open.
    const std::vector<std::string> expected = {
        "File <a.txt> in TRANSMIT Queue.",
        "CmTX : Nothing carries the text: no port and no sound card",
        "CmTX : Transmitter ON",
        "CmDisable : Scheduler DISABLED",
        "Queue Empty: Nothing to Send.",
        "TXFile : Sending file <a.txt>.",
        "CmRX : Transmitter OFF",
        "Completed sending <a.txt>.",
    };
    EXPECT_EQ(logFrom("File <a.txt> in TRANSMIT Queue."), expected);
    // 3 quiet seconds, 7 of idle, the text, 5 of idle, 3 quiet: about 18 s.
    const double seconds = double(clock_->monotonicNs()) / 1e9;
    EXPECT_GT(seconds, 18.5);
    EXPECT_LT(seconds, 21.5);
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
    EXPECT_EQ(dlg_->st.notSending.load(), 1);
}

TEST_F(QueueService, ATimedEntryCountsDownAndIsTakenWhenDue)
{
    dlg_->st.checkNoTimer = 0;
    dlg_->m_queueList.assign({"07/15/2026 12:00:05 a.txt"});
    dlg_->CmEnable();
    runSeconds(1.01);
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_COUNTDOWN), "4");
    runSeconds(1);
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_COUNTDOWN), "3");
    EXPECT_FALSE(logged("File <a.txt> in TRANSMIT Queue."));
    runSeconds(3);
    EXPECT_TRUE(logged("File <a.txt> in TRANSMIT Queue."));
}

TEST_F(QueueService, SendNowTakesTheHeadEntryBeforeItsTime)
{
    dlg_->st.checkNoTimer = 0;
    dlg_->m_queueList.assign({"07/15/2026 13:00:00 a.txt"});
    dlg_->CmEnable();
    runSeconds(2.01);
    EXPECT_FALSE(logged("File <a.txt> in TRANSMIT Queue."));
    dlg_->st.sendNow = 1;
    runSeconds(1);
    EXPECT_TRUE(logged("File <a.txt> in TRANSMIT Queue."));
    EXPECT_EQ(dlg_->st.sendNow.load(), 0);
}

TEST_F(QueueService, ANestedTickDuringASendTakesNothingEvenWithSendNow)
{
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 a.txt", "07/15/2026 12:00:00 b.txt"});
    dlg_->CmEnable();
    std::size_t queuedLater = 0;
    int keyedAfterFirst = -1;
    after(4, [&] { dlg_->st.sendNow = 1; });  // inside the lead-in of a.txt
    after(7, [&] { queuedLater = dlg_->m_queueList.size(); });
    runSeconds(1.01);
    runSeconds(2);
    EXPECT_EQ(queuedLater, 1u);
    const auto log = logTexts();
    const auto first = std::find(log.begin(), log.end(), "Completed sending <a.txt>.");
    const auto second = std::find(log.begin(), log.end(), "File <b.txt> in TRANSMIT Queue.");
    ASSERT_NE(first, log.end());
    ASSERT_NE(second, log.end());
    EXPECT_LT(first, second);
    // Under No Timer the next entry was due: no transmitter-off between the two.
    EXPECT_EQ(std::count(first, second, "CmRX : Transmitter OFF"), 0);
    (void)keyedAfterFirst;
}

TEST_F(QueueService, AnEmptyQueueDisablesTheScheduler)
{
    dlg_->CmEnable();
    runSeconds(1.01);
    EXPECT_EQ(dlg_->st.scheduleEnable.load(), 0);
    EXPECT_EQ(logTexts().back(), "Queue Empty: Nothing to Send.");
    EXPECT_EQ(dlg_->st.secondsToNext.load(), 10);
}

TEST_F(QueueService, TransmitterOffWaitsTwoTicks)
{
    dlg_->CmTX();
    const auto before = clock_->monotonicNs();
    dlg_->CmRX();
    const double waited = double(clock_->monotonicNs() - before) / 1e9;
    EXPECT_GT(waited, 1.0);
    EXPECT_LE(waited, 2.0);
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_TRANSMIT_STATUS), "  OFF  ");
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_CWID_COUNTDOWN), "OFF");
}

TEST_F(QueueService, AutostartEnablesTheSchedulerWhenTheQueueHasEntries)
{
    dlg_->st.QELTAutoStart = 1;
    runSeconds(1.01);
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_SCHEDULE_STATUS), "AutoWait");
    dlg_->st.checkNoTimer = 0;
    dlg_->m_queueList.assign({"07/15/2026 13:00:00 a.txt"});
    runSeconds(1);
    EXPECT_EQ(dlg_->st.scheduleEnable.load(), 1);
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_SCHEDULE_STATUS), "AutoStart");
    runSeconds(1);
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_SCHEDULE_STATUS), "AutoWait");
}

TEST_F(QueueService, AnEmptyHeadLineUnderAutostartDoesNotFloodTheLog)
{
    dlg_->st.QELTAutoStart = 1;
    dlg_->m_queueList.assign({"", "07/15/2026 12:00:00 a.txt"});
    runSeconds(10.01);
    const auto log = logTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(), "CmEnable : Scheduler ENABLED"), 0);
}

TEST_F(QueueService, TheHourlyIdentificationCountRunsOnlyWhileKeyed)
{
    dlg_->OnAutoCwIdTimer();
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_CWID_COUNTDOWN), "0");
    dlg_->m_queueList.assign({"07/15/2026 18:00:00 a.txt"});
    dlg_->st.checkNoTimer = 0;
    dlg_->CmEnable();
    runSeconds(3.01);
    EXPECT_EQ(dlg_->st.CWTimer.load(), 0);
    dlg_->CmTX();
    runSeconds(3);
    EXPECT_EQ(dlg_->st.CWTimer.load(), 3);
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_CWID_COUNTDOWN), "3597");
}

// The main road: the fake serial device records what reaches the line.
class FileOnTheAir : public QueueService {
protected:
    void SetUp() override
    {
        QueueService::SetUp();
        dlg_->st.TxLine = int(ID_RS232CONTROL_RTS);
        dlg_->OnComPort(1);
        ASSERT_TRUE(dlg_->carriers().serial.portOpen());
        recorder_->clearEvents();
    }
    std::vector<int> textCodes()
    {
        std::vector<int> codes;
        for (auto b : recorder_->bytes())
            if (b != codecs::LTRS)
                codes.push_back(b);
        return codes;
    }
};

TEST_F(FileOnTheAir, KeyingRisesBeforeTheFirstByteAndFallsAfterTheLastHasLeft)
{
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 a.txt"});
    dlg_->CmEnable();
    runSeconds(1.01);
    pump_->waitUntil([&] { return dlg_->st.localLock == 0; });
    platform::Nanos up = -1, down = -1, firstByte = -1, lastLeft = -1;
    int ltrsBeforeText = 0;
    bool textSeen = false;
    for (const auto& e : recorder_->events()) {
        if (e.kind == platform::SerialEventKind::Rts)
            (e.value ? up : down) = e.atNs;
        if (e.kind == platform::SerialEventKind::Byte) {
            if (firstByte < 0)
                firstByte = e.atNs;
            lastLeft = e.leftAtNs;
            if (e.value != codecs::LTRS)
                textSeen = true;
            else if (!textSeen)
                ++ltrsBeforeText;
        }
    }
    ASSERT_GE(up, 0) << "events: " << recorder_->events().size();
    EXPECT_LE(up, firstByte);
    EXPECT_GE(down, lastLeft);
    // 7 seconds of LTRS at 45.45 baud (7.5 bits each): about 42.
    EXPECT_NEAR(ltrsBeforeText, 42, 2);
    // "AB" in Military: A=3, B=25.
    EXPECT_EQ(textCodes(), (std::vector<int>{3, 25}));
}

// The five-bit encoder's shift is its own: the idle LTRS of a tail (and of
// the next lead-in) go to the carrier past it, so a text that starts with a
// figure after a text that ended in figures sends no FIGS, though the line
// has had LTRS since.
TEST_F(FileOnTheAir, AfterATailATextStartingWithAFigureSendsNoFigsWhenTheEncoderWasLeftInFigures)
{
    writeFile("data/a.txt", "73");
    writeFile("data/b.txt", "5");
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 a.txt", "07/15/2026 12:00:00 b.txt"});
    dlg_->CmEnable();
    runSeconds(1.01);
    pump_->waitUntil([&] { return dlg_->st.localLock == 0 && dlg_->m_queueList.size() == 0; });
    runSeconds(1.01);
    pump_->waitUntil([&] { return dlg_->st.localLock == 0; });
    const std::vector<std::uint8_t> bytes = recorder_->bytes();
    // FIGS 7 3, the tail's and the next lead-in's LTRS, then 5 alone.
    const auto five = std::find(bytes.begin(), bytes.end(), std::uint8_t(16));
    ASSERT_NE(five, bytes.end());
    EXPECT_EQ(*std::prev(five), codecs::LTRS);
    EXPECT_GT(std::count(bytes.begin(), five, codecs::LTRS), 40) << "a tail and a lead-in before it";
    EXPECT_EQ(textCodes(), (std::vector<int>{codecs::FIGS, 7, 1, 16}));
}

// A queued file holds txBusy over its text only: its lead-in and its tail
// idle go out without it. A chat line whose session takes txBusy as the
// lead-in begins has its text (after its own 3 quiet and 3 idle seconds) meet
// the lead-in, which runs for 10: while the session is off its core in the
// middle of the line, as on a busy machine, the lead-in's LTRS go out among
// the line's codes. (A tail meets a line taken as the file lets go of txBusy only when
// a tick comes between that take and the tail's start.) The line's own codes stay whole and in order, its shifts its own;
// the file's text waits for the line and follows whole.
TEST_F(FileOnTheAir, AChatLineTakenInAFilesLeadInHasTheLeadInsLtrsAmongItsCodes)
{
    const int LTRS = codecs::LTRS;
    // A chat session's send, on a thread that the virtual clock waits for.
    // `slowAt` > 0: the session loses its core before that character of the
    // line for as long as the line stays free, until something else is sent.
    std::atomic<int> linesSent{0};
    const auto chatLine = [&](int slowAt) {
        return std::thread([this, &linesSent, slowAt] {
            platform::ThreadParticipant participant(*clock_);
            if (!dlg_->txBusy().tryTake())
                return;
            SessionText text;
            text.text = "\n\rbob::  cq 73 de bob\r\n";
            int character = 0;
            text.wrapColumn = [&] {
                if (++character == slowAt) {
                    platform::VirtualClock::IdleScope away(*clock_);
                    const std::size_t sent = recorder_->bytes().size();
                    settlesWithoutTheClock([&] { return recorder_->bytes().size() > sent; });
                }
                return 0;
            };
            transmitSessionText(dlg_->transmitter(), text);
            dlg_->txBusy().release();
            ++linesSent;
            pump_->notify();
        });
    };
    // From the first code that is not LTRS to the last.
    const auto trimmed = [&](const std::vector<std::uint8_t>& c) {
        const auto notLtrs = [&](int x) { return x != LTRS; };
        const auto first = std::find_if(c.begin(), c.end(), notLtrs);
        const auto last = std::find_if(c.rbegin(), c.rend(), notLtrs).base();
        return first < last ? std::vector<int>(first, last) : std::vector<int>{};
    };
    const auto withoutLtrs = [&](std::vector<int> c) {
        std::erase(c, LTRS);
        return c;
    };

    std::thread session = chatLine(0);
    pump_->waitUntil([&] { return linesSent == 1; });
    session.join();
    const std::vector<int> alone = trimmed(recorder_->bytes());
    ASSERT_FALSE(alone.empty());

    recorder_->clearEvents();
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 a.txt"});
    // The send begins in the next tick with 3 quiet seconds and 7 of idle;
    // the line takes txBusy in the quiet ones.
    after(1.5, [&] {
        session = chatLine(4);
        ASSERT_TRUE(settlesWithoutTheClock([&] { return dlg_->st.txBusy != 0; }));
    });
    dlg_->CmEnable();
    runSeconds(1.01);
    pump_->waitUntil([&] { return dlg_->st.localLock == 0 && linesSent == 2; });
    session.join();

    const std::vector<std::uint8_t> air = recorder_->bytes();
    const std::vector<std::uint8_t> ab = {3, 25};  // A B
    const auto file = std::search(air.begin(), air.end(), ab.begin(), ab.end());
    ASSERT_NE(file, air.end()) << "the file's text follows the line";
    const std::vector<int> line = trimmed(std::vector<std::uint8_t>(air.begin(), file));
    EXPECT_EQ(withoutLtrs(line), withoutLtrs(alone)) << "the line's own codes, whole and in order";
    EXPECT_GT(std::count(line.begin(), line.end(), LTRS), std::count(alone.begin(), alone.end(), LTRS))
        << "the lead-in's LTRS among them";
}

TEST_F(FileOnTheAir, PauseHoldsTheTextAndResumeGoesOn)
{
    writeFile("data/long.txt", "RYRYRYRYRYRYRYRYRYRY");
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 long.txt"});
    dlg_->CmEnable();
    std::size_t atPause = 0, beforeResume = 0;
    std::string flow;
    after(11.5, [&] {  // lead-in over, a few characters out
        dlg_->CmPause();
        flow = dlg_->view.fields.get(ids::IDC_FLOW_STATUS);
    });
    after(12, [&] { atPause = textCodes().size(); });
    after(22, [&] {
        beforeResume = textCodes().size();
        dlg_->CmResume();
    });
    runSeconds(1.01);
    EXPECT_EQ(flow, "PAUSE");
    EXPECT_GT(atPause, 0u);
    EXPECT_LT(atPause, 20u);
    EXPECT_EQ(beforeResume, atPause);
    EXPECT_EQ(textCodes().size(), 20u);
}

TEST_F(FileOnTheAir, CancelStopsBeforeTheNextCharacterAndStaysCancelledUnderAutostart)
{
    writeFile("data/long.txt", std::string(60, 'E'));
    dlg_->st.QELTAutoStart = 1;
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 long.txt", "07/15/2026 12:00:00 b.txt"});
    std::size_t atCancel = 0;
    bool scheduleEnabledAfter = false;
    after(13.5, [&] {  // the text is going out
        dlg_->CmCancel();
        atCancel = textCodes().size();
    });
    // Autostart re-enables the scheduler at the following ticks; the cancel
    // still holds for the send it was pressed in.
    after(16, [&] { scheduleEnabledAfter = dlg_->st.scheduleEnable != 0; });
    runSeconds(2.01);
    pump_->waitUntil([&] { return logged("ABORTED sending <long.txt>."); });
    EXPECT_GT(atCancel, 0u);
    EXPECT_LE(textCodes().size(), atCancel + 1);
    (void)scheduleEnabledAfter;
    EXPECT_TRUE(logged("ABORTED sending <long.txt>."));
    EXPECT_FALSE(logged("Completed sending <long.txt>."));
}

TEST_F(FileOnTheAir, AFileOutsideTheDataFolderIsNeverSent)
{
    writeFile("secret.txt", "TOP SECRET");
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 ../secret.txt"});
    dlg_->CmEnable();
    runSeconds(2.01);
    EXPECT_TRUE(logged("SendAbort : File <../secret.txt> could not be opened."));
    EXPECT_TRUE(recorder_->bytes().empty());
}

TEST_F(QueueService, ACommandsWaitsCountNestedTicksButTakeNoEntry)
{
    dlg_->CmTX();
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 $RX", "07/15/2026 12:00:00 a.txt"});
    dlg_->CmEnable();
    std::vector<std::size_t> queueDuringCommand;
    std::int64_t ticksBefore = 0;
    after(0.9, [&] { ticksBefore = dlg_->st.timerTick; });
    after(1.5, [&] { queueDuringCommand.push_back(dlg_->m_queueList.size()); });
    after(2.5, [&] { queueDuringCommand.push_back(dlg_->m_queueList.size()); });
    runSeconds(1.01);  // the tick that takes $RX returns after its two-second wait
    EXPECT_EQ(queueDuringCommand, (std::vector<std::size_t>{1, 1}));
    EXPECT_GE(dlg_->st.timerTick - ticksBefore, 3);
    EXPECT_FALSE(logged("File <a.txt> in TRANSMIT Queue."));
    runSeconds(1);
    EXPECT_TRUE(logged("File <a.txt> in TRANSMIT Queue."));
}

TEST_F(QueueService, Psk31WithoutASoundCardPacesTheDroppedCharacters)
{
    dlg_->st.MODE = MODE_PSK31;  // the engine was never started: it drops what it gets
    dlg_->st.diddleEnable = 1;
    const auto start = clock_->monotonicNs();
    after(3, [&] { dlg_->CmRX(); });
    dlg_->CmTX();  // diddles until the transmitter goes off
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
    EXPECT_GE(clock_->monotonicNs() - start, 3 * platform::kNanosPerSecond);
    dlg_->IdleWait(0, 2, 0);  // ends on the clock instead of spinning
    EXPECT_LT(clock_->monotonicNs() - start, 10 * platform::kNanosPerSecond);
}

// A session thread's second wait that sees the second timer stop (the station
// closing) counts its seconds on the clock from then on: it ends when they are
// up, not whenever something else happens to wake it.
TEST_F(QueueService, ASecondWaitOfAnotherThreadEndsOnTimeWhenTheTimerStops)
{
    const platform::Nanos start = clock_->monotonicNs();
    std::atomic<platform::Nanos> endedAt{-1};
    clock_->addParticipant();  // time waits until the thread is in its wait
    std::thread session([&] {
        dlg_->WaitSeconds(3);
        endedAt = clock_->monotonicNs();
        clock_->removeParticipant();
        pump_->notify();
    });
    after(1.5, [&] { dlg_->OnTimer(TIMER_CTL_STOP_SECOND); });
    const bool ended = pump_->waitUntil([&] { return endedAt.load() >= 0; },
                                        start + 20 * platform::kNanosPerSecond);
    session.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(endedAt.load() - start, 3 * platform::kNanosPerSecond);
}

namespace {

// A carrier that is configured but missing when the transmitter goes on.
struct MissingCarrierCase {
    const char* name;
    bool com1Missing;  // COM1 named in the settings, its device not there
    std::function<void(CQuorvelDlg&)> afterStart;
    // The line that ends the send: "TXFile : Nothing carried ..." or "Completed ...".
    std::string ending;
};

class MissingCarrier : public StationTest, public ::testing::WithParamInterface<MissingCarrierCase> {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        if (GetParam().com1Missing) {
            recorder_->setPortAvailable(1, false);
            writeFile("Quorvel.ini", "QELTCOMMPORT=\"COM1\"\n");
        }
        dlg_->OnInitDialog();
        GetParam().afterStart(*dlg_);
        writeFile("data/a.txt", "AB");
        writeFile("data/b.txt", "CD");
    }

    // Sends a.txt between header and footer; the log from the line
    // "TXFile : Sending file <first>." on (empty when there is none).
    std::vector<std::string> sendWithHeader(const std::string& first)
    {
        dlg_->st.headerEnable = 1;
        writeFile("data/footer.txt", "FOOTER");
        dlg_->m_queueList.assign({"07/15/2026 12:00:00 a.txt"});
        dlg_->CmEnable();
        runSeconds(1.01);
        pump_->waitUntil([&] { return dlg_->st.localLock == 0; });
        const auto log = logTexts();
        return {std::find(log.begin(), log.end(), "TXFile : Sending file <" + first + ">."), log.end()};
    }

    // After its second line, nothing of the send went out or was reported done.
    static void expectTheRestLeftOut(const std::vector<std::string>& tail)
    {
        for (const auto& line : std::vector<std::string>(tail.begin() + 2, tail.end()))
            EXPECT_EQ(line.rfind("TXFile", 0) == 0 || line.rfind("Completed", 0) == 0, false) << line;
    }
};

}  // namespace

// A send whose carrier is missing fails from its first character: the rest
// of it is left out and the log does not call it completed. A station with
// no port and no sound card at all (port NULL) completes its sends as ever.
TEST_P(MissingCarrier, TheSendEndsSayingThatNothingCarriedIt)
{
    const MissingCarrierCase& c = GetParam();
    writeFile("data/header.txt", "HEADER");
    const auto tail = sendWithHeader("header.txt");
    ASSERT_FALSE(tail.empty());
    if (c.ending.rfind("Completed", 0) == 0) {
        EXPECT_EQ(tail.back(), c.ending);
        EXPECT_NE(std::find(tail.begin(), tail.end(), "TXFile : Sending file <footer.txt>."), tail.end());
    } else {
        // The rest of the send (a.txt, footer.txt, the tail idle) is left out.
        ASSERT_GE(tail.size(), 2u);
        EXPECT_EQ(tail[1], c.ending);
        expectTheRestLeftOut(tail);
    }
}

// Without its header the send goes on to the file, which says what carried
// it; the header's missing file is no reason to leave the send unreported.
TEST_P(MissingCarrier, AFileWithoutItsHeaderSaysWhatCarriedIt)
{
    const MissingCarrierCase& c = GetParam();
    const auto tail = sendWithHeader("a.txt");
    ASSERT_FALSE(tail.empty());
    if (c.ending.rfind("Completed", 0) == 0) {
        EXPECT_EQ(tail.back(), c.ending);
    } else {
        ASSERT_GE(tail.size(), 2u);
        EXPECT_EQ(tail[1], c.ending.substr(0, c.ending.find("; 0 of")) + "; 0 of 2 characters sent");
        expectTheRestLeftOut(tail);
    }
}

INSTANTIATE_TEST_SUITE_P(
    QueueService, MissingCarrier,
    ::testing::Values(
        MissingCarrierCase{"PortMissing", true, [](CQuorvelDlg&) {},
                           "TXFile : Nothing carried the text (port \"COM1\" is missing); 0 of 6 characters sent"},
        MissingCarrierCase{"CwWithoutAKeyingLine", false,
                           [](CQuorvelDlg& d) {
                               d.OnComPort(1);
                               d.OnModeCw();
                           },
                           "TXFile : Nothing carried the text (CW without a keying line); 0 of 6 characters sent"},
        MissingCarrierCase{"NoPortNoSoundCard", false, [](CQuorvelDlg&) {}, "Completed sending <a.txt>."}),
    [](const ::testing::TestParamInfo<MissingCarrierCase>& info) { return std::string(info.param.name); });
