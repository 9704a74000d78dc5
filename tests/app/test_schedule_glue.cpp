// The schedule scripts and Scripted Commands as the station runs them: reloads
// that fill the queue, commands taken by the queue service, and the names of
// stored mails added to schedule_temp.lst.
#include "StationFixture.h"

#include "resources/ResourceIds.h"

#include <algorithm>
#include <filesystem>

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;

namespace {

class ScheduleGlue : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        // StationTest's fake line: COM1 to COM8 exist unless a test removes one.
        for (int n : portsGoneBeforeStart())
            recorder_->setPortAvailable(n, false);
        dlg_->OnInitDialog();
    }
    virtual std::vector<int> portsGoneBeforeStart() { return {}; }
    std::vector<std::string> queue() { return dlg_->m_queueList.lines(); }
    bool logged(const std::string& text)
    {
        const auto log = logTexts();
        return std::find(log.begin(), log.end(), text) != log.end();
    }
};

class PortCommand : public ScheduleGlue {
protected:
    std::vector<int> portsGoneBeforeStart() override { return {3}; }
};

}  // namespace

TEST_F(ScheduleGlue, ReloadQueuesTheTempScriptThenTheScheduleAndKeepsTheEstimateSpeed)
{
    // Military mode, 45.45 baud: 7.5 / 45.45 s a character, truncated per step.
    writeFile("data/a.txt", std::string(1000, 'A'));
    writeFile("data/b.txt", std::string(2000, 'B'));
    writeFile("data/schedule_temp.lst", "mail1.txt\r\n$B100\r\n");
    writeFile("data/schedule.lst",
              "a.txt\n"
              "b.txt\n"
              "07/15/2026\t13:00:00\tc.txt\n"
              "x.txt\n"
              "two words\n"
              "07/15/2026 11:00:00 old.txt\n");
    dlg_->OnReload();
    // The $B100 of the temp script already sets the speed for schedule.lst.
    const std::vector<std::string> first = {
        "07/15/2026 12:00:10 mail1.txt",
        "07/15/2026 12:00:10 $B100",
        "07/15/2026 12:00:10 a.txt",
        "07/15/2026 12:01:25 b.txt",  // + 1000 x 0.075 s
        "07/15/2026 13:00:00 c.txt",  // timed: as written, TABs as blanks
        "07/15/2026 13:00:00 x.txt",  // c.txt does not exist: one character
    };
    EXPECT_EQ(queue(), first);
    EXPECT_TRUE(logged("GetSchedule : Expired time tag 07/15/2026 11:00:00 old.txt"));

    // A reload starts again from now + 10 s; the speed stays 100 baud for the run.
    writeFile("data/schedule_temp.lst", "");
    dlg_->OnReload();
    const std::vector<std::string> second = {
        "07/15/2026 12:00:10 a.txt",
        "07/15/2026 12:01:25 b.txt",
        "07/15/2026 13:00:00 c.txt",
        "07/15/2026 13:00:00 x.txt",
    };
    EXPECT_EQ(queue(), second);
}

TEST_F(ScheduleGlue, AMissingScriptIsLoggedAndTheOtherStillQueued)
{
    writeFile("data/schedule.lst", "a.txt\n");
    dlg_->OnReload();
    EXPECT_TRUE(logged("GetSchedule : Cannot open data/schedule_temp.lst input file."));
    EXPECT_EQ(queue(), (std::vector<std::string>{"07/15/2026 12:00:10 a.txt"}));
}

TEST_F(ScheduleGlue, CommandEntriesChangeModeSpeedAndOptionsWhenTheQueueServiceTakesThem)
{
    dlg_->m_queueList.assign({
        "07/15/2026 12:00:00 $ascii",
        "07/15/2026 12:00:00 $B110",
        "07/15/2026 12:00:00 $HEADER",
        "07/15/2026 12:00:00 $DIDDLE",
        "07/15/2026 12:00:00 $RTS",
        "07/15/2026 12:00:00 $F1800",
    });
    dlg_->CmEnable();
    // No Timer is on: one entry a tick.
    runSeconds(3.5);
    EXPECT_EQ(dlg_->st.MODE.load(), MODE_ASCII);
    EXPECT_EQ(dlg_->st.BAUD.load(), 110.0f);
    EXPECT_EQ(queue().size(), 3u);
    runSeconds(4);
    EXPECT_TRUE(queue().empty());
    EXPECT_TRUE(logged("Queue Empty: Nothing to Send."));

    const StationState& s = dlg_->st;
    EXPECT_EQ(s.DATABITS.load(), 8);
    EXPECT_EQ(s.stopBits.load(), 0);
    EXPECT_EQ(s.headerEnable.load(), 1);
    EXPECT_EQ(s.diddleEnable.load(), 1);
    EXPECT_EQ(s.TxLine.load(), int(ID_RS232CONTROL_RTS));
    EXPECT_EQ(s.pskCenterFreq.load(), 1800.0f);
    EXPECT_TRUE(logged("Mode set to ASCII"));
    for (unsigned id : {ID_MODE_ASCII, ID_BAUD_45 + 5, ID_CONTROL_HEADER, ID_CONTROL_DIDDLE, ID_RS232CONTROL_RTS})
        EXPECT_TRUE(dlg_->view.menu.checked(id)) << id;
    for (unsigned id : {ID_MODE_MILITARY, ID_BAUD_45, ID_RS232CONTROL_DISABLED})
        EXPECT_FALSE(dlg_->view.menu.checked(id)) << id;

    // The option commands turn off again, check marks with them.
    dlg_->ExecuteCommand("NOHEADER");
    dlg_->ExecuteCommand("nod");
    EXPECT_EQ(s.headerEnable.load(), 0);
    EXPECT_EQ(s.diddleEnable.load(), 0);
    EXPECT_FALSE(dlg_->view.menu.checked(ID_CONTROL_HEADER));
    EXPECT_FALSE(dlg_->view.menu.checked(ID_CONTROL_DIDDLE));
}

TEST_F(PortCommand, OpensOnlyAPortFoundAtStartUp)
{
    // COM3 was gone before start-up; COM4 goes after it.
    EXPECT_EQ(recorder_->openPort(), 0);

    dlg_->ExecuteCommand("COM3");
    EXPECT_EQ(recorder_->openPort(), 0);
    EXPECT_EQ(dlg_->m_CommPort.get(), "NULL");
    const auto log = logTexts();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Error: Non-existant Port Number");
    EXPECT_EQ(log.back(), "COMM Port is disabled");

    dlg_->ExecuteCommand("COM02");
    EXPECT_EQ(recorder_->openPort(), 2);
    EXPECT_EQ(dlg_->m_CommPort.get(), "COM2");
    EXPECT_EQ(logTexts().back(), "ComPort Changed to COM2");
    EXPECT_TRUE(dlg_->view.menu.checked(ID_COMPORT_COM1 + 1));
    EXPECT_TRUE(dlg_->view.menu.enabled(ID_BAUD_45));

    // A port that vanished since start-up: the open fails (the program would end
    // there) and the port menus are grayed, never "changed".
    recorder_->setPortAvailable(4, false);
    dlg_->ExecuteCommand("COM4");
    EXPECT_EQ(stationWindow_.exitStatus, -1);
    EXPECT_FALSE(dlg_->view.menu.enabled(ID_BAUD_45));
    EXPECT_NE(logTexts().back(), "ComPort Changed to COM4");
}

TEST_F(ScheduleGlue, AppendScheduleTempTakesPlainNamesOnlyAndTheNextReloadQueuesThem)
{
    const std::string refused[] = {"$RX", ".", "..", "two words", "a/b", "a\\b", "bell\x07", ""};
    for (const auto& name : refused) {
        EXPECT_FALSE(dlg_->AppendScheduleTemp(name)) << name;
        EXPECT_NE(logTexts().back().find("AppendScheduleTemp : Refused file name"), std::string::npos) << name;
    }
    EXPECT_FALSE(std::filesystem::exists("data/schedule_temp.lst"));

    EXPECT_TRUE(dlg_->AppendScheduleTemp("E_20260715_120000.000.txt"));
    EXPECT_TRUE(dlg_->AppendScheduleTemp("news.txt"));
    EXPECT_EQ(readFile("data/schedule_temp.lst"), "E_20260715_120000.000.txt\nnews.txt\n");
    dlg_->OnReload();
    EXPECT_EQ(queue(), (std::vector<std::string>{"07/15/2026 12:00:10 E_20260715_120000.000.txt",
                                                 "07/15/2026 12:00:10 news.txt"}));

    // A data folder that is gone: the name is not written, and the log says so.
    dlg_->QELTDataPath.set("gone/");
    EXPECT_FALSE(dlg_->AppendScheduleTemp("late.txt"));
    EXPECT_EQ(logTexts().back(), "Unable to open schedule_temp.lst file for late.txt");
}
