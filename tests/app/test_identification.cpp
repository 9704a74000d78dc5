// Station identification, the manual and test sends and the break signal, on
// the virtual clock with the fake serial device keyed on RTS.
#include "FakePskEngine.h"
#include "StationFixture.h"

#include "resources/ResourceIds.h"
#include "codecs/BaudotCodeTable.h"

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::FakePskEngine;
using quorvel::testing::StationWithFakePsk;
using platform::Nanos;
using platform::SerialEventKind;

namespace {
// Military / ITA2 letter codes.
constexpr int kA = 3, kB = 25, kR = 10, kY = 21;
// Key-downs of "de K1 K1 ": D 3, E 1, K 3, 1 5, K 3, 1 5.
constexpr int kCallSignElements = 20;
}  // namespace

// The fixture sets call sign K1, puts "AB" in data/cwid.txt, keys the transmitter on RTS and opens
// port 1, then clears the recorder so each test sees only its own traffic.
class Identification : public StationWithFakePsk {
protected:
    void SetUp() override
    {
        StationWithFakePsk::SetUp();
        dlg_->SetCallSign("K1");
        writeFile("data/cwid.txt", "AB");
        // With RTS as the transmit line, both transmitter-on and each Morse key-down show up as an
        // Rts event of value 1.
        dlg_->st.TxLine = int(ID_RS232CONTROL_RTS);
        dlg_->OnComPort(1);
        ASSERT_TRUE(dlg_->carriers().serial.portOpen());
        // Cleared after the port opens, so line changes made by opening the port are not counted
        // as rises.
        recorder_->clearEvents();
    }

    bool logged(const std::string& text)
    {
        const auto log = logTexts();
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    std::vector<std::string> logFrom(const std::string& from)
    {
        const auto log = logTexts();
        // Starts at the first line equal to from; if it never appears, find gives end and the
        // result is empty.
        return std::vector<std::string>(std::find(log.begin(), log.end(), from), log.end());
    }
    // Runs the station until `pred` holds, at most `seconds` of clock time.
    bool runUntil(const std::function<bool()>& pred, double seconds = 120)
    {
        // The deadline is absolute on the virtual clock, now plus seconds; the result is false if
        // pred still fails when the clock passes it, and the tests assert on it.
        return pump_->waitUntil(pred, clock_->monotonicNs() + Nanos(seconds * 1e9));
    }
    std::vector<int> textCodes()
    {
        std::vector<int> codes;
        // LTRS and FIGS shifts are dropped, so "AB" in cwid.txt compares as {kA, kB} whatever
        // shifts the encoder adds around it.
        for (auto b : recorder_->bytes())
            if (b != codecs::LTRS && b != codecs::FIGS)
                codes.push_back(b);
        return codes;
    }
    std::vector<Nanos> rtsRises()
    {
        std::vector<Nanos> at;
        // Each raise of RTS: one per Morse element key-down, plus one whenever the transmitter is
        // keyed on.
        for (const auto& e : recorder_->events())
            if (e.kind == SerialEventKind::Rts && e.value == 1)
                at.push_back(e.atNs);
        return at;
    }
    Nanos lastByteLeft()
    {
        Nanos at = -1;
        for (const auto& e : recorder_->events())
            if (e.kind == SerialEventKind::Byte)
                at = e.leftAtNs;
        return at;
    }
    // The hourly count one second short of its hour, the transmitter keyed and
    // the head entry due in an hour.
    void armHourlyIdentification()
    {
        dlg_->st.checkNoTimer = 0;
        dlg_->m_queueList.assign({"07/15/2026 13:00:00 a.txt"});
        dlg_->CmEnable();
        dlg_->CmTX();
        // Called once before CWTimer is set so that the count is running; 3599 then leaves one
        // tick to the hour.
        dlg_->OnAutoCwIdTimer();
        dlg_->st.CWTimer = 3599;
        recorder_->clearEvents();
        // Cleared after the transmitter came on, so only what the identification sends is counted.
        psk_->calls.clear();
    }

};

TEST_F(Identification, HourlyInMilitarySendsCwidThroughTheEncoderThenTheCallSignInMorse)
{
    armHourlyIdentification();
    ASSERT_TRUE(runUntil([&] { return logged("Completed CWID"); }));

    // Only the CWID text passes through the encoder as bytes; the call sign goes out as Morse on
    // RTS and adds no bytes.
    EXPECT_EQ(textCodes(), (std::vector<int>{kA, kB}));
    const auto rises = rtsRises();
    // One rise per call-sign element and none for the transmitter, which was already keyed before
    // the events were cleared.
    ASSERT_EQ(rises.size(), std::size_t(kCallSignElements));
    // The Morse starts only after the last CWID byte has fully left the port.
    EXPECT_GE(rises.front(), lastByteLeft());
    EXPECT_FALSE(pump_->timerRunning(TIMER_MORSE));
    // The entry is an hour away: the transmitter goes off, and with it the count.
    EXPECT_FALSE(recorder_->rts());
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
    EXPECT_EQ(dlg_->st.CWTimer.load(), -1);
    // sendNow: the entry due in an hour is taken right after the identification.
    const std::vector<std::string> expected = {
        "Cwid : Sending CW Identification.",
        "TXFile : Sending file <cwid.txt>.",
        "CmRX : Transmitter OFF",
        "Completed CWID",
        "File <a.txt> in TRANSMIT Queue.",
        "SendAbort : File <a.txt> could not be opened.",
        "Completed sending <a.txt>.",
    };
    EXPECT_EQ(logFrom("Cwid : Sending CW Identification."), expected);
}

TEST_F(Identification, HourlyInCwKeysCwidAndTheCallSignWithTheMorseTimerRunningThroughout)
{
    // A one-letter CWID, so the gap between it and the call sign can be timed.
    writeFile("data/cwid.txt", "E");
    dlg_->OnCommand(ID_MODE_CW);
    armHourlyIdentification();
    ASSERT_TRUE(runUntil([&] { return logged("Completed CWID"); }));

    EXPECT_TRUE(recorder_->bytes().empty());
    const auto rises = rtsRises();
    // In CW the CWID letter E is keyed as Morse too, giving one rise for E plus one per call-sign
    // element.
    ASSERT_EQ(rises.size(), std::size_t(1 + kCallSignElements));
    // E (10 ticks down, 14 up, 10 after the character), then 50 ticks before
    // the call sign: 840 ms from the E's key-down to the first element of D.
    EXPECT_NEAR(double(rises[1] - rises[0]) / 1e6, 840.0, 20.0);
    EXPECT_FALSE(pump_->timerRunning(TIMER_MORSE));
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
}

TEST_F(Identification, HourlyInPsk31GoesThroughTheEngineAndLeavesTheTransmitterOn)
{
    dlg_->OnCommand(ID_SOUNDCARD_CARD1);
    dlg_->OnCommand(ID_MODE_PSK31);
    // The mode is checked before arming, since everything below depends on PSK31 being in force.
    ASSERT_EQ(dlg_->st.MODE.load(), MODE_PSK31);
    armHourlyIdentification();
    ASSERT_TRUE(runUntil([&] { return logged("Completed CWID"); }));

    const auto& calls = psk_->calls;
    ASSERT_GE(calls.size(), 6u);
    const auto names = psk_->names();
    const std::vector<std::string> first(names.begin(), names.begin() + 6);
    // The letters go to the engine as ASCII 65 and 66, then the call-sign text is handed over,
    // then a SendChar with 1 as its second argument, then transmission is stopped and restarted.
    EXPECT_EQ(first, (std::vector<std::string>{"SendChar(65,0)", "SendChar(66,0)", "SetCwIdText(de K1 K1 )",
                                               "SendChar(2,1)", "TransmitStop", "TransmitStart"}));
    // Seconds between TransmitStop and TransmitStart: the engine is held stopped for more than 14
    // and at most 15 seconds.
    const double held = double(calls[5].atNs - calls[4].atNs) / 1e9;
    EXPECT_GT(held, 14.0);
    EXPECT_LE(held, 15.0);
    EXPECT_TRUE(rtsRises().empty());  // no Morse on the line
    // The identification leaves the transmitter on; only the entry taken after
    // it (due in an hour) turns it off.
    const std::vector<std::string> expected = {
        "Cwid : Sending CW Identification.",
        "TXFile : Sending file <cwid.txt>.",
        "Completed CWID",
        "File <a.txt> in TRANSMIT Queue.",
        "SendAbort : File <a.txt> could not be opened.",
        "CmRX : Transmitter OFF",
        "CmDisable : Scheduler DISABLED",  // a tick inside the two seconds of transmitter-off
        "Queue Empty: Nothing to Send.",
        "Completed sending <a.txt>.",
    };
    EXPECT_EQ(logFrom("Cwid : Sending CW Identification."), expected);
}

TEST_F(Identification, TestCwIdKeysTheTransmitterAndLeavesItAsTheNextEntryNeeds)
{
    struct Case {
        const char* name;
        bool startOn;
        int secondsToNext;
        bool endsOn;
    } cases[] = {
        {"off, nothing due: on for the identification, then off", false, 10, false},
        {"on, next entry due: stays keyed, the line raised again", true, 0, true},
    };
    // Both cases run on one station, one after the other; the second starts by keying the
    // transmitter with CmTX.
    for (const auto& c : cases) {
        if (c.startOn)
            dlg_->CmTX();
        // 0 seconds to the next entry keeps the transmitter on after the identification; 10 lets
        // it go off.
        dlg_->st.secondsToNext = c.secondsToNext;
        recorder_->clearEvents();
        dlg_->OnCommand(ID_TEST_SENDCWID);
        // The test send takes the same path as the hourly one: the CWID bytes first, then the call
        // sign in Morse.
        EXPECT_EQ(textCodes(), (std::vector<int>{kA, kB})) << c.name;
        // One rise keys the transmitter: at transmitter-on, or again after the
        // Morse part when the transmitter stays on.
        EXPECT_EQ(rtsRises().size(), std::size_t(kCallSignElements + 1)) << c.name;
        EXPECT_EQ(dlg_->st.transmitOn.load(), c.endsOn ? 1 : 0) << c.name;
        EXPECT_EQ(recorder_->rts(), c.endsOn) << c.name;
        // After either case the flags are back at their idle values, whatever state the
        // transmitter is left in.
        EXPECT_EQ(dlg_->st.localLock.load(), 0) << c.name;
        EXPECT_EQ(dlg_->st.notSending.load(), 1) << c.name;
        EXPECT_EQ(dlg_->st.sendNow.load(), 1) << c.name;
    }
}

TEST_F(Identification, SendRyryryIdlesAroundTheFileAndEndsUnkeyedWithTheSchedulerDisabled)
{
    writeFile("data/RYRYRYRY.txt", "RYRY");
    dlg_->OnCommand(ID_MODE_ITA2);
    // The scheduler is enabled first so the test can show the RYRY send disabling it in the line
    // logged right after.
    dlg_->CmEnable();
    recorder_->clearEvents();
    const Nanos start = clock_->monotonicNs();
    dlg_->OnCommand(ID_TEST_SENDRYRYRY);

    const auto log = logFrom("CmRYRYRYRY : Sending <RYRYRYRY.txt> file.");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[1], "CmDisable : Scheduler DISABLED");
    EXPECT_EQ(dlg_->st.scheduleEnable.load(), 0);
    // The file's RYRY arrives as R, Y, R, Y codes; textCodes removes the LTRS idle filler around
    // it.
    EXPECT_EQ(textCodes(), (std::vector<int>{kR, kY, kR, kY}));
    const auto events = recorder_->events();
    Nanos firstByte = -1, rtsDown = -1;
    for (const auto& e : events) {
        if (e.kind == SerialEventKind::Byte && firstByte < 0)
            firstByte = e.atNs;
        if (e.kind == SerialEventKind::Rts && e.value == 0)
            rtsDown = e.atNs;
    }
    EXPECT_GE(firstByte - start, Nanos(2e9));  // the quiet lead-in (2 to 3 ticks)
    EXPECT_GE(rtsDown - lastByteLeft(), Nanos(2e9));  // the quiet tail
    // LTRS for 3 seconds before the text (about 18 at 45 baud) and for 2 to 3
    // after it (its idle starts between two ticks).
    int ltrsBefore = 0, ltrsAfter = 0;
    bool textSeen = false;
    // RYRY holds no LTRS, so every LTRS before the first other byte counts as lead-in and every
    // one after it counts as tail.
    for (auto b : recorder_->bytes()) {
        if (b != codecs::LTRS)
            textSeen = true;
        else
            ++(textSeen ? ltrsAfter : ltrsBefore);
    }
    EXPECT_NEAR(ltrsBefore, 18, 1);
    EXPECT_GE(ltrsAfter, 11);
    EXPECT_LE(ltrsAfter, 19);
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
    EXPECT_EQ(dlg_->st.localLock.load(), 0);
    EXPECT_EQ(dlg_->st.notSending.load(), 1);
}

TEST_F(Identification, SendSelectedFileWithTheSchedulerOffSendsTheCurrentEntryNowAndKeepsIt)
{
    writeFile("data/b.txt", "BA");
    const std::vector<std::string> queue = {"07/15/2026 14:00:00 a.txt", "07/15/2026 15:00:00 b.txt"};
    dlg_->m_queueList.assign(queue);
    // The current line is b.txt at index 1, not the head, so the send must take the selected line.
    dlg_->m_queueList.setCurrent(1);
    dlg_->OnCommand(ID_MANAGEQUEUE_SENDNEXTFILE);

    const std::vector<std::string> expected = {
        "OnManagequeueSendnextfile: Starting TX and Sending \"b.txt",
        "CmDisable : Scheduler DISABLED",
        "CmTX : Transmitter ON",
        "TXFile : Sending file <b.txt>.",
        "CmRX : Transmitter OFF",
    };
    EXPECT_EQ(logFrom(expected[0]), expected);
    EXPECT_EQ(textCodes(), (std::vector<int>{kB, kA}));
    // With the scheduler off, the entry is sent without being moved or removed from the queue.
    EXPECT_EQ(dlg_->m_queueList.lines(), queue);
    EXPECT_FALSE(recorder_->rts());
    EXPECT_EQ(dlg_->st.localLock.load(), 0);
}

TEST_F(Identification, SendSelectedFileWithTheSchedulerOnQueuesACopyAtTheHeadForTheNextTick)
{
    writeFile("data/b.txt", "BA");
    dlg_->st.checkNoTimer = 0;
    const std::vector<std::string> queue = {"07/15/2026 14:00:00 a.txt", "07/15/2026 15:00:00 b.txt"};
    dlg_->m_queueList.assign(queue);
    dlg_->m_queueList.setCurrent(1);
    dlg_->CmEnable();
    // The command clears CANCEL from the flow status field.
    dlg_->view.fields.set(ids::IDC_FLOW_STATUS, "CANCEL");
    dlg_->OnCommand(ID_MANAGEQUEUE_SENDNEXTFILE);

    // The selected line is copied to the head and also stays in its place; the next tick takes the
    // head copy, and once the send completes the queue is back to its two original lines.
    EXPECT_EQ(dlg_->m_queueList.lines(), (std::vector<std::string>{queue[1], queue[0], queue[1]}));
    EXPECT_EQ(dlg_->st.sendNow.load(), 1);
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_FLOW_STATUS), "");
    EXPECT_EQ(logFrom("OnManagequeueSendnextfile: Moving \"b.txt"),
              (std::vector<std::string>{"OnManagequeueSendnextfile: Moving \"b.txt",
                                        "OnManagequeueSendnextfile: Manual Enabling of next in queue."}));
    ASSERT_TRUE(runUntil([&] { return logged("Completed sending <b.txt>."); }));
    EXPECT_EQ(dlg_->m_queueList.lines(), queue);
    EXPECT_EQ(textCodes(), (std::vector<int>{kB, kA}));
}

TEST_F(Identification, SendSelectedFileWithoutACompleteCurrentLineSaysSo)
{
    // An empty queue and a line holding only a date and a name both count as having no complete
    // current line.
    for (const auto& queue : {std::vector<std::string>{}, std::vector<std::string>{"07/15/2026 b.txt"}}) {
        dlg_->m_queueList.assign(queue);
        dlg_->OnCommand(ID_MANAGEQUEUE_SENDNEXTFILE);
        EXPECT_EQ(logTexts().back(), "OnManagequeueSendnextfile: No file selected, please select a file");
        EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
    }
}

TEST_F(Identification, ManualAndTestSendsAreRefusedWhileASendIsUnderWayOrInCw)
{
    writeFile("data/a.txt", "AB");
    dlg_->st.checkNoTimer = 0;
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 a.txt", "07/15/2026 14:00:00 b.txt"});
    dlg_->CmEnable();
    // Two seconds after the first tick took a.txt: inside its lead-in.
    constexpr unsigned kProbeTimer = 91;
    bool probed = false;
    // The probe runs as a timer callback inside the pump, so the commands are issued while the
    // station's own send is under way; it stops its timer first so that it fires once.
    pump_->startTimer(kProbeTimer, 3 * platform::kNanosPerSecond, [&](unsigned) {
        pump_->stopTimer(kProbeTimer);
        ASSERT_EQ(dlg_->st.localLock.load(), 1);
        auto expected = logTexts();
        for (unsigned id :
             {ID_TEST_SENDCWID, ID_TEST_SENDRYRYRY, ID_TEST_SENDQUICKBROWNFOX, ID_MANAGEQUEUE_SENDNEXTFILE})
            dlg_->OnCommand(id);
        for (const char* line : {"OnTestSendCwId : CW Identification not sent, a send is under way",
                                 "CmRYRYRYRY : <RYRYRYRY.txt> not sent, a send is under way",
                                 "CmQuickBrownFox : <thefox.txt> not sent, a send is under way",
                                 "OnManagequeueSendnextfile : \"b.txt\" not sent, a send is under way"})
            expected.push_back(line);
        EXPECT_EQ(logTexts(), expected);
        // a.txt was taken by the tick, and the refused Send Selected File added no copy.
        EXPECT_EQ(dlg_->m_queueList.size(), 1u);
        dlg_->OnCommand(ID_CONTROL_SENDCWIDNOW);
        // Send CWID Now answers with a single message box, not a log line.
        EXPECT_EQ(asker_.asked, std::vector<std::string>{"Cannot Do it: Works only when sending data to a TU"});
        probed = true;
    });
    // probed confirms that the timer fired before the a.txt send completed.
    ASSERT_TRUE(runUntil([&] { return logged("Completed sending <a.txt>."); }));
    EXPECT_TRUE(probed);
    EXPECT_EQ(textCodes(), (std::vector<int>{kA, kB}));

    // In CW the test texts are refused, and so is Send Selected File while the
    // scheduler is disabled.
    dlg_->CmDisable();
    dlg_->OnCommand(ID_MODE_CW);
    auto expected = logTexts();
    // With the scheduler disabled and CW chosen, each of the three commands logs a refusal naming
    // CW, and the transmitter stays off.
    for (unsigned id : {ID_TEST_SENDRYRYRY, ID_TEST_SENDQUICKBROWNFOX, ID_MANAGEQUEUE_SENDNEXTFILE})
        dlg_->OnCommand(id);
    for (const char* line : {"CmRYRYRYRY : <RYRYRYRY.txt> not sent, test texts are not sent in CW",
                             "CmQuickBrownFox : <thefox.txt> not sent, test texts are not sent in CW",
                             "OnManagequeueSendnextfile : \"b.txt\" not sent, test texts are not sent in CW"})
        expected.push_back(line);
    EXPECT_EQ(logTexts(), expected);
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
}

TEST_F(Identification, TheBreakKeysTheTransmitterUntilChosenAgainAndRefusesSendsMeanwhile)
{
    constexpr unsigned kReleaseTimer = 90;
    bool checkedInside = false;
    const Nanos start = clock_->monotonicNs();
    // The break command does not return until it is released, so this timer makes the checks and
    // the release from inside that wait, 5 seconds in.
    pump_->startTimer(kReleaseTimer, 5 * platform::kNanosPerSecond, [&](unsigned) {
        pump_->stopTimer(kReleaseTimer);
        EXPECT_TRUE(recorder_->breakOn());
        EXPECT_TRUE(recorder_->rts());
        EXPECT_TRUE(dlg_->view.menu.checked(ID_TEST_SENDBREAK));
        auto expected = logTexts();
        dlg_->OnCommand(ID_TEST_SENDRYRYRY);
        dlg_->OnCommand(ID_TEST_SENDCWID);
        expected.push_back("CmRYRYRYRY : <RYRYRYRY.txt> not sent, the break signal is held");
        expected.push_back("OnTestSendCwId : CW Identification not sent, the break signal is held");
        EXPECT_EQ(logTexts(), expected);
        dlg_->OnCommand(ID_CONTROL_SENDCWIDNOW);
        EXPECT_EQ(asker_.asked.size(), 1u);
        checkedInside = true;
        // Choosing the command again ends the hold and lets the outer call return.
        dlg_->OnCommand(ID_TEST_SENDBREAK);  // release
    });
    dlg_->OnCommand(ID_TEST_SENDBREAK);  // returns once released
    EXPECT_TRUE(checkedInside);

    std::vector<std::pair<int, double>> breaks;
    // Expects one set and one clear of the break, 5 seconds apart to match the release timer.
    for (const auto& e : recorder_->events())
        if (e.kind == SerialEventKind::Break)
            breaks.push_back({e.value, double(e.atNs - start) / 1e9});
    ASSERT_EQ(breaks.size(), 2u);
    EXPECT_EQ(breaks[0].first, 1);
    EXPECT_EQ(breaks[1].first, 0);
    EXPECT_NEAR(breaks[1].second - breaks[0].second, 5.0, 0.01);
    EXPECT_FALSE(recorder_->rts());
    EXPECT_FALSE(dlg_->view.menu.checked(ID_TEST_SENDBREAK));
    EXPECT_EQ(dlg_->st.sendBreakSignal.load(), 0);
    const auto log = logTexts();
    // The break keys the transmitter once and unkeys it once; the refused sends added no extra on
    // or off.
    EXPECT_EQ(std::count(log.begin(), log.end(), "CmTX : Transmitter ON"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "CmRX : Transmitter OFF"), 1);
}
