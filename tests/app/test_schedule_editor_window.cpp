// The schedule editor window offscreen: what the operator sees and does in it.
#include "WindowFixture.h"

#include "app/scheduleeditor/RTTYSchedule.h"
#include "support/ReadOnlyFolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextEdit>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::ids;

namespace {

// Fixture that opens the schedule editor from the station window; each test gets its own instance,
// so beeps_ starts at zero and the folder written by prepareWorkingFolder is fresh for every test.
class EditorWindow : public quorvel::testing::WindowTest {
protected:
    void prepareWorkingFolder() override
    {
        // 3000 characters give the durations checked later: at 5.5 characters a second this is 545
        // s, shown as "   9:05" in the Duration field, while the Auto Time estimate for news.txt
        // is 495 s.
        writeFile("data/news.txt", std::string(3000, 'N'));
        // Three lines, and so three rows: an untimed name, a timed line with TAB separators, and a
        // $RELOAD command.
        writeFile("data/schedule.lst", "news.txt\n07/15/2026\t18:00:00\tnews.txt\n$RELOAD\n");
    }

    // Triggering the launch command makes or shows the editor, which is then found among the
    // window's children; returns null when none exists, which the tests check before use.
    RTTYSchedule* open()
    {
        window_->action(ID_FILE_LAUNCHEDITOR)->trigger();
        // The editor is a child of the window that made it.
        auto* editor = window_->findChild<RTTYSchedule*>();
        // The beep hook is swapped for a counter, so tests count beeps instead of sounding them;
        // it is set again on each open, which is harmless because the lambda is the same.
        if (editor)
            editor->beep = [this] { ++beeps_; };
        return editor;
    }
    // Collects the text of every row in list order, as displayed rather than as stored in the
    // file.
    std::vector<std::string> rows(RTTYSchedule* editor)
    {
        std::vector<std::string> out;
        for (int i = 0; i < editor->scheduleList()->count(); ++i)
            out.push_back(editor->scheduleList()->item(i)->text().toStdString());
        return out;
    }
    // A real mouse click goes through the button's clicked signal, just as the operator's would.
    void click(RTTYSchedule* editor, int id) { QTest::mouseClick(editor->button(id), Qt::LeftButton); }
    // Selects a row without a mouse event; setCurrentRow(-1) would clear the selection.
    void select(RTTYSchedule* editor, int row) { editor->scheduleList()->setCurrentRow(row); }
    // Shows `name` through the file name field and Enter, then turns Edit on.
    void showForEditing(RTTYSchedule* editor, const std::string& name)
    {
        editor->lineEdit(RTTYSchedule::IDC_FILE_NAME)->setText(QString::fromStdString(name));
        QTest::keyClick(editor->lineEdit(RTTYSchedule::IDC_FILE_NAME), Qt::Key_Return);
        // click() toggles the box, so Edit mode is on only if it was off before this call.
        editor->checkBox(RTTYSchedule::IDC_EDIT_MODE)->click();
    }

    // Counts calls to the editor's beep hook since this test began.
    int beeps_ = 0;
};

// Untimed rows are padded to column 22, where a timed row's name starts: "07/15/2026" (10) + 2
// blanks + "18:00:00t" (9) + 1 blank = 22; with "news.txt" this gives the 30 characters compared.
const std::string kBlanks22(22, ' ');

TEST_F(EditorWindow, BothMenuCommandsShowTheOneEditorAsItWasLeft)
{
    RTTYSchedule* editor = open();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    // Compared as the exact string, padding included.
    EXPECT_EQ(editor->windowTitle().toStdString(), "Quorvel Editor" + std::string(44, ' ') + "N o n e ");
    // First show: schedule.lst, the filter "*.txt", the slider at 425 (column 68).
    const auto shown = rows(editor);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].substr(0, 30), kBlanks22 + "news.txt");
    // A timed row shows its TABs as blanks and a trailing "t" after the time; untimed estimates at
    // 157 have a blank there instead.
    EXPECT_EQ(shown[1].substr(0, 30), "07/15/2026  18:00:00t news.txt");
    EXPECT_EQ(editor->lineEdit(RTTYSchedule::IDC_FILTER)->text(), "*.txt");
    // The slider maps onto the 80 columns in proportion: 425 / 500 × 80 = 68, and 500 gives 80 at
    // 273.
    EXPECT_EQ(editor->marginSlider()->value(), 425);
    EXPECT_EQ(editor->editor().wrapColumn(), 68);
    // The view wraps at the pixel width the editor computes for that column, so the screen breaks
    // lines where a save does.
    EXPECT_EQ(editor->textView()->lineWrapColumnOrWidth(), editor->wrapPixels());
    // The single file name comes first, followed by 36 further entries; index 1 + 12 is the 13th
    // of those.
    EXPECT_EQ(editor->fileSelect()->count(), 1 + 36);
    EXPECT_EQ(editor->fileSelect()->itemText(0), "news.txt");
    EXPECT_EQ(editor->fileSelect()->itemText(1 + 12), "$CWID     // de None None ");

    // With no row selected, Delete leaves all three rows.
    click(editor, RTTYSchedule::IDC_DELETE);  // nothing selected: nothing deleted
    EXPECT_EQ(editor->scheduleList()->count(), 3);
    select(editor, 2);
    click(editor, RTTYSchedule::IDC_DELETE);
    // Hiding, not closing, keeps the edited list for the next show.
    editor->hide();
    window_->action(ID_EDIT_EDITOR)->trigger();
    // The second menu command reuses the same editor rather than making another.
    EXPECT_EQ(window_->findChildren<RTTYSchedule*>(), QList<RTTYSchedule*>{editor});
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->scheduleList()->count(), 2);  // no close before: the list is kept
}

// The editor belongs to the window that made it: once the window has gone, the
// menu commands make no other and never reach the one that went with it.
TEST_F(EditorWindow, TheEditorGoesWithTheWindowThatMadeIt)
{
    ASSERT_NE(open(), nullptr);
    // Destroying the window destroys its child editor with it; the commands sent afterwards
    // through dlg_ must not create a new one, so every live widget is scanned.
    window_.reset();
    dlg_->OnCommand(ID_FILE_LAUNCHEDITOR);
    dlg_->OnCommand(ID_EDIT_EDITOR);
    for (QWidget* widget : QApplication::allWidgets())
        EXPECT_EQ(dynamic_cast<RTTYSchedule*>(widget), nullptr);
}

// Each row of buttons is drawn in one size of the font, and every caption of
// it fits its button.
TEST_F(EditorWindow, TheCaptionsOfARowShareOneSizeAndFit)
{
    RTTYSchedule* editor = open();
    ASSERT_NE(editor, nullptr);
    // The three button rows as laid out; the first member of each row sets the reference font
    // size.
    const std::vector<std::vector<QAbstractButton*>> rows = {
        {editor->autoTimeButton(), editor->button(RTTYSchedule::IDC_SAVE_SCHEDULE),
         editor->button(RTTYSchedule::IDOK_SAVE_N_EXIT), editor->button(RTTYSchedule::IDCANCEL_CANCEL)},
        {editor->button(RTTYSchedule::IDC_DELETE), editor->button(RTTYSchedule::IDC_REPLACE),
         editor->button(RTTYSchedule::IDC_INSERT)},
        {editor->button(RTTYSchedule::IDC_EDIT_SAVE), editor->button(RTTYSchedule::IDC_CLEAR),
         editor->checkBox(RTTYSchedule::IDC_EDIT_MODE)},
    };
    for (const auto& row : rows) {
        for (QAbstractButton* button : row) {
            const std::string caption = button->text().toStdString();
            EXPECT_EQ(button->font().pointSizeF(), row.front()->font().pointSizeF())
                << caption << " beside " << row.front()->text().toStdString();
            // 18 px is allowed for a check box's indicator and 6 px for margins when measuring a
            // caption against its button's width.
            const int indicator = qobject_cast<QCheckBox*>(button) ? 18 : 0;
            EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()),
                      button->width() - indicator - 6)
                << caption;
        }
    }
}

TEST_F(EditorWindow, CancelForgetsTheEditsAndSaveNExitKeepsThem)
{
    RTTYSchedule* editor = open();
    select(editor, 0);
    click(editor, RTTYSchedule::IDC_DELETE);
    // Cancel drops the deletion, so reopening shows three rows again.
    click(editor, RTTYSchedule::IDCANCEL_CANCEL);
    EXPECT_FALSE(editor->isVisible());
    open();
    EXPECT_EQ(editor->scheduleList()->count(), 3);

    select(editor, 0);
    click(editor, RTTYSchedule::IDC_DELETE);
    // Escape on the list must not close the editor; only Save n Exit, which follows, does.
    QTest::keyClick(editor->scheduleList(), Qt::Key_Escape);
    EXPECT_TRUE(editor->isVisible());
    click(editor, RTTYSchedule::IDOK_SAVE_N_EXIT);
    EXPECT_FALSE(editor->isVisible());
    // The untimed "news.txt" line that was deleted is gone from the saved file.
    EXPECT_EQ(readFile("data/schedule.lst"), "07/15/2026\t18:00:00\tnews.txt\n$RELOAD\n");
}

TEST_F(EditorWindow, InsertAndReplacePlaceTheirLines)
{
    RTTYSchedule* editor = open();
    // Auto Time makes untimed rows show estimated start times, beginning at 12:00:10 here.
    editor->autoTimeButton()->click();  // Auto Time on: untimed lines show their estimates
    EXPECT_EQ(rows(editor)[0].substr(0, 30), "07/15/2026  12:00:10  news.txt");

    select(editor, 0);
    editor->fileSelect()->setEditText("first.txt");
    click(editor, RTTYSchedule::IDC_INSERT);
    auto shown = rows(editor);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].substr(0, 31), "07/15/2026  12:00:10  first.txt");
    // A missing file adds no time, so news.txt starts at the same moment as first.txt.
    EXPECT_EQ(shown[1].substr(0, 30), "07/15/2026  12:00:10  news.txt");  // first.txt is missing: no time
    // After Insert the file field is emptied for the next entry.
    EXPECT_EQ(editor->fileSelect()->currentText(), "");

    // Replace with nothing selected appends; with a line selected it takes its place.
    editor->lineEdit(RTTYSchedule::IDC_DATE)->setText("12/24/2026");
    editor->lineEdit(RTTYSchedule::IDC_TIME)->setText("18:00:00");
    editor->fileSelect()->setEditText("eve.txt");
    // The insert left no row selected, so Replace appends: the new line becomes row 5, at index 4.
    click(editor, RTTYSchedule::IDC_REPLACE);
    shown = rows(editor);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[4].substr(0, 29), "12/24/2026  18:00:00t eve.txt");
    select(editor, 0);
    editor->lineEdit(RTTYSchedule::IDC_DATE)->clear();
    editor->lineEdit(RTTYSchedule::IDC_TIME)->clear();
    editor->fileSelect()->setEditText("news.txt");
    // Row 0 is replaced by an untimed news.txt, which pushes the next one back by the file's send
    // time.
    click(editor, RTTYSchedule::IDC_REPLACE);
    shown = rows(editor);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].substr(0, 30), "07/15/2026  12:00:10  news.txt");
    // 12:00:10 + 495 s (8 min 15 s) = 12:08:25.
    EXPECT_EQ(shown[1].substr(0, 30), "07/15/2026  12:08:25  news.txt");  // 495 s after it
    click(editor, RTTYSchedule::IDC_SAVE_SCHEDULE);
    // Untimed lines are saved as bare names and timed ones as date TAB time TAB name; neither the
    // estimates nor the "t" marker is written.
    EXPECT_EQ(readFile("data/schedule.lst"),
              "news.txt\nnews.txt\n07/15/2026\t18:00:00\tnews.txt\n$RELOAD\n12/24/2026\t18:00:00\teve.txt\n");
    // Unlike Save n Exit, Save Schedule keeps the editor open.
    EXPECT_TRUE(editor->isVisible());
}

TEST_F(EditorWindow, DoubleClickOnATimedLineFillsTheFieldsAndShowsItsFileReadOnly)
{
    RTTYSchedule* editor = open();
    QListWidgetItem* item = editor->scheduleList()->item(1);
    editor->scheduleList()->setCurrentItem(item);
    // A click first: the view takes a double-click only on the line it was pressed on.
    const QPoint at = editor->scheduleList()->visualItemRect(item).center();
    QTest::mouseClick(editor->scheduleList()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(editor->scheduleList()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(editor->lineEdit(RTTYSchedule::IDC_DATE)->text(), "07/15/2026");
    // The time field keeps the row's "t" suffix.
    EXPECT_EQ(editor->lineEdit(RTTYSchedule::IDC_TIME)->text(), "18:00:00t");
    EXPECT_EQ(editor->fileSelect()->currentText(), "news.txt");
    EXPECT_EQ(editor->lineEdit(RTTYSchedule::IDC_FILE_NAME)->text(), "news.txt");
    EXPECT_EQ(editor->textView()->toPlainText(), QString(3000, 'N'));
    EXPECT_TRUE(editor->textView()->isReadOnly());
    // 3000 / 5.5 = 545.45 s, truncated to 545 s = 9:05, right-aligned in 7 characters.
    EXPECT_EQ(editor->lineEdit(RTTYSchedule::IDC_DURATION)->text(), "   9:05");  // 3000 / 5.5 s
}

TEST_F(EditorWindow, EnterShowsAFileEscIsSwallowedAndDownDropsTheFileList)
{
    // 5501 / 5.5 = 1000.18 s, truncated to 1000 s = 16:40.
    writeFile("data/five.txt", std::string(5501, 'x'));
    RTTYSchedule* editor = open();
    editor->lineEdit(RTTYSchedule::IDC_FILE_NAME)->setText("five.txt");
    QTest::keyClick(editor->lineEdit(RTTYSchedule::IDC_FILE_NAME), Qt::Key_Return);
    EXPECT_EQ(editor->lineEdit(RTTYSchedule::IDC_DURATION)->text(), "  16:40");
    EXPECT_EQ(beeps_, 0);

    editor->fileSelect()->setEditText("nope.txt");
    // Enter on the list shows the file named in the combo; a missing file puts the error text in
    // the view and beeps once.
    QTest::keyClick(editor->scheduleList(), Qt::Key_Return);
    EXPECT_EQ(editor->textView()->toPlainText(), "[PrintFile :Cannot open nope.txt input file.]");
    EXPECT_EQ(beeps_, 1);

    QTest::keyClick(editor->lineEdit(RTTYSchedule::IDC_DATE), Qt::Key_Escape);
    EXPECT_TRUE(editor->isVisible());
    // Down in either widget drops the file list; it is hidden after each check so the next key
    // starts from a closed popup.
    for (QWidget* w : std::initializer_list<QWidget*>{editor->textView(), editor->scheduleList()}) {
        QTest::keyClick(w, Qt::Key_Down);
        EXPECT_TRUE(editor->fileSelect()->view()->isVisible());
        editor->fileSelect()->hidePopup();
    }
}

TEST_F(EditorWindow, TheFileListSortsByDateKeepsBlanksAndSaysWhenNothingMatches)
{
    writeFile("data/b file.txt", "b");
    const std::string folder = "data/";
    // UTIME_OMIT leaves the access time unchanged, while the second entry sets the modification
    // time in whole seconds.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 0}};
    ::utimensat(AT_FDCWD, (folder + "news.txt").c_str(), times, 0);
    RTTYSchedule* editor = open();
    EXPECT_EQ(editor->fileSelect()->itemText(0), "b file.txt");  // by name
    EXPECT_EQ(editor->fileSelect()->itemText(1), "news.txt");
    times[1] = {1'800'000'000, 0};
    ::utimensat(AT_FDCWD, (folder + "news.txt").c_str(), times, 0);
    editor->checkBox(RTTYSchedule::IDC_SORT_BY_DATE)->click();
    // The list is rebuilt when the popup is shown, so opening and closing it applies the new sort
    // before it is read.
    editor->fileSelect()->showPopup();
    editor->fileSelect()->hidePopup();
    EXPECT_EQ(editor->fileSelect()->itemText(0), "news.txt");  // the newest first
    EXPECT_EQ(editor->fileSelect()->itemText(1), "b file.txt");

    // A filter that matches nothing yields the notice as the current text, with 36 entries in the
    // list.
    editor->lineEdit(RTTYSchedule::IDC_FILTER)->setText("*.xyz");
    editor->fileSelect()->showPopup();
    editor->fileSelect()->hidePopup();
    EXPECT_EQ(editor->fileSelect()->currentText(), "$ ***** No Files Found *****");
    EXPECT_EQ(editor->fileSelect()->count(), 36);
}

TEST_F(EditorWindow, ASaveWrapsAtTheSlidersColumnWhateverTheFont)
{
    RTTYSchedule* editor = open();
    showForEditing(editor, "wrapped.txt");
    EXPECT_EQ(editor->marginSlider()->value(), 425);
    EXPECT_FALSE(editor->textView()->isReadOnly());
    QFont huge = editor->textView()->font();
    huge.setPointSize(30);
    editor->textView()->setFont(huge);
    // 60 characters; adding the next word makes 69, one past column 68, so a break falls after
    // these 60.
    const std::string words = "abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi ";  // 60
    editor->textView()->setPlainText(QString::fromStdString(words + "abcdefghi end\nsecond line"));
    click(editor, RTTYSchedule::IDC_EDIT_SAVE);
    // The soft break at the wrap column is saved as "\r\r\n", and the typed newline as "\r\n".
    EXPECT_EQ(readFile("data/wrapped.txt"), words + "\r\r\nabcdefghi end\r\nsecond line");

    // R takes the slider's margin: 500 gives the whole 80 columns.
    editor->marginSlider()->setValue(500);
    click(editor, RTTYSchedule::IDC_REWRAP);
    EXPECT_EQ(editor->editor().wrapColumn(), 80);
    click(editor, RTTYSchedule::IDC_EDIT_SAVE);
    // At column 80 the first line, 60 + 13 = 73 characters, fits, so no soft break is written.
    EXPECT_EQ(readFile("data/wrapped.txt"), words + "abcdefghi end\r\nsecond line");
    // Neither save raised a question for the operator.
    EXPECT_TRUE(asker_.asked.empty());
}

TEST_F(EditorWindow, ASaveThatFailsKeepsTheFileAndTheText)
{
    writeFile("data/keep.txt", "old text\r\n");
    RTTYSchedule* editor = open();
    showForEditing(editor, "keep.txt");
    editor->textView()->setPlainText("the operator's new text");
    {
        quorvel::testing::ReadOnlyFolder readOnly("data");
        // Without a folder that really refuses writes, the failing save below would prove nothing.
        ASSERT_TRUE(readOnly.effective());
        click(editor, RTTYSchedule::IDC_EDIT_SAVE);
    }
    // The old contents survive because the save stops at creating its temporary file.
    EXPECT_EQ(readFile("data/keep.txt"), "old text\r\n");
    EXPECT_EQ(editor->textView()->toPlainText(), "the operator's new text");
    ASSERT_EQ(asker_.asked.size(), 1u);
    EXPECT_EQ(asker_.asked[0],
              "Quorvel Editor: CmEditSave : Cannot open <data/keep.txt> file: cannot create a temporary file: "
              "Permission denied");
}

TEST_F(EditorWindow, TextsComeBackByteForByte)
{
    // Latin-1 bytes (a no-break space among them), and 100 KB of lines.
    const std::string latin = "caf\xE9 \xA0 \xFF\xB0\r\nline two\r\n";
    std::string big;
    // 1700 lines of 58 letters plus CR LF make 102,000 bytes.
    for (int i = 0; i < 1700; ++i)
        big += std::string(58, char('a' + i % 26)) + "\r\n";
    writeFile("data/latin.txt", latin);
    writeFile("data/big.txt", big);
    RTTYSchedule* editor = open();
    // Each file is shown for editing, saved under a "copy-" name, and the copy must match the
    // original byte for byte.
    for (const auto& [name, bytes] : {std::pair{std::string("latin.txt"), latin}, std::pair{std::string("big.txt"), big}}) {
        showForEditing(editor, name);
        editor->lineEdit(RTTYSchedule::IDC_FILE_NAME)->setText(QString::fromStdString("copy-" + name));
        click(editor, RTTYSchedule::IDC_EDIT_SAVE);
        EXPECT_EQ(readFile("data/copy-" + name), bytes) << name;
    }
    EXPECT_GT(big.size(), 100'000u);
}

}  // namespace
