// The window offscreen: what the operator sees and does.
#include "WindowFixture.h"

#include "app/QueueModel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QStyleOptionGroupBox>
#include <QTreeWidget>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "support/PseudoTerminal.h"

using namespace quorvel;
using namespace quorvel::ids;

// Adds nothing to WindowTest; the tests below use the window_, dlg_, pump_, asker_ and clock_
// members it provides.
class Window : public quorvel::testing::WindowTest {};

// Each control is looked up by its resource id, and streaming the id into the failure names the
// one that is absent. Menu texts are compared character for character, spacing and case included,
// so any change to a label fails here.
TEST_F(Window, EveryControlAndMenuItemIsThere)
{
    for (int id : {IDC_CWID_COUNTDOWN, IDC_CHARS_LEFT, IDC_COUNTDOWN, IDC_SCHEDULE_STATUS,
                   IDC_TRANSMIT_STATUS, IDC_FLOW_STATUS, IDC_SEND_FILE_NAME})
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
    // Checks ID_RECIPIENT_100 within the range ID_RECIPIENT_QELT to ID_RECIPIENT_OTHER. The drain
    // runs the pending pump work so the window has taken the change before it is read.
    dlg_->CheckMenuRadio(ID_RECIPIENT_QELT, ID_RECIPIENT_OTHER, ID_RECIPIENT_100);
    pump_->drain();
    // Walks every id of the range, so a check mark left on another member, or none at all, fails.
    for (unsigned id = ID_RECIPIENT_QELT; id <= ID_RECIPIENT_OTHER; ++id)
        EXPECT_EQ(window_->action(id)->isChecked(), id == ID_RECIPIENT_100) << id;
    dlg_->EnableMenuRange(ID_BAUD_45, ID_BAUD_56000, false);
    pump_->drain();
    // ID_BAUD_45 + 3 is the fourth id of the disabled range, a member inside it rather than at an
    // end.
    EXPECT_FALSE(window_->action(ID_BAUD_45 + 3)->isEnabled());
}

TEST_F(Window, OnlyOptionsAndChoicesShowACheckMark)
{
    // Commands: they do something once and have no state to show.
    for (unsigned id : {ID_FILE_ADDFILE, ID_RELOAD, ID_MANAGEQUEUE_SENDNEXTFILE, ID_FILE_LAUNCHEDITOR,
                        ID_FILE_SAVECONFIG, ID_EDIT_SCHEDULE, ID_CONTROL_SENDCWIDNOW, ID_SOUNDCARD_SETUP,
                        ID_SOUNDCARD_NOTE, ID_TEST_SENDCWID, ID_TEST_VIEWLOG, ID_HELP_ABOUT})
        EXPECT_FALSE(window_->action(id)->isCheckable()) << id;
    // Options and the members of the choice groups.
    for (unsigned id : {ID_CONTROL_DIDDLE, ID_CONTROL_NOTIMER, ID_CONTROL_AUTOCWIDTIMER, ID_TEST_SENDBREAK,
                        ID_RECIPIENT_OTHER, ID_MODE_CW, ID_COMPORT_DISABLED, ID_COMPORT_COM8, ID_BAUD_56000,
                        ID_RS232CONTROL_DTRXMIT, ID_DOVETRON_TELETYPE, ID_SOUNDCARD_CARD4})
        EXPECT_TRUE(window_->action(id)->isCheckable()) << id;
    EXPECT_TRUE(window_->action(ID_CONTROL_NOTIMER)->isChecked());
}

TEST_F(Window, GroupCaptionsSitOnTheirFramesAndTheChatListFitsItsFrame)
{
    // The Status group must come first, since the chat list is checked against its frame below.
    ASSERT_EQ(window_->groups().size(), 4u);
    for (QGroupBox* box : window_->groups()) {
        // Fills the style option from the box, its title and both sub-controls, so the style can
        // place this box's caption and frame.
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect caption =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const QRect frame = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, box);
        // The frame's top line runs through the caption.
        EXPECT_LE(caption.top(), frame.top()) << box->title().toStdString();
        // The caption's top is at or above the frame's top and its bottom at or below it, so the
        // frame's top line passes through the caption's height. For example, a caption from 0 to
        // 14 with the frame top at 7 passes.
        EXPECT_GE(caption.bottom(), frame.top()) << box->title().toStdString();
    }
    QGroupBox* status = window_->groups()[0];
    ASSERT_EQ(status->title(), "Status");
    QStyleOptionGroupBox option;
    option.initFrom(status);
    // The frame comes in the box's own coordinates; translating it by the box's position moves it
    // into the parent's coordinates before the comparison.
    const QRect frame = status->style()
                            ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, status)
                            .translated(status->pos());
    EXPECT_TRUE(frame.contains(window_->chatUsers()->geometry())) << "the chat list sticks out of its frame";

    // All four columns of the chat list show without scrolling.
    QTreeWidget* list = window_->chatUsers();
    // The four column widths are summed and must fit the viewport, which leaves out the frame and
    // any scroll bar, so no column is cut off.
    int columns = 0;
    for (int c = 0; c < list->columnCount(); ++c)
        columns += list->columnWidth(c);
    EXPECT_EQ(list->columnCount(), 4);
    EXPECT_LE(columns, list->viewport()->width());

    // No empty strip beside the controls: the queue list ends where the window
    // ends, less the template's margin.
    EXPECT_LE(window_->width() - window_->queueList()->geometry().right(), window_->dialogRect(0, 0, 8, 0).width());
}

TEST_F(Window, EscNeverClosesAndTheCloseBoxAsksFirst)
{
    // Escape pressed in the queue list must neither close the window nor put the close question.
    QTest::keyClick(window_->queueList(), Qt::Key_Escape);
    pump_->drain();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(asker_.asked.empty());

    // The scripted asker gives one answer per question. No keeps the window shown and Yes lets it
    // close, so two closes make two questions.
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
    // A double-click on the log list queues the combo text as one line, the clock's time followed
    // by the name. The combo is then emptied and the view shows the row.
    window_->fileCombo()->setEditText("news.txt");
    QTest::mouseDClick(window_->logList()->viewport(), Qt::LeftButton);
    pump_->drain();
    EXPECT_EQ(dlg_->m_queueList.lines(), (std::vector<std::string>{"07/15/2026 12:00:00 news.txt"}));
    EXPECT_EQ(window_->fileCombo()->currentText(), "");
    EXPECT_EQ(window_->queueList()->model()->rowCount(), 1);

    // On the combo box itself too; with nothing in it, a double-click does nothing.
    QTest::mouseDClick(window_->fileCombo()->lineEdit(), Qt::LeftButton);
    pump_->drain();
    // The combo is empty after the first queuing, so this double-click on its edit field adds no
    // line.
    EXPECT_EQ(dlg_->m_queueList.size(), 1u);
    window_->fileCombo()->setEditText("more.txt");
    QTest::mouseDClick(window_->fileCombo()->lineEdit(), Qt::LeftButton);
    pump_->drain();
    EXPECT_EQ(dlg_->m_queueList.size(), 2u);
    EXPECT_EQ(window_->fileCombo()->currentText(), "");
}

TEST_F(Window, DownArrowOpensTheFileList)
{
    // Down is pressed in the log list, not the combo, yet it opens the combo's drop-down list.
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

// Hidden (no display), the window follows nothing; shown again, it shows
// what changed meanwhile and follows every change from then on.
TEST_F(Window, AWindowShownAgainShowsWhatChangedWhileItWasHiddenAndFollowsAgain)
{
    window_->hide();
    // Three rounds run while the window is hidden. Each logs a line, appends a queue line with its
    // own seconds digit and drains.
    for (int i = 0; i < 3; ++i) {
        dlg_->AddLog("hidden " + std::to_string(i));
        dlg_->m_queueList.append("07/16/2026 12:00:0" + std::to_string(i) + " hidden.txt");
        pump_->drain();
    }
    window_->show();
    pump_->drain();
    EXPECT_TRUE(window_->logList()->item(window_->logList()->count() - 1)->text().endsWith("hidden 2"));
    EXPECT_EQ(window_->queueList()->model()->rowCount(), 3);

    // After the show, changes must reach the window directly: a new log line and the removal of
    // row 0, which leaves 2 rows.
    dlg_->AddLog("shown");
    dlg_->m_queueList.erase(0);
    pump_->drain();
    EXPECT_TRUE(window_->logList()->item(window_->logList()->count() - 1)->text().endsWith("shown"));
    EXPECT_EQ(window_->queueList()->model()->rowCount(), 2);
}

// The queue shown through one model: a change of the queue reaches the view
// as the rows that changed, and the selection goes both ways.
TEST_F(Window, TheQueueViewChangesOnlyTheRowsThatChangedAndSharesTheSelection)
{
    // Builds 1000 lines on the station's queue with rows 3, 4 and 7 selected and row 7 current,
    // all set before the window is drained.
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back("07/16/2026 12:00:00 file" + std::to_string(i) + ".txt");
    dlg_->m_queueList.assign(lines);
    dlg_->m_queueList.setSelected({3, 4, 7});
    dlg_->m_queueList.setCurrent(7);
    pump_->drain();

    QListView* view = window_->queueList();
    QAbstractItemModel* model = view->model();
    // Sorts the view's selected rows, because the selection model promises no order.
    auto shownSelection = [&] {
        std::vector<int> rows;
        for (const QModelIndex& index : view->selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    ASSERT_EQ(model->rowCount(), 1000);
    EXPECT_EQ(model->index(999, 0).data().toString(), "07/16/2026 12:00:00 file999.txt");
    EXPECT_EQ(shownSelection(), (std::vector<int>{3, 4, 7}));
    EXPECT_EQ(view->selectionModel()->currentIndex().row(), 7);

    // A tick takes the head entry: one row goes, nothing is rebuilt.
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    dlg_->m_queueList.erase(0);
    pump_->drain();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model->index(0, 0).data().toString(), "07/16/2026 12:00:00 file1.txt");
    // Removing row 0 shifts the selection up by one, so 3, 4 and 7 become 2, 3 and 6.
    EXPECT_EQ(shownSelection(), (std::vector<int>{2, 3, 6}));

    // The operator selects in the view.
    view->selectionModel()->select(model->index(10, 0), QItemSelectionModel::ClearAndSelect);
    view->selectionModel()->setCurrentIndex(model->index(10, 0), QItemSelectionModel::NoUpdate);
    // Selecting and making current row 10 in the view reaches the station's queue as its selection
    // and current line.
    EXPECT_EQ(dlg_->m_queueList.selected(), (std::vector<std::size_t>{10}));
    EXPECT_EQ(dlg_->m_queueList.current(), 10);
}

TEST(QueueModel, EveryChangeLeavesTheRowsEqualToTheLinesThroughTheSmallestChange)
{
    QueueModel model;
    // In Fatal mode the tester stops the run at the first breach of the item-model rules during
    // any change.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<std::string> changes;
    // Records each signal as its kind plus first and last row, so each step names exactly the
    // signals setLines emits.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        changes.push_back("insert " + std::to_string(first) + "-" + std::to_string(last));
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        changes.push_back("remove " + std::to_string(first) + "-" + std::to_string(last));
    });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        changes.push_back("change " + std::to_string(from.row()) + "-" + std::to_string(to.row()));
    });
    struct Step {
        std::vector<std::string> lines;
        std::vector<std::string> changes;
    };
    // Each step starts from the rows the step before left. From M B X D E F to X D M B E F, rows 0
    // to 3 all differ and the last two match, giving one change. From X F to A A B, two rows are
    // rewritten and one is added. From A A B to A B, the removal lands on row 1.
    const Step steps[] = {
        {{"A", "B", "C", "D"}, {"insert 0-3"}},
        {{"B", "C", "D"}, {"remove 0-0"}},                      // the head taken
        {{"M", "B", "C", "D"}, {"insert 0-0"}},                 // a mail before the head
        {{"M", "B", "X", "D"}, {"change 2-2"}},                 // one line rewritten
        {{"M", "B", "X", "D", "E", "F"}, {"insert 4-5"}},       // a script appended
        {{"X", "D", "M", "B", "E", "F"}, {"change 0-3"}},       // moved to the top
        {{"X", "F"}, {"remove 1-4"}},
        {{"A", "A", "B"}, {"change 0-1", "insert 2-2"}},
        {{"A", "B"}, {"remove 1-1"}},                           // twin lines
        {{}, {"remove 0-1"}},
    };
    // Clears the record before each setLines, then checks the signals, the row count and every
    // row's text.
    for (const Step& step : steps) {
        changes.clear();
        model.setLines(step.lines);
        EXPECT_EQ(changes, step.changes);
        ASSERT_EQ(model.rowCount(), int(step.lines.size()));
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.index(row).data().toString().toStdString(), step.lines[std::size_t(row)]);
    }
}

// The operator's road: type a file name, queue it with a double-click, press
// Enable and the file goes out through the port (a pseudo-terminal here).
TEST(WindowOnTheAir, AFileQueuedThroughTheWindowReachesThePort)
{
    quorvel::testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // The pseudo-terminal's slave path is set in QUORVEL_COM1 before the station starts, and what
    // is written is read back from its other side at the end.
    setenv("QUORVEL_COM1", pty.slavePath().c_str(), 1);
    // With TZ set to UTC and tzset applied, local time in this process does not depend on the
    // host's zone.
    setenv("TZ", "UTC", 1);
    tzset();

    const auto original = std::filesystem::current_path();
    // The run works in a fresh folder named with the process id, so concurrent runs do not share
    // it. The former working directory is restored afterwards.
    const auto folder = std::filesystem::temp_directory_path() / ("quorvel-window-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "data");
    std::filesystem::current_path(folder);
    std::ofstream("data/hello.txt") << "RY";
    {
        platform::VirtualClock clock(quorvel::testing::kStartWallMs);
        platform::Pump pump(clock);
        quorvel::testing::ScriptedAsker asker;
        CQuorvelDlg dlg(pump, asker);
        dlg.serverOptions.anyFreePort = true;
        // Unlike the recorder-backed factory used below, the real factory opens actual serial
        // devices, timed by the virtual clock.
        dlg.carriers().serial.setLineFactory(platform::realSerialLineFactory(clock));
        dlg.OnInitDialog();
        MainWindow window(dlg);
        window.show();
        pump.drain();

        QAction* com1 = window.action(ID_COMPORT_COM1);
        ASSERT_TRUE(com1->isEnabled());
        com1->trigger();
        ASSERT_TRUE(dlg.carriers().serial.portOpen());
        window.fileCombo()->setEditText("hello.txt");
        QTest::mouseDClick(window.queueList()->viewport(), Qt::LeftButton);
        pump.drain();
        ASSERT_EQ(window.queueList()->model()->rowCount(), 1);
        QTest::mouseClick(window.button(IDC_ENABLE), Qt::LeftButton);
        // Runs just over one second of virtual time after Enable. By then transmit status is back
        // to OFF and the queue is empty.
        pump.runFor(platform::Nanos(1.01e9));
        pump.drain();
        EXPECT_EQ(window.field(IDC_TRANSMIT_STATUS)->text(), "  OFF  ");
        EXPECT_EQ(window.queueList()->model()->rowCount(), 0);
        // Waits for the port's pending writes to finish, so every byte reaches the pseudo-terminal
        // before the station is destroyed.
        pump.waitUntil([&] { return !dlg.carriers().serial.port().writeBusy(); });
    }
    const std::vector<int> bytes = pty.readAll();
    unsetenv("QUORVEL_COM1");
    std::filesystem::current_path(original);
    std::filesystem::remove_all(folder);
    // R and Y (10, 21) between the idle letters.
    std::vector<int> text;
    for (int b : bytes)
        if (b != 31)
            text.push_back(b);
    EXPECT_EQ(text, (std::vector<int>{10, 21}));
    // The full byte count, 31s included, must exceed 60, so the line carried more than the two
    // text bytes.
    EXPECT_GT(bytes.size(), 60u);
}

// A box that the operator left open inside a wait of the station (a send's, say)
// when the close request comes: the box goes by itself and the wait under it
// ends, so the program can leave.
TEST(WindowClosing, TheCloseRequestEndsAModalBoxOpenInsideAWait)
{
    // Uses a real clock, because the test measures elapsed wall time and relies on Qt timers
    // firing.
    platform::RealClock clock;
    platform::Pump pump(clock);
    quorvel::testing::ScriptedAsker asker;
    CQuorvelDlg dlg(pump, asker);
    dlg.carriers().serial.setLineFactory(
        platform::fakeSerialLineFactory(clock, std::make_shared<platform::SerialRecorder>(clock)));
    MainWindow window(dlg);
    window.show();

    int boxResult = -1;
    // Posted with delay 0, the box opens only once an event loop runs, so it opens from within the
    // wait below, and box.exec nests inside it.
    QTimer::singleShot(0, [&] {
        QMessageBox box;
        box.setText(QStringLiteral("Works only when sending data to a TU"));
        QTimer::singleShot(50, [&] { dlg.requestClose(); });
        // The box is the context object, so this timer is dropped once the box is gone.
        QTimer::singleShot(5000, &box, [&] { box.done(99); });  // safety net
        boxResult = box.exec();
    });
    const auto start = std::chrono::steady_clock::now();
    // An hour's wait must end within 3 seconds. The box must end with a result other than -1 or
    // 99, that is by the close request rather than the safety net.
    dlg.WaitSeconds(3600);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_NE(boxResult, -1) << "the box is still up";
    EXPECT_NE(boxResult, 99) << "the box stayed until the safety net";
}

namespace {
// A Qt message handler is a plain function with no context, so the list to fill is reached through
// this pointer. While it is null, messages are dropped.
std::vector<std::string>* gWarnings = nullptr;
// Records every message text, whatever its type.
void recordWarning(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (gWarnings)
        gWarnings->push_back(text.toStdString());
}
}  // namespace

TEST_F(Window, TheTextWindowsHighlightNeverRunsPastItsText)
{
    // Files sent one after another, each shown and highlighted character by
    // character while the one before may still be highlighted near its end.
    writeFile("data/sample.txt", readFile(std::string(QUORVEL_SAMPLE_DATA_DIR) + "/data/welcome.txt"));
    // The queue holds a file with no line end, a stored mail with CR CR LF line ends and an empty
    // file. short.txt is queued twice, so one file follows itself.
    writeFile("data/short.txt", "NO LINE END");
    writeFile("data/mail.txt", "SUBJECT: TEST\r\r\nA STORED MAIL\r\r\nNNNN\r\r\n");
    writeFile("data/empty.txt", "");
    dlg_->m_queueList.assign({"07/15/2026 12:00:00 sample.txt", "07/15/2026 12:00:00 mail.txt",
                              "07/15/2026 12:00:00 short.txt",
                              "07/15/2026 12:00:00 empty.txt", "07/15/2026 12:00:00 short.txt"});
    std::vector<std::string> warnings;
    gWarnings = &warnings;
    // Every Qt message goes into warnings until the previous handler and a null pointer are
    // restored, which happens before the checks.
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    dlg_->CmEnable();
    // Allows up to 600 seconds of virtual time for all five sends to finish and the lock to fall
    // back to 0.
    pump_->waitUntil([&] { return dlg_->m_queueList.size() == 0 && dlg_->st.localLock == 0; },
                     clock_->monotonicNs() + 600 * platform::kNanosPerSecond);
    qInstallMessageHandler(previous);
    gWarnings = nullptr;
    EXPECT_EQ(dlg_->m_queueList.size(), 0u);
    for (const auto& w : warnings)
        EXPECT_EQ(w.find("out of range"), std::string::npos) << w;
}
