// The sound worker on the air: queued files, keystrokes and mode changes go out
// as tones into WAV files (one per worker, on the virtual clock), and Debian's
// minimodem reads the text back.
#include "StationFixture.h"

#include "platform/audio/WavFileSink.h"
#include "resources/ResourceIds.h"
#include "modems/afsk/ProcThread.h"
#include "support/FakeSoundWorker.h"
#include "support/Minimodem.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

using namespace quorvel;
using quorvel::testing::StationTest;

namespace {

const std::string kMilitary = "-M 2125 -S 2295 --stopbits 1.0";

// A station with a sound card chosen and the given sound worker.
class SoundStation : public StationTest {
protected:
    void start(std::unique_ptr<SoundWorker> worker)
    {
        dlg_->carriers().tone.setWorker(std::move(worker));
        dlg_->OnInitDialog();
        dlg_->OnSoundCard(ids::ID_SOUNDCARD_AUTO);
    }

    // Queues the entries (under No Timer, all due) and runs until the queue
    // is empty, the transmitter off and the worker ended.
    void sendQueue(const std::vector<std::string>& fileFields)
    {
        std::vector<std::string> lines;
        for (const auto& field : fileFields)
            lines.push_back("07/15/2026 12:00:00 " + field);
        dlg_->m_queueList.assign(lines);
        dlg_->CmEnable();
        pump_->waitUntil([&] { return dlg_->m_queueList.size() == 0 && dlg_->st.transmitOn == 0 &&
                                      dlg_->carriers().tone.worker().ended(); },
                         clock_->monotonicNs() + 600 * platform::kNanosPerSecond);
    }
};

// The real worker; each worker it starts writes a WAV file of its own.
class SoundAir : public SoundStation {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        auto opener = [this](int, std::string* error, platform::AudioOpenFailure* failure)
            -> std::unique_ptr<platform::AudioSink> {
            auto sink = platform::WavFileSink::open(airFile(opens_++), *clock_, error);
            if (!sink && failure)
                *failure = platform::AudioOpenFailure::FileFailed;
            return sink;
        };
        start(std::make_unique<afsk::CProcThread>(*clock_, dlg_->tonePhases, opener));
    }

    // The WAV file of the n-th worker (from 0).
    std::filesystem::path airFile(int n) const
    {
        return std::filesystem::current_path() / ("air-" + std::to_string(n) + ".wav");
    }

    std::atomic<int> opens_{0};
};

struct AirCase {
    const char* name;
    unsigned modeMenu;
    unsigned baudMenu;
    const char* text;      // the file
    const char* expected;  // what minimodem reads
    const char* decoder;   // minimodem's options after the tones
};

class SoundAirTable : public SoundAir, public ::testing::WithParamInterface<AirCase> {};

TEST_P(SoundAirTable, AQueuedFileIsReadBackByMinimodem)
{
    const AirCase& c = GetParam();
    dlg_->OnCommand(c.modeMenu);
    dlg_->OnCommand(c.baudMenu);
    writeFile("data/cq.txt", c.text);
    sendQueue({"cq.txt"});
    ASSERT_EQ(opens_.load(), 1);
    const std::string text = quorvel::testing::minimodemDecode(airFile(0), "-M 2125 -S 2295 " + std::string(c.decoder));
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndSpeeds, SoundAirTable,
    ::testing::Values(
        AirCase{"Military45", ids::ID_MODE_MILITARY, ids::ID_BAUD_45, "CQ CQ DE N0CALL 73\r\n",
                "CQ CQ DE N0CALL 73", "--stopbits 1.0 rtty"},
        AirCase{"Ita2At50", ids::ID_MODE_ITA2, baudMenuId(BaudChoice::B50), "RYRY THE QUICK BROWN FOX 123\r\n",
                "RYRY THE QUICK BROWN FOX 123", "--baudot --stopbits 1.0 50"},
        AirCase{"MilitaryAt100", ids::ID_MODE_MILITARY, baudMenuId(BaudChoice::B100), "SPEED 100 BAUD\r\n",
                "SPEED 100 BAUD", "--baudot --stopbits 1.0 100"},
        AirCase{"AsciiAt110", ids::ID_MODE_ASCII, baudMenuId(BaudChoice::B110), "ascii at 110, Mixed Case!\r\n",
                "ascii at 110, Mixed Case!", "-8 110"}),
    [](const ::testing::TestParamInfo<AirCase>& info) { return std::string(info.param.name); });

TEST_F(SoundAir, KeystrokesWithPausesBetweenThemAreEachKeyedWhole)
{
    // As an ADMIN user types: one letter, then seconds of steady mark.
    dlg_->CmTX();
    for (char c : std::string("HELLO WORLD")) {
        dlg_->SendBaudotChar(c, dlg_->st.MODE);
        runSeconds(1.3);
    }
    dlg_->CmRX();
    pump_->waitUntil([&] { return dlg_->carriers().tone.worker().ended(); });
    const std::string text = quorvel::testing::minimodemDecode(airFile(0), kMilitary + " rtty");
    EXPECT_NE(text.find("HELLO WORLD"), std::string::npos) << text;
}

TEST_F(SoundAir, AFileAfterAnAsciiLineIsKeyedInAsciiByANewWorker)
{
    writeFile("data/one.txt", "FIRST IN MILITARY\r\n");
    writeFile("data/two.txt", "then in ascii\r\n");
    sendQueue({"one.txt", "$ASCII", "two.txt"});
    ASSERT_EQ(opens_.load(), 2) << "one worker for each character shape";
    const std::string first = quorvel::testing::minimodemDecode(airFile(0), kMilitary + " rtty");
    EXPECT_NE(first.find("FIRST IN MILITARY"), std::string::npos) << first;
    const std::string second = quorvel::testing::minimodemDecode(airFile(1), "-M 2125 -S 2295 -8 45.45");
    EXPECT_NE(second.find("then in ascii"), std::string::npos) << second;
}

TEST_F(SoundAir, SwappedTonesDoNotDecode)
{
    // The decoder is a real oracle: the same air with mark and space taken the
    // wrong way round reads as something else.
    writeFile("data/cq.txt", "CQ CQ DE N0CALL 73\r\n");
    sendQueue({"cq.txt"});
    const std::string right = quorvel::testing::minimodemDecode(airFile(0), kMilitary + " rtty");
    ASSERT_NE(right.find("CQ CQ DE N0CALL"), std::string::npos) << right;
    const std::string text = quorvel::testing::minimodemDecode(airFile(0), "-M 2295 -S 2125 --stopbits 1.0 rtty");
    EXPECT_EQ(text.find("CQ CQ DE N0CALL"), std::string::npos) << text;
}

TEST_F(SoundAir, AWorkerThatCannotOpenItsOutputTurnsTheTransmitterOff)
{
    std::filesystem::create_directory("air-0.wav");  // the WAV file cannot be made
    dlg_->CmTX();
    pump_->waitUntil([&] { return dlg_->st.transmitOn == 0; },
                     clock_->monotonicNs() + 10 * platform::kNanosPerSecond);
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
    ASSERT_EQ(asker_.asked.size(), 1u);
    EXPECT_EQ(asker_.asked[0], "Quorvel: Device handle is invalid");
    const auto log = logTexts();
    const auto failure = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("CProcThread : Device handle is invalid (cannot create WAV file", 0) == 0;
    });
    EXPECT_NE(failure, log.end());
    // A character now finds no worker and does not start one.
    dlg_->SendChar(31);
    EXPECT_TRUE(dlg_->carriers().tone.worker().ended());
}

TEST_F(SoundAir, ASendThatNoSoundOutputCarriesSaysSoAndIsNotCompleted)
{
    // A sound card that cannot be opened: the transmitter-on says that nothing
    // carries the text and why, and the send says how far it got instead of
    // "Completed sending".
    std::filesystem::create_directory("air-0.wav");
    writeFile("data/cq.txt", "CQ CQ DE N0CALL 73\r\n");
    sendQueue({"cq.txt"});
    const auto log = logTexts();
    auto at = [&](const std::string& text) { return std::find(log.begin(), log.end(), text); };
    const std::string why = "Device handle is invalid (cannot create WAV file \"" + airFile(0).string() +
                            "\": Is a directory)";
    const auto nothing = at("CmTX : Nothing carries the text: sound output " + why);
    const auto failed = at("TXFile : Sound output failed after 0 of 20 characters; the rest was not sent");
    ASSERT_NE(nothing, log.end());
    ASSERT_NE(failed, log.end());
    EXPECT_LT(at("CmTX : Transmitter ON"), nothing);
    EXPECT_LT(nothing, at("CProcThread : " + why)) << "the transmitter-on's line comes first";
    EXPECT_LT(nothing, at("TXFile : Sending file <cq.txt>."));
    EXPECT_EQ(at("Completed sending <cq.txt>."), log.end());
    EXPECT_EQ(asker_.asked, std::vector<std::string>{"Quorvel: Device handle is invalid"});

    // The next send tries the sound output again; now it opens.
    std::filesystem::remove("air-0.wav");
    sendQueue({"cq.txt"});
    const auto after = logTexts();
    EXPECT_NE(std::find(after.begin(), after.end(), "Completed sending <cq.txt>."), after.end());
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const std::string& line) { return line.rfind("CmTX : Nothing", 0) == 0; }),
              1);
}

TEST_F(SoundAir, TheCloseRequestEndsTheWorkerAtOnce)
{
    writeFile("data/long.txt", std::string(2000, 'R') + "\r\n");
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 long.txt"});
    dlg_->CmEnable();
    std::optional<bool> runningBefore, endedAfter;
    after(20.0, [&] {
        runningBefore = dlg_->carriers().tone.worker().running();
        dlg_->requestClose();
    });
    after(21.0, [&] { endedAfter = dlg_->carriers().tone.worker().ended(); });
    pump_->waitUntil([&] { return endedAfter.has_value(); });
    EXPECT_EQ(runningBefore, true);
    EXPECT_EQ(endedAfter, true) << "the worker must end within a second of the close request";
    EXPECT_EQ(opens_.load(), 1) << "and no new worker starts for the rest of the send";
}

// The link to the worker, with a fake that records what it is asked.
class SoundLink : public SoundStation {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        auto worker = std::make_unique<test::FakeSoundWorker>(clock_.get());
        fake_ = worker.get();
        start(std::move(worker));
        writeFile("data/one.txt", "ONE\r\n");
        writeFile("data/two.txt", "TWO\r\n");
    }
    test::FakeSoundWorker* fake_ = nullptr;
};

TEST_F(SoundLink, AChangeOfShapeBetweenSendsWhileKeyedRestartsTheWorkerAfterItPlaysOut)
{
    sendQueue({"one.txt", "$ASCII", "two.txt", "$B50", "one.txt", "$MIL", "two.txt", "$TEL", "one.txt"});
    const auto record = fake_->record();
    ASSERT_EQ(record.starts.size(), 4u) << "TELEX after Military keeps the worker";
    const std::vector<std::pair<int, float>> shapes = {{5, 45.45f}, {8, 45.45f}, {8, 50.0f}, {5, 50.0f}};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(record.starts[i].dataBits, shapes[i].first) << i;
        EXPECT_FLOAT_EQ(record.starts[i].baud, shapes[i].second) << i;
    }
    EXPECT_EQ(record.finishes, 3) << "the old worker plays out what it holds";
    EXPECT_EQ(record.stops, 1) << "only the last transmitter-off stops a worker";
}

TEST_F(SoundLink, MorseStopsTheWorkerAndTheNextToneSendStartsOne)
{
    sendQueue({"one.txt", "$CW", "two.txt", "$MIL", "one.txt"});
    const auto record = fake_->record();
    ASSERT_EQ(record.starts.size(), 2u);
    EXPECT_EQ(record.stops, 2) << "at the change to Morse and at the end";
    constexpr int kN = 12, kW = 19;  // of ONE and TWO
    EXPECT_EQ(std::count(record.codes.begin(), record.codes.end(), kN), 2);
    EXPECT_EQ(std::count(record.codes.begin(), record.codes.end(), kW), 0) << "TWO went out in Morse";
}

TEST_F(SoundLink, ASendWhoseSoundOutputFailsEndsThereAndTheNextSendGoesOut)
{
    // The output fails as the Z goes in: five characters went out, the rest of
    // that send (its text and its footer) is left out, and the next entry is
    // sent whole by a new worker.
    constexpr int kZ = 17, kQ = 23;
    fake_->failWhenQueued(kZ, {"Timed out waiting for output buffers", "the card stalled"});
    dlg_->st.headerEnable = 1;
    writeFile("data/header.txt", "HDR ");
    writeFile("data/footer.txt", "QQQ");
    writeFile("data/broken.txt", "AAAAAZAAAA");
    sendQueue({"broken.txt", "two.txt"});
    const auto log = logTexts();
    auto at = [&](const std::string& text) { return std::find(log.begin(), log.end(), text); };
    const auto failed = at("TXFile : Sound output failed after 5 of 10 characters; the rest was not sent");
    ASSERT_NE(failed, log.end());
    EXPECT_EQ(at("Completed sending <broken.txt>."), log.end());
    EXPECT_LT(failed, at("File <two.txt> in TRANSMIT Queue."));
    EXPECT_NE(at("Completed sending <two.txt>."), log.end());
    const auto record = fake_->record();
    EXPECT_EQ(record.starts.size(), 2u);
    EXPECT_EQ(std::count(record.codes.begin(), record.codes.end(), kQ), 3) << "one footer, the second send's";
}

TEST_F(SoundLink, AFailureIsLoggedTurnsTheTransmitterOffAndShowsItsBox)
{
    dlg_->CmTX();
    ASSERT_TRUE(fake_->running());
    std::thread worker([&] { fake_->fail({"Timed out waiting for output buffers", "the card stalled"}); });
    worker.join();
    pump_->waitUntil([&] { return dlg_->st.transmitOn == 0; },
                     clock_->monotonicNs() + 10 * platform::kNanosPerSecond);
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
    const auto log = logTexts();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "CProcThread : Timed out waiting for output buffers (the card stalled)"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "CmRX : Transmitter OFF"), log.end());
    ASSERT_EQ(asker_.asked.size(), 1u);
    EXPECT_EQ(asker_.asked[0], "Quorvel: Timed out waiting for output buffers");
}

}  // namespace
