/*
 * Tests the station dialog's start-up in the fixture's empty folder, where there is no settings
 * file. They check the exact log sequence and the day's log file, the default variables, the menu
 * check marks and the status field, the one-second tick and its English clock text under a German
 * locale, shutdown stopping the tick, and the close question. Each test drives dlg_ through
 * OnInitDialog, runSeconds, DestroyWindow or OnClose. It then reads back logTexts(), dlg_->st and
 * dlg_->view.
 */
#include "StationFixture.h"

#include "resources/ResourceIds.h"

#include <clocale>
#include <filesystem>

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;

// Adds nothing; StationTest supplies the dialog, the clock, the log and the message-box recorder.
class StartUp : public StationTest {};

TEST_F(StartUp, InAnEmptyFolderLogsTheStartSequence)
{
    ASSERT_TRUE(dlg_->OnInitDialog());
    // The dictionary load is logged twice in the sequence: once before the STARTED line and once
    // after scheduler disable.
    const std::string noDictionary =
        "LoadJson : Cannot open ascii_dict.json, replacement dictionary unchanged (0 entries)";
    const std::vector<std::string> expected = {
        "Unable to open Input file Quorvel.ini",
        noDictionary,
        "***** Quorvel has been STARTED *****",
        "Initialization",
        "CmDisable : Scheduler DISABLED",
        noDictionary,
        "OnReload : Reloading Schedule List",
        "GetSchedule : Cannot open data/schedule_temp.lst input file.",
        "GetSchedule : Cannot open data/schedule.lst input file.",
        "QELTEmailAddress overridden and changed to \"QELT@\"",
        "Invalid Comport \"NULL\" requested and is not available",
        "MTServerThread1 : Listening on port " + std::to_string(dlg_->servers()->boundPort(servers::Listener::Smtp1)),
        "MTServerThread2 : Listening on port " + std::to_string(dlg_->servers()->boundPort(servers::Listener::Smtp2)),
        "MTServerThread3 : Listening on port " + std::to_string(dlg_->servers()->boundPort(servers::Listener::Chat)),
        "MTServerThread4 : Listening on port " + std::to_string(dlg_->servers()->boundPort(servers::Listener::Admin)),
    };
    EXPECT_EQ(logTexts(), expected);
    // The same lines went to the day's file, whole.
    const std::string file = readFile("log/20260715.log");
    EXPECT_NE(file.find("12:00:00 > ***** Quorvel has been STARTED *****\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory("data/badwords"));
    // After initialisation the global mainDlg points at this dialog.
    EXPECT_EQ(mainDlg.load(), dlg_.get());
}

TEST_F(StartUp, WithoutSettingsTheDefaultsHold)
{
    dlg_->OnInitDialog();
    const StationState& s = dlg_->st;
    // Every value is widened to double so that ints, enums and floats fit one table; 45.45f is
    // kept a float literal and widened the same way.
    struct Case {
        const char* name;
        double actual;
        double expected;
    } cases[] = {
        {"MODE", double(s.MODE), MODE_MILITARY},
        {"BAUD", double(s.BAUD), 45.45f},
        {"DATABITS", double(s.DATABITS), 5},
        {"stopBits", double(s.stopBits), 1},
        {"TxLine", double(s.TxLine), ID_RS232CONTROL_DISABLED},
        {"soundCardID", double(s.soundCardID), SOUND_CARD_NONE},
        {"checkNoTimer", double(s.checkNoTimer), 1},
        {"headerEnable", double(s.headerEnable), 0},
        {"diddleEnable", double(s.diddleEnable), 0},
        {"QELTAutoStart", double(s.QELTAutoStart), 0},
        {"scheduleEnable", double(s.scheduleEnable), 0},
        {"transmitOn", double(s.transmitOn), 0},
        {"CWTimer", double(s.CWTimer), -1},
        {"notSending", double(s.notSending), 1},
        {"portAvailable[0]", double(s.portAvailable[0]), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_EQ(dlg_->m_CommPort.get(), "NULL");
    EXPECT_EQ(dlg_->QELTDataPath.get(), "data/");
    EXPECT_EQ(dlg_->m_schedulePath.get(), "data/schedule.lst");
    EXPECT_EQ(dlg_->m_scheduleTempPath.get(), "data/schedule_temp.lst");
    EXPECT_EQ(s.QELTCallsign.get(), "None");
    // Check marks: one per radio group, and the options from the variables.
    for (unsigned id : {ID_BAUD_45, ID_MODE_MILITARY, ID_CONTROL_NOTIMER, ID_SOUNDCARD_NOSOUND,
                        ID_RS232CONTROL_DISABLED, ID_DOVETRON_COMPUTER})
        EXPECT_TRUE(dlg_->view.menu.checked(id)) << id;
    for (unsigned id : {ID_MODE_ITA2, ID_MODE_CW, ID_CONTROL_HEADER, ID_CONTROL_AUTOSTART})
        EXPECT_FALSE(dlg_->view.menu.checked(id)) << id;
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_SCHEDULE_STATUS), "DISABLED");
}

TEST_F(StartUp, TheOneSecondTickShowsTheClockInEnglishWhateverTheLocale)
{
    // When the locale is missing the test is skipped, not failed, because the clock check needs
    // it.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!german)
        GTEST_SKIP() << "locale de_DE.UTF-8 is not generated on this machine";
    dlg_->OnInitDialog();
    // 3.5 seconds of fixture time gives three whole ticks, so the clock reads 12:00:03 from a
    // 12:00:00 start.
    runSeconds(3.5);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(dlg_->st.timerTick.load(), 3);
    // The weekday and month names stay English although the German locale was active during the
    // ticks.
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_CLOCK), "Wed Jul 15 12:00:03 2026");
}

TEST_F(StartUp, ShutdownStopsTheTickAndLogsTheEnd)
{
    dlg_->OnInitDialog();
    runSeconds(2.5);
    dlg_->DestroyWindow();
    // The count is taken after DestroyWindow; five more seconds must leave it unchanged.
    const auto ticks = dlg_->st.timerTick.load();
    runSeconds(5);
    EXPECT_EQ(dlg_->st.timerTick.load(), ticks);
    EXPECT_EQ(logTexts().back(), "***** Quorvel has been TERMINATED *****");
}

TEST_F(StartUp, CloseQuestionOnlyYesCloses)
{
    // The answers are used in order: the first OnClose gets No and returns false, and the second
    // gets Yes and returns true.
    asker_.answers = {platform::BoxAnswer::No, platform::BoxAnswer::Yes};
    EXPECT_FALSE(dlg_->OnClose());
    EXPECT_FALSE(dlg_->closing());
    EXPECT_TRUE(dlg_->OnClose());
    EXPECT_TRUE(dlg_->closing());
    ASSERT_EQ(asker_.asked.size(), 2u);
    // The spaces are part of the question text as it is compared.
    EXPECT_EQ(asker_.asked[0], "Closing Quorvel Application:               Are you sure?");
}
