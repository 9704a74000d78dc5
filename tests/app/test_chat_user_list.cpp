// The chat-user list and its Kill button offscreen: rows that sessions add
// and remove from their threads, the operator's clicks, and Kill.
#include "WindowFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <QStyle>
#include <QTreeWidget>

#include <atomic>
#include <thread>

using namespace quorvel;
using namespace quorvel::ids;

namespace {

class ChatUsers : public quorvel::testing::WindowTest {
protected:
    QTreeWidget* list() { return window_->chatUsers(); }
    QPushButton* kill() { return window_->button(IDC_KILL); }

    // A session's row; its kill function counts its calls.
    std::uint64_t addUser(const std::string& name, const std::string& pid, std::atomic<int>* kills = nullptr)
    {
        return dlg_->m_chatUsers.add(ChatUserRow{name, "07/15 12:00:00", pid, "127.000.000.001"},
                                     [kills] {
                                         if (kills)
                                             ++*kills;
                                     });
    }

    // What the widget shows: each row's user name, "*" behind a selected one.
    std::vector<std::string> shown()
    {
        std::vector<std::string> out;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list()->topLevelItem(i);
            out.push_back(item->text(0).toStdString() + (item->isSelected() ? "*" : ""));
        }
        return out;
    }
    // The same read from the rows themselves.
    std::vector<std::string> held()
    {
        std::vector<std::string> out;
        for (const ChatUserRow& row : dlg_->m_chatUsers.rows())
            out.push_back(row.user + (row.selected ? "*" : ""));
        return out;
    }

    void click(int row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect rect = list()->visualItemRect(list()->topLevelItem(row));
        ASSERT_TRUE(list()->viewport()->rect().contains(rect.center())) << "row " << row << " is not in view";
        QTest::mouseClick(list()->viewport(), button, modifiers, rect.center());
        pump_->drain();
    }
    void clickBelowTheRows(Qt::MouseButton button)
    {
        QTest::mouseClick(list()->viewport(), button, {}, QPoint(5, list()->viewport()->height() - 2));
        pump_->drain();
    }

    bool logged(const std::string& text)
    {
        const auto log = logTexts();
        return std::find(log.begin(), log.end(), text) != log.end();
    }
};

TEST_F(ChatUsers, FourColumnsInReportViewAndKillStartsDisabled)
{
    const QTreeWidgetItem* header = list()->headerItem();
    ASSERT_EQ(list()->columnCount(), 4);
    EXPECT_EQ(header->text(0), "Chat User");
    EXPECT_EQ(header->text(1), "Login Time");
    EXPECT_EQ(header->text(2), "PID");
    EXPECT_EQ(header->text(3), "IP Address");
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_FALSE(kill()->isEnabled());
    // A selected row stays as visible when the focus goes elsewhere.
    const QPalette palette = list()->palette();
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight),
              palette.color(QPalette::Active, QPalette::Highlight));
}

// Sessions come and go on their own threads while the window refreshes; the
// list ends up as the rows are, in login order, with every column.
TEST_F(ChatUsers, RowsFromSessionThreadsShowInLoginOrder)
{
    std::atomic<bool> done{false};
    std::thread sessions([&] {
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < 40; ++i)
            ids.push_back(addUser("user" + std::to_string(i), std::to_string(100 + i)));
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (i % 10 != 3)
                dlg_->m_chatUsers.remove(ids[i]);
        done = true;
        pump_->notify();
    });
    pump_->waitUntil([&] { return done.load(); });
    sessions.join();
    pump_->waitUntil([&] { return list()->topLevelItemCount() == 4; },
                     clock_->monotonicNs() + 5 * platform::kNanosPerSecond);
    EXPECT_EQ(shown(), (std::vector<std::string>{"user3", "user13", "user23", "user33"}));
    const QTreeWidgetItem* item = list()->topLevelItem(1);
    EXPECT_EQ(item->text(1), "07/15 12:00:00");
    EXPECT_EQ(item->text(2), "113");
    EXPECT_EQ(item->text(3), "127.000.000.001");

    // A row that comes or goes leaves the operator's selection as it was.
    click(0, Qt::LeftButton);
    EXPECT_EQ(held(), (std::vector<std::string>{"user3*", "user13", "user23", "user33"}));
    const std::uint64_t late = addUser("late", "200");
    pump_->drain();
    dlg_->m_chatUsers.remove(late);
    dlg_->m_chatUsers.remove(dlg_->m_chatUsers.rows()[2].id);
    pump_->drain();
    EXPECT_EQ(shown(), (std::vector<std::string>{"user3*", "user13", "user33"}));
    EXPECT_EQ(held(), shown());
}

TEST_F(ChatUsers, AHeaderClickSortsNothing)
{
    addUser("zulu", "9");
    addUser("alpha", "12");
    pump_->drain();
    QHeaderView* header = list()->header();
    for (int column : {2, 0}) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 3, header->height() / 2));
        pump_->drain();
        EXPECT_EQ(shown(), (std::vector<std::string>{"zulu", "alpha"})) << "column " << column;
    }
    EXPECT_FALSE(list()->isSortingEnabled());
}

// Kill follows the left clicks; the keyboard moves the selection but not Kill.
TEST_F(ChatUsers, ALeftClickEnablesKillExactlyWhileARowIsSelected)
{
    addUser("alice", "7");
    addUser("bob", "9");
    pump_->drain();

    click(1, Qt::LeftButton);
    EXPECT_TRUE(kill()->isEnabled());
    EXPECT_TRUE(dlg_->view.buttons.enabled(IDC_KILL));
    EXPECT_EQ(held(), (std::vector<std::string>{"alice", "bob*"}));

    clickBelowTheRows(Qt::LeftButton);
    EXPECT_FALSE(kill()->isEnabled());
    EXPECT_EQ(held(), (std::vector<std::string>{"alice", "bob"}));

    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Up);
    pump_->drain();
    EXPECT_EQ(held().size(), 2u);
    EXPECT_NE(held(), (std::vector<std::string>{"alice", "bob"})) << "the keyboard selected nothing";
    EXPECT_FALSE(kill()->isEnabled());
}

// A right click takes the selection from the first row only and disables
// Kill; a row further down stays selected.
TEST_F(ChatUsers, ARightClickDeselectsTheFirstRowAndDisablesKill)
{
    addUser("alice", "7");
    addUser("bob", "9");
    pump_->drain();
    click(0, Qt::LeftButton);
    click(1, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(held(), (std::vector<std::string>{"alice*", "bob*"}));
    ASSERT_TRUE(kill()->isEnabled());

    click(1, Qt::RightButton);
    EXPECT_EQ(held(), (std::vector<std::string>{"alice", "bob*"}));
    EXPECT_EQ(shown(), held());
    EXPECT_FALSE(kill()->isEnabled());

}

TEST_F(ChatUsers, ARightClickInAnEmptyListLeavesKillAlone)
{
    dlg_->view.buttons.setEnabled(IDC_KILL, true);
    clickBelowTheRows(Qt::RightButton);
    EXPECT_TRUE(kill()->isEnabled());
}

TEST_F(ChatUsers, KillWithTwoSelectedRowsDisconnectsOnlyTheUpperOne)
{
    std::atomic<int> aliceKills{0};
    std::atomic<int> bobKills{0};
    addUser("alice", "7", &aliceKills);
    addUser("bob", "9", &bobKills);
    pump_->drain();
    click(0, Qt::LeftButton);
    click(1, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_TRUE(kill()->isEnabled());

    QTest::mouseClick(kill(), Qt::LeftButton);
    pump_->drain();
    EXPECT_EQ(aliceKills.load(), 1);
    EXPECT_EQ(bobKills.load(), 0);
    EXPECT_EQ(held(), (std::vector<std::string>{"bob*"}));
    EXPECT_EQ(shown(), held());
    EXPECT_TRUE(logged("Deleted Chat user alice"));
    EXPECT_FALSE(kill()->isEnabled());
}

// Kill finds nothing to disconnect: it says so, with the selected row's name,
// and disconnects nobody.
TEST_F(ChatUsers, KillWithNothingToDisconnectLogsTheFailure)
{
    std::atomic<int> kills{0};
    struct Case {
        const char* what;
        const char* pid;
        bool selected;
        bool sessionEnded;
        const char* line;
    };
    const Case cases[] = {
        {"the session ended after the click", "7", true, true, "Failed to delete chat user "},
        {"no row selected", "7", false, false, "Failed to delete chat user "},
        {"a PID of 0", "0", true, false, "Failed to delete chat user carol"},
        {"no PID", "", true, false, "Failed to delete chat user carol"},
    };
    for (const Case& c : cases) {
        dlg_->m_logList.clear();
        const std::uint64_t id = addUser("carol", c.pid, &kills);
        pump_->drain();
        if (c.selected) {
            click(0, Qt::LeftButton);
            ASSERT_TRUE(kill()->isEnabled()) << c.what;
        } else {
            dlg_->view.buttons.setEnabled(IDC_KILL, true);
            pump_->drain();
        }
        if (c.sessionEnded) {
            std::thread([&] { dlg_->m_chatUsers.remove(id); }).join();
        }
        QTest::mouseClick(kill(), Qt::LeftButton);
        pump_->drain();
        EXPECT_TRUE(logged(c.line)) << c.what;
        EXPECT_FALSE(kill()->isEnabled()) << c.what;
        EXPECT_EQ(kills.load(), 0) << c.what;
        EXPECT_EQ(dlg_->m_chatUsers.size(), c.sessionEnded ? 0u : 1u) << c.what;
        dlg_->m_chatUsers.remove(id);
    }
}

// Every column is as wide as its longest text at least; where the frame is
// too narrow for them all, the list scrolls sideways.
TEST_F(ChatUsers, NoColumnClipsItsTextsAndTheListScrollsWhereTheFrameIsNarrow)
{
    const QRect frame = list()->geometry();
    dlg_->m_chatUsers.add(ChatUserRow{"bob", "12/14 09:01:02", "9", "10.0.0.1"}, [] {});
    dlg_->m_chatUsers.add(ChatUserRow{"alice_longnm", "12/14 16:05:07", "12345", "127.000.000.001"}, [] {});
    pump_->drain();
    ASSERT_EQ(list()->topLevelItemCount(), 2);
    const QFontMetrics metrics(list()->font());
    // The room an item's text has within its column.
    const int margins = 2 * (list()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list()) + 1);
    int total = 0;
    for (int c = 0; c < 4; ++c) {
        total += list()->columnWidth(c);
        for (int row = 0; row < 2; ++row) {
            const QString text = list()->topLevelItem(row)->text(c);
            EXPECT_GE(list()->columnWidth(c), metrics.horizontalAdvance(text) + margins) << text.toStdString();
        }
    }
    EXPECT_EQ(list()->geometry(), frame);
    ASSERT_GT(total, list()->viewport()->width());
    // The view lays its scroll bars out at its next turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list()->horizontalScrollBar()->isVisible(); }));
    EXPECT_EQ(list()->horizontalScrollBar()->maximum(), total - list()->viewport()->width());
}

// Kill goes grey once it has done its work: the keyboard goes back to the
// list, not on to the next control (the scheduler's status, its text selected).
TEST_F(ChatUsers, AfterKillTheFocusIsOnTheList)
{
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    addUser("alice", "7");
    pump_->drain();
    click(0, Qt::LeftButton);
    ASSERT_TRUE(kill()->isEnabled());
    kill()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), kill());
    QTest::keyClick(kill(), Qt::Key_Space);
    pump_->drain();
    ASSERT_TRUE(logged("Deleted Chat user alice"));
    ASSERT_FALSE(kill()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), list());
    EXPECT_FALSE(window_->field(IDC_SCHEDULE_STATUS)->hasSelectedText());
}

class DisabledChatUsers : public ChatUsers {
protected:
    void prepareWorkingFolder() override { writeFile("Quorvel.ini", "QELTTELNETPORTNUMBER=0\r\n"); }
};

TEST_F(DisabledChatUsers, ADisabledListTakesNoClicks)
{
    addUser("alice", "7");
    pump_->drain();
    EXPECT_FALSE(list()->isEnabled());
    ASSERT_EQ(shown(), (std::vector<std::string>{"CHAT DISABLED", "alice"}));
    for (int row : {0, 1}) {
        click(row, Qt::LeftButton);
        EXPECT_EQ(held(), (std::vector<std::string>{"CHAT DISABLED", "alice"}));
        EXPECT_FALSE(kill()->isEnabled());
    }
}

}  // namespace
