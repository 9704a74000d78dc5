// The window offscreen: what the operator sees and does.
#include "StationFixture.h"

#include "app/MainWindow.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;

class Window : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        dlg_->OnInitDialog();
        window_ = std::make_unique<MainWindow>(*dlg_);
        window_->show();
        pump_->drain();
    }
    void TearDown() override
    {
        window_.reset();
        StationTest::TearDown();
    }
    std::unique_ptr<MainWindow> window_;
};

TEST_F(Window, EveryControlAndMenuItemIsThere)
{
    for (int id : {IDC_CWID_COUNTDOWN, IDC_CHARS_LEFT, IDC_COUNTDOWN, IDC_SCHEDULE_STATUS,
                   IDC_TRANSMIT_STATUS, IDC_FLOW_STATUS, IDC_CLOCK, IDC_SEND_FILE_NAME})
        EXPECT_NE(window_->field(id), nullptr) << id;
    for (int id : {IDC_RELOAD_FILES, IDC_KILL, IDC_ENABLE, IDC_DISABLE, IDC_TX_ON, IDC_TX_OFF,
                   IDC_PAUSE, IDC_RESUME, IDC_CANCEL})
        EXPECT_NE(window_->button(id), nullptr) << id;
    ASSERT_NE(window_->action(ID_FILE_ADDMULTIPLEFILES), nullptr);
    EXPECT_EQ(window_->action(ID_FILE_ADDMULTIPLEFILES)->text(), "Add Multiple Files from Anywhere . . .");
    EXPECT_EQ(window_->action(ID_MANAGEQUEUE_SENDNEXTFILE)->text(), "Send Selected  File");
    EXPECT_EQ(window_->action(ID_CONTROL_AUTOCWIDTIMER)->text(), "Auto CW ID TImer");
    EXPECT_FALSE(window_->button(IDC_KILL)->isEnabled());
    EXPECT_EQ(window_->field(IDC_SCHEDULE_STATUS)->text(), "DISABLED");
}

TEST_F(Window, RadioGroupsShowExactlyOneCheckMark)
{
    dlg_->CheckMenuRadio(ID_RECIPIENT_QELT, ID_RECIPIENT_OTHER, ID_RECIPIENT_100);
    pump_->drain();
    for (unsigned id = ID_RECIPIENT_QELT; id <= ID_RECIPIENT_OTHER; ++id)
        EXPECT_EQ(window_->action(id)->isChecked(), id == ID_RECIPIENT_100) << id;
    dlg_->EnableMenuRange(ID_BAUD_45, ID_BAUD_56000, false);
    pump_->drain();
    EXPECT_FALSE(window_->action(ID_BAUD_45 + 3)->isEnabled());
}

TEST_F(Window, EscNeverClosesAndTheCloseBoxAsksFirst)
{
    QTest::keyClick(window_->queueList(), Qt::Key_Escape);
    pump_->drain();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(asker_.asked.empty());

    asker_.answers = {platform::BoxAnswer::No};
    window_->close();
    EXPECT_TRUE(window_->isVisible());
    asker_.answers = {platform::BoxAnswer::Yes};
    window_->close();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(asker_.asked.size(), 2u);
}

TEST_F(Window, DoubleClickAnywhereQueuesTheComboText)
{
    window_->fileCombo()->setEditText("news.txt");
    QTest::mouseDClick(window_->logList()->viewport(), Qt::LeftButton);
    pump_->drain();
    EXPECT_EQ(dlg_->m_queueList.lines(), (std::vector<std::string>{"07/15/2026 12:00:00 news.txt"}));
    EXPECT_EQ(window_->fileCombo()->currentText(), "");
    EXPECT_EQ(window_->queueList()->count(), 1);
}

TEST_F(Window, DownArrowOpensTheFileList)
{
    QTest::keyClick(window_->logList(), Qt::Key_Down);
    EXPECT_TRUE(window_->fileCombo()->view()->isVisible());
}

TEST_F(Window, TheLogListFollowsTheLog)
{
    for (int i = 0; i < 600; ++i)
        dlg_->AddLog("line " + std::to_string(i));
    pump_->drain();
    EXPECT_EQ(window_->logList()->count(), 500);
    EXPECT_TRUE(window_->logList()->item(499)->text().endsWith("line 599"));
}
