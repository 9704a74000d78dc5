// What transmitter-on, a queued file and transmitter-off put on each carrier
// and in the log, in order, per mode; a mode change between two due files
// while the transmitter stays keyed; the station identification, the ADMIN
// session's release and the break.
#include "FakePskEngine.h"

#include "app/StationSessionHost.h"
#include "codecs/BaudotCodeTable.h"
#include "resources/ResourceIds.h"
#include "support/FakeSoundWorker.h"

#include <algorithm>
#include <functional>
#include <sstream>

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::FakePskEngine;

namespace {

// The log of one queued file that went out whole, in every mode.
const std::vector<std::string> kOneFileSent = {"File <a.txt> in TRANSMIT Queue.", "CmTX : Transmitter ON",
                                               "TXFile : Sending file <a.txt>.", "CmRX : Transmitter OFF",
                                               "Completed sending <a.txt>."};

class TransmitterOrder : public quorvel::testing::StationWithFakePsk {
protected:
    void fitCarriers() override
    {
        auto worker = std::make_unique<test::FakeSoundWorker>(clock_.get());
        worker_ = worker.get();
        dlg_->carriers().tone.setWorker(std::move(worker));
    }

    void SetUp() override
    {
        StationWithFakePsk::SetUp();
        writeFile("data/a.txt", "E E");
        writeFile("data/b.txt", "T");
    }

    // Sends the queue entries, all due, and waits until the transmitter is off.
    void sendQueue(const std::vector<std::string>& fields)
    {
        std::vector<std::string> lines;
        for (const auto& field : fields)
            lines.push_back("07/15/2026 12:00:00 " + field);
        dlg_->m_queueList.assign(lines);
        dlg_->CmEnable();
        runSeconds(1.01);
        pump_->waitUntil([&] { return dlg_->st.localLock == 0 && dlg_->m_queueList.size() == 0; });
        dlg_->CmRX();
    }

    // The log lines of the transmitter and the sends, from the log's line `from` on.
    std::vector<std::string> sendLog(std::size_t from = 0)
    {
        const auto log = logTexts();
        std::vector<std::string> out;
        for (std::size_t i = std::min(from, log.size()); i < log.size(); ++i)
            for (const char* prefix : {"CmTX", "CmRX", "TXFile", "Completed", "File <", "SendChar", "Cwid"})
                if (log[i].rfind(prefix, 0) == 0)
                    out.push_back(log[i]);
        return out;
    }

    // Runs of equal items as "item xN".
    static std::string runs(const std::vector<std::string>& items)
    {
        std::ostringstream out;
        for (std::size_t i = 0; i < items.size();) {
            std::size_t j = i;
            while (j < items.size() && items[j] == items[i])
                ++j;
            out << (i ? " " : "") << items[i];
            if (j - i > 1)
                out << "x" << (j - i);
            i = j;
        }
        return out.str();
    }

    // The serial line: keying, break and bytes.
    std::string serialTrace()
    {
        std::vector<std::string> items;
        for (const auto& e : recorder_->events()) {
            using K = platform::SerialEventKind;
            if (e.kind == K::Rts)
                items.push_back("RTS" + std::to_string(e.value));
            else if (e.kind == K::Dtr)
                items.push_back("DTR" + std::to_string(e.value));
            else if (e.kind == K::Break)
                items.push_back("BRK" + std::to_string(e.value));
            else if (e.kind == K::Byte)
                items.push_back(std::to_string(e.value));
        }
        return runs(items);
    }

    std::string pskTrace() { return runs(psk_->names()); }

    std::string soundTrace()
    {
        const auto record = worker_->record();
        std::vector<std::string> codes;
        for (int c : record.codes)
            codes.push_back(std::to_string(c));
        return "starts " + std::to_string(record.starts.size()) + " stops " + std::to_string(record.stops) +
               " finishes " + std::to_string(record.finishes) + " drops " + std::to_string(record.drops) +
               ": " + runs(codes);
    }

    // The tone centre and half shift of every worker started.
    std::string toneSetups()
    {
        std::vector<std::string> setups;
        for (const ToneSetup& setup : worker_->record().starts)
            setups.push_back(std::to_string(setup.toneCenterHz) + "/" + std::to_string(int(setup.halfShiftHz)));
        return runs(setups);
    }

    void clearTraces()
    {
        recorder_->clearEvents();
        psk_->calls.clear();
    }

    test::FakeSoundWorker* worker_ = nullptr;
};

}  // namespace

TEST_F(TransmitterOrder, Ita2OnThePortKeyedOnRts)
{
    dlg_->OnRs232Control(ID_RS232CONTROL_RTS);
    dlg_->OnComPort(1);
    clearTraces();
    sendQueue({"a.txt"});
    EXPECT_EQ(sendLog(), kOneFileSent);
    EXPECT_EQ(serialTrace(), "RTS1 31x43 1 4 1 31x26 RTS0");
    EXPECT_EQ(pskTrace(), "");
    EXPECT_EQ(soundTrace(), "starts 0 stops 0 finishes 0 drops 1: ");
}

TEST_F(TransmitterOrder, AsciiOnThePortKeyedOnDtr)
{
    dlg_->OnRs232Control(ID_RS232CONTROL_DTR);
    dlg_->OnComPort(1);
    dlg_->OnModeAscii();
    clearTraces();
    sendQueue({"a.txt"});
    EXPECT_EQ(sendLog(), kOneFileSent);
    EXPECT_EQ(serialTrace(), "DTR1 69 32 69 DTR0");
    EXPECT_EQ(soundTrace(), "starts 0 stops 0 finishes 0 drops 1: ");
}

TEST_F(TransmitterOrder, CwOnThePortKeyedOnDtr)
{
    dlg_->OnRs232Control(ID_RS232CONTROL_DTR);
    dlg_->OnComPort(1);
    dlg_->OnModeCw();
    clearTraces();
    sendQueue({"a.txt"});
    EXPECT_EQ(sendLog(), kOneFileSent);
    EXPECT_EQ(serialTrace(), "DTR1x2 DTR0 DTR1 DTR0 DTR1 DTR0");
    EXPECT_EQ(soundTrace(), "starts 0 stops 0 finishes 0 drops 0: ");
}

TEST_F(TransmitterOrder, MilitaryOnTheSoundCard)
{
    dlg_->OnSoundCard(ID_SOUNDCARD_AUTO);
    dlg_->OnModeMilitary();
    clearTraces();
    sendQueue({"a.txt"});
    EXPECT_EQ(sendLog(), kOneFileSent);
    EXPECT_EQ(pskTrace(), "");
    EXPECT_EQ(soundTrace(), "starts 1 stops 1 finishes 0 drops 1: 31x9 1 4 1 31x5");
}

TEST_F(TransmitterOrder, Psk31OnTheSoundCard)
{
    dlg_->OnSoundCard(ID_SOUNDCARD_AUTO);
    dlg_->OnModePsk31();
    clearTraces();
    sendQueue({"a.txt"});
    EXPECT_EQ(sendLog(), kOneFileSent);
    EXPECT_EQ(pskTrace(), "SetCentre(2125) TransmitStart SendChar(31,0)x22 SendChar(69,0) SendChar(32,0) "
              "SendChar(69,0) SendChar(31,0)x16 PrepareStop TransmitStop PrepareStop TransmitStop");
    EXPECT_EQ(soundTrace(), "starts 0 stops 0 finishes 0 drops 0: ");
}

TEST_F(TransmitterOrder, Psk31WithoutASoundCardDiddlesUntilTransmitterOff)
{
    dlg_->st.MODE = MODE_PSK31;  // the menu refuses PSK31 without a sound card
    dlg_->st.diddleEnable = 1;
    clearTraces();
    after(2, [&] { dlg_->CmRX(); });
    dlg_->CmTX();
    EXPECT_EQ(sendLog(), (std::vector<std::string>{"CmTX : Transmitter ON", "CmRX : Transmitter OFF"}));
    EXPECT_EQ(pskTrace(), "SendChar(31,0)x7 PrepareStop TransmitStop PrepareStop TransmitStop");
}

// A $PSK31 entry between two due files: the transmitter stays keyed, the
// first file goes out as tones, the second through the engine.
TEST_F(TransmitterOrder, AModeChangeBetweenTwoDueFilesUnderAKeyedTransmitter)
{
    dlg_->OnSoundCard(ID_SOUNDCARD_AUTO);
    dlg_->OnModeMilitary();
    clearTraces();
    sendQueue({"a.txt", "$PSK31", "b.txt", "$MIL", "a.txt"});
    EXPECT_EQ(sendLog(), (std::vector<std::string>{
                             "File <a.txt> in TRANSMIT Queue.", "CmTX : Transmitter ON",
                             "TXFile : Sending file <a.txt>.", "Completed sending <a.txt>.",
                             "File <b.txt> in TRANSMIT Queue.", "TXFile : Sending file <b.txt>.",
                             "Completed sending <b.txt>.", "File <a.txt> in TRANSMIT Queue.",
                             "TXFile : Sending file <a.txt>.", "CmRX : Transmitter OFF",
                             "Completed sending <a.txt>."}));
    EXPECT_EQ(pskTrace(), "ModeChange Start(-1) SetCentre(1500) SendChar(31,0)x22 SendChar(84,0) "
                          "SendChar(31,0)x15 ModeChange");
    EXPECT_EQ(soundTrace(), "starts 2 stops 2 finishes 0 drops 1: 31x9 1 4 1 31x13 1 4 1 31x5");
}

// The identification in CW: cwid.txt and the call sign on the keying line with
// the Morse timer held throughout, then transmitter-off (the next entry waits)
// and the line left down.
TEST_F(TransmitterOrder, CwidInCwOnThePortKeyedOnRts)
{
    writeFile("data/cwid.txt", "E");
    dlg_->SetCallSign("T");
    dlg_->OnRs232Control(ID_RS232CONTROL_RTS);
    dlg_->OnComPort(1);
    dlg_->OnModeCw();
    dlg_->st.secondsToNext = 10;
    clearTraces();
    const std::size_t from = logTexts().size();
    dlg_->OnTestSendCwId();
    EXPECT_EQ(sendLog(from), (std::vector<std::string>{"Cwid : Sending CW Identification.", "CmTX : Transmitter ON",
                                                       "TXFile : Sending file <cwid.txt>.", "CmRX : Transmitter OFF",
                                                       "Completed CWID"}));
    // E, then "de T T ": D (3 elements), E, T, T.
    EXPECT_EQ(serialTrace(), "RTS1x2 RTS0 RTS1 RTS0 RTS1 RTS0 RTS1 RTS0 RTS1 RTS0 RTS1 RTS0 RTS1 RTS0x2");
    EXPECT_FALSE(pump_->timerRunning(TIMER_MORSE));
    EXPECT_EQ(soundTrace(), "starts 0 stops 0 finishes 0 drops 0: ");
    EXPECT_EQ(dlg_->st.sendNow.load(), 1);
}

// Whatever carries the text, or nothing: the identification goes through its
// steps and ends with "Completed CWID".
TEST_F(TransmitterOrder, CwidWithNothingToCarryItCompletesAllTheSame)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<std::string> log;
    };
    const std::string nothing = "CmTX : Nothing carries the text: ";
    const std::vector<Case> cases = {
        {"no port and no sound card", [] {},
         {"Cwid : Sending CW Identification.", nothing + "no port and no sound card", "CmTX : Transmitter ON",
          "TXFile : Sending file <cwid.txt>.", "CmRX : Transmitter OFF", "Completed CWID"}},
        {"a configured port that is missing",
         [&] {
             recorder_->setPortAvailable(3, false);
             dlg_->m_CommPort.set("COM3");
         },
         {"Cwid : Sending CW Identification.", nothing + "port \"COM3\" is missing", "CmTX : Transmitter ON",
          "TXFile : Sending file <cwid.txt>.",
          "TXFile : Nothing carried the text (port \"COM3\" is missing); 0 of 1 characters sent",
          "CmRX : Transmitter OFF", "Completed CWID"}},
        {"CW without a keying line",
         [&] {
             dlg_->OnComPort(1);
             dlg_->OnModeCw();
         },
         {"Cwid : Sending CW Identification.", nothing + "CW without a keying line", "CmTX : Transmitter ON",
          "TXFile : Sending file <cwid.txt>.",
          "TXFile : Nothing carried the text (CW without a keying line); 0 of 1 characters sent",
          "CmRX : Transmitter OFF", "Completed CWID"}},
    };
    writeFile("data/cwid.txt", "E");
    dlg_->SetCallSign("T");
    for (const Case& c : cases) {
        c.setUp();
        dlg_->st.secondsToNext = 10;
        const std::size_t from = logTexts().size();
        dlg_->OnTestSendCwId();
        EXPECT_EQ(sendLog(from), c.log) << c.name;
        EXPECT_EQ(dlg_->st.transmitOn.load(), 0) << c.name;
        EXPECT_EQ(dlg_->st.localLock.load(), 0) << c.name;
        EXPECT_FALSE(pump_->timerRunning(TIMER_MORSE)) << c.name;
    }
}

// The ADMIN session's release after 30 seconds without input: under autostart
// with the scheduler off and the queue empty, a keyed transmitter idles and
// goes off; the release looks again after its idle, so an entry queued
// meanwhile keeps the transmitter keyed.
TEST_F(TransmitterOrder, TheAdminReleaseLooksAgainAfterItsIdle)
{
    dlg_->OnRs232Control(ID_RS232CONTROL_RTS);
    dlg_->OnComPort(1);
    dlg_->st.QELTAutoStart = 1;
    dlg_->st.checkNoTimer = 0;
    StationSessionHost host(*dlg_);

    dlg_->CmTX();
    clearTraces();
    std::size_t from = logTexts().size();
    host.releaseIdleTransmitter();
    EXPECT_EQ(sendLog(from), std::vector<std::string>{"CmRX : Transmitter OFF"});
    EXPECT_EQ(serialTrace(), "31x18 RTS0");
    EXPECT_EQ(soundTrace(), "starts 0 stops 0 finishes 0 drops 1: ");

    dlg_->CmTX();
    clearTraces();
    from = logTexts().size();
    after(1.5, [&] { dlg_->m_queueList.assign({"07/15/2026 14:00:00 b.txt"}); });
    host.releaseIdleTransmitter();
    EXPECT_EQ(sendLog(from), std::vector<std::string>{});
    EXPECT_EQ(serialTrace(), "31x18");
    EXPECT_EQ(dlg_->st.transmitOn.load(), 1);

    // Nothing to release while the queue holds an entry.
    clearTraces();
    host.releaseIdleTransmitter();
    EXPECT_EQ(serialTrace(), "");
    EXPECT_EQ(dlg_->st.transmitOn.load(), 1);
}

// The break: keyed, the line in break until the second choice; on the sound
// card the tones are raised by the whole shift while it is set, and the next
// transmitter-on keys them where they belong.
TEST_F(TransmitterOrder, TheBreakOnThePortAndOnTheSoundCard)
{
    dlg_->OnRs232Control(ID_RS232CONTROL_RTS);
    dlg_->OnComPort(1);
    dlg_->OnSoundCard(ID_SOUNDCARD_AUTO);
    clearTraces();
    std::size_t from = logTexts().size();
    after(2, [&] { dlg_->OnSendBreakSignal(); });
    dlg_->OnSendBreakSignal();
    EXPECT_EQ(sendLog(from), (std::vector<std::string>{"CmTX : Transmitter ON", "CmRX : Transmitter OFF"}));
    EXPECT_EQ(serialTrace(), "RTS1 BRK1 BRK0 RTS0");
    EXPECT_EQ(toneSetups(), "2380/85");
    EXPECT_EQ(soundTrace(), "starts 1 stops 1 finishes 0 drops 1: ");

    clearTraces();
    dlg_->CmTX();
    dlg_->CmRX();
    EXPECT_EQ(toneSetups(), "2380/85 2210/85");
}

// A mode restored from the configuration dump while the transmitter is keyed:
// the carriers follow it as they follow the Mode menu, so that the
// transmitter-off of the new mode leaves nothing keying. Before, the tone
// worker of a five-bit mode kept sounding its mark after a transmitter-off in
// CW or PSK31, and the PSK31 engine kept its carrier after one in a five-bit
// mode.
TEST_F(TransmitterOrder, AModeRestoredUnderAKeyedTransmitterLeavesNothingKeyingAfterTransmitterOff)
{
    dlg_->OnSoundCard(ID_SOUNDCARD_AUTO);
    for (auto mode : {&CQuorvelDlg::OnModeCw, &CQuorvelDlg::OnModePsk31}) {
        (dlg_.get()->*mode)();
        dlg_->SaveConfig();
        dlg_->OnModeMilitary();
        dlg_->CmTX();
        dlg_->SendChar(codecs::LTRS);
        ASSERT_TRUE(worker_->running());
        dlg_->OnRestoreConfig();
        dlg_->CmRX();
        EXPECT_FALSE(worker_->running()) << dlg_->st.MODE.load();
    }

    dlg_->OnModePsk31();
    dlg_->OnModeMilitary();
    dlg_->SaveConfig();
    dlg_->OnModePsk31();
    dlg_->CmTX();
    clearTraces();
    dlg_->OnRestoreConfig();
    dlg_->CmRX();
    EXPECT_EQ(pskTrace(), "ModeChange");
}
