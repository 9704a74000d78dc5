// The settings file "Quorvel.ini" as start-up applies it to the station.
#include "StationFixture.h"

#include "platform/serial/SerialRecorder.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <filesystem>

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;

namespace {

// A PSK31 engine that starts with a chosen result and remembers what it was told.
class RecordingPsk final : public psk31::PskOps {
public:
    // The value handed in here is returned by every PskStart. The cases below pass 0 where the
    // engine starts and PSK31 stays the mode, and 21 where start-up falls back to Military and
    // shows a box carrying "( 21)".
    explicit RecordingPsk(int startResult) : startResult_(startResult) {}
    // Each call appends the card ID it was given, so a test sees both how many starts happened and
    // with which card.
    int PskStart(int soundCardID) override
    {
        starts.push_back(soundCardID);
        return startResult_;
    }
    void PskModeChange() override {}
    void PskTransmitStart() override {}
    void PskTransmitStop() override {}
    void PskCancel() override {}
    bool PskSetCentre(int hz) override
    {
        centres.push_back(hz);
        return true;
    }
    void PskSetCwIdText(const std::string&) override {}
    void PskSendChar(int, int) override {}
    int PskPendingCount() const override { return 0; }
    void PskPrepareStop() override {}
    // Reports 1500 until a centre has been set, then the last centre the station asked for.
    int centreHz() const override { return centres.empty() ? 1500 : centres.back(); }

    // These lists are public so the test can read them through a reference after the station has
    // taken ownership of the engine.
    std::vector<int> starts;
    std::vector<int> centres;

private:
    int startResult_;
};

class SettingsGlue : public StationTest {
protected:
    // Matches a whole log text exactly. loggedContaining below accepts any line that contains the
    // text.
    bool logged(const std::string& text)
    {
        const auto log = logTexts();
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    bool loggedContaining(const std::string& text)
    {
        for (const auto& line : logTexts())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Keeps only the recorder's events of one kind, in the order they were recorded.
    std::vector<platform::SerialEvent> eventsOf(platform::SerialEventKind kind)
    {
        std::vector<platform::SerialEvent> out;
        for (const auto& e : recorder_->events())
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
};

}  // namespace

TEST_F(SettingsGlue, TheSettingsFileWrittenOnWindowsIsAppliedAtStartUp)
{
    // The file has CRLF line ends, a comment line, a trailing comment, a backslash data path and a
    // lower-case, spaced key ("qelt header"). The checks below show that start-up reads each of
    // these.
    writeFile("Quorvel.ini",
              "// Station settings\r\n"
              "QELTCALLSIGN=\"n0call\"\r\n"
              "QELTCOMMPORT=\"COM1\"\r\n"
              "MODE=\"ASCII\"\r\n"
              "BAUD=\"B110\"       // the line speed\r\n"
              "QELTDATAPATH=\"msgs\\\"\r\n"
              "  qelt header = 1\r\n"
              "QELTNOTIMER=0\r\n"
              "QELTRS232CONTROL=\"DTR\"\r\n"
              "QELTSCHEDULERENABLE=1\r\n"
              "QELTSCHEDULERSTARTENABLED=1\r\n"
              "QELTBADWORD=\"spam\"\r\n"
              "QELTEMAILSMTPPORTS=2525,0\r\n"
              "QELTFREQUENCIES=1275,1445\r\n");
    // The schedule sits under the folder that the settings file names, so the queue fills only if
    // start-up reloads after reading QELTDATAPATH.
    writeFile("msgs/schedule.lst", "news.txt\r\n");
    dlg_->OnInitDialog();

    const StationState& s = dlg_->st;
    // ASCII mode brings 8 data bits and a stop-bits value of 0 with it. BAUD="B110" becomes 110.0.
    EXPECT_EQ(s.MODE.load(), MODE_ASCII);
    EXPECT_EQ(s.DATABITS.load(), 8);
    EXPECT_EQ(s.stopBits.load(), 0);
    EXPECT_EQ(s.BAUD.load(), 110.0f);
    // The callsign and the bad word are both stored in upper case: "n0call" becomes "N0CALL" and
    // "spam" becomes "SPAM".
    EXPECT_EQ(s.QELTCallsign.get(), "N0CALL");
    EXPECT_EQ(s.headerEnable.load(), 1);
    EXPECT_EQ(s.checkNoTimer.load(), 0);
    EXPECT_EQ(s.TxLine.load(), int(ID_RS232CONTROL_RTS));  // "DTR" keys the RTS line
    EXPECT_EQ(s.SMTP_Port_Number1.load(), 2525);
    EXPECT_EQ(s.SMTP_Port_Number2.load(), 0);
    EXPECT_EQ(s.markTone.load(), 1275.0);
    EXPECT_EQ(s.spaceTone.load(), 1445.0);
    {
        std::lock_guard lock(s.badWordMutex);
        EXPECT_EQ(s.badWordList, (std::vector<std::string>{"SPAM"}));
    }
    EXPECT_EQ(s.badWordCount.load(), 1);
    for (unsigned id : {ID_MODE_ASCII, ID_BAUD_45 + 5, ID_CONTROL_HEADER, ID_RS232CONTROL_RTS, ID_COMPORT_COM1})
        EXPECT_TRUE(dlg_->view.menu.checked(id)) << id;
    for (unsigned id : {ID_MODE_MILITARY, ID_BAUD_45, ID_CONTROL_NOTIMER})
        EXPECT_FALSE(dlg_->view.menu.checked(id)) << id;
    EXPECT_TRUE(logged("Mode set to ASCII"));

    // The data folder, normalised, names the scripts that start-up reloads.
    EXPECT_EQ(dlg_->QELTDataPath.get(), "msgs/");
    // The schedule path is built from the normalised data folder, "msgs/" plus "schedule.lst".
    EXPECT_EQ(dlg_->m_schedulePath.get(), "msgs/schedule.lst");
    EXPECT_TRUE(std::filesystem::is_directory("msgs/badwords"));
    EXPECT_EQ(dlg_->m_queueList.lines(), (std::vector<std::string>{"07/15/2026 12:00:10 news.txt"}));

    // The port opened once, at its own step, in the format MODE= and BAUD= chose.
    EXPECT_EQ(dlg_->m_CommPort.get(), "COM1");
    EXPECT_EQ(recorder_->openPort(), 1);
    ASSERT_EQ(eventsOf(platform::SerialEventKind::Open).size(), 1u);
    const auto configured = eventsOf(platform::SerialEventKind::Configure);
    ASSERT_FALSE(configured.empty());
    // The last configuration decides the line format: 110 baud and 8 data bits, as MODE= and BAUD=
    // chose.
    EXPECT_EQ(configured.back().format.baud, 110);
    EXPECT_EQ(configured.back().format.dataBits, 8);

    // Enabled at start-up, as the file asks.
    EXPECT_EQ(s.scheduleEnable.load(), 1);
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_SCHEDULE_STATUS), "ENABLE");
}

TEST_F(SettingsGlue, AMissingFileIsLoggedAndTheDefaultsStand)
{
    dlg_->OnInitDialog();
    // With no settings file, its failure is the first thing logged, ahead of anything start-up
    // logs later.
    EXPECT_EQ(logTexts().front(), "Unable to open Input file Quorvel.ini");
    EXPECT_EQ(dlg_->st.MODE.load(), MODE_MILITARY);
    EXPECT_EQ(dlg_->QELTDataPath.get(), "data/");
    EXPECT_EQ(dlg_->st.QELTTelnetPortNumber.load(), 23);
}

TEST_F(SettingsGlue, Psk31FromTheSettingsFileStartsTheEngineOnceTheSoundCardIsChosen)
{
    // Each case pairs a sound-card line and an engine start result with the mode expected
    // afterwards, the starts and centres the engine records, and the text of the single box, or
    // null where no box may appear.
    struct Case {
        const char* name;
        const char* soundCardLine;
        int startResult;
        int mode;
        std::vector<int> starts;
        std::vector<int> centres;
        const char* box;
    } cases[] = {
        {"card 2", "QELTSOUNDCARDID=2\n", 0, MODE_PSK31, {1}, {1650}, nullptr},
        {"no sound card", "", 0, MODE_MILITARY, {}, {}, "Please Select a Sound Card"},
        {"engine fails", "QELTSOUNDCARDID=-1\n", 21, MODE_MILITARY, {-1}, {},
         "( 21) Bad Device ID, Soundcard Not Present"},
    };
    for (const auto& c : cases) {
        // TearDown then SetUp gives each case a fresh station, log, files and box record, so one
        // case's results never reach the next.
        TearDown();
        SetUp();
        // A reference is kept before the engine is moved into the station, so the test can read
        // what the engine recorded.
        auto engine = std::make_unique<RecordingPsk>(c.startResult);
        RecordingPsk& psk = *engine;
        dlg_->carriers().psk.setEngine(std::move(engine));
        // In the card-2 case the engine is started with 1 and told a centre of 1650. pskCenterFreq
        // keeps 1650.5 in every case, including the ones where the engine never starts or fails.
        writeFile("Quorvel.ini", std::string("MODE=\"PSK=1650.5\"\n") + c.soundCardLine);
        dlg_->OnInitDialog();
        EXPECT_EQ(dlg_->st.MODE.load(), c.mode) << c.name;
        EXPECT_EQ(psk.starts, c.starts) << c.name;
        EXPECT_EQ(psk.centres, c.centres) << c.name;
        EXPECT_EQ(dlg_->st.pskCenterFreq.load(), 1650.5f) << c.name;
        if (c.box) {
            ASSERT_EQ(asker_.asked.size(), 1u) << c.name;
            EXPECT_NE(asker_.asked[0].find(c.box), std::string::npos) << c.name << ": " << asker_.asked[0];
        } else {
            EXPECT_TRUE(asker_.asked.empty()) << c.name;
            EXPECT_TRUE(dlg_->view.menu.checked(ID_MODE_PSK31)) << c.name;
            EXPECT_TRUE(logged("Mode set to PSK31")) << c.name;
        }
        asker_.asked.clear();
    }
}

TEST_F(SettingsGlue, TheSampleWorkingFolderStartsWithoutErrorsAndSendsNothingByItself)
{
    // Copies the shipped sample folder into the working directory, so start-up reads the sample
    // files as they are.
    std::filesystem::copy(QUORVEL_SAMPLE_DATA_DIR, ".", std::filesystem::copy_options::recursive);
    dlg_->OnInitDialog();
    EXPECT_FALSE(loggedContaining("Error")) << "the sample settings file has a bad line";
    EXPECT_FALSE(loggedContaining("Expired"));
    EXPECT_FALSE(loggedContaining("Cannot open")) << "a fresh start reads every file it looks for";
    // The sample names the port "NULL". It is logged as unavailable, which matches the empty
    // serial record checked at the end.
    EXPECT_TRUE(logged("Invalid Comport \"NULL\" requested and is not available"));
    EXPECT_EQ(dlg_->st.QELTCallsign.get(), "N0CALL");
    EXPECT_EQ(dlg_->st.SMTP_Port_Number1.load(), 0);
    EXPECT_EQ(dlg_->st.QELTTelnetPortNumber.load(), 0);
    EXPECT_EQ(dlg_->st.soundCardID.load(), SOUND_CARD_NONE);
    const auto queue = dlg_->m_queueList.lines();
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_NE(queue[2].find("welcome.txt"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists("data/welcome.txt"));

    // Thirty seconds on the clock with nothing pressed: the scheduler stays disabled, the
    // transmitter stays off, all three entries stay queued and the serial line sees no event.
    runSeconds(30);
    EXPECT_EQ(dlg_->st.scheduleEnable.load(), 0);
    EXPECT_EQ(dlg_->st.transmitOn.load(), 0);
    EXPECT_EQ(dlg_->m_queueList.size(), 3u);
    EXPECT_TRUE(recorder_->events().empty());
}
