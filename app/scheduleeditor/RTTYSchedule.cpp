/*
 * Builds the schedule editor's window from dialog-unit rectangles and keeps its widgets and the
 * ScheduleEditor's view record in step. Every action goes through run: pull copies the widgets
 * into the view, the editor's handler works on it, and push writes the result back, with updating_
 * dropping any handler reached while push is writing. Version counters let push rebuild the list,
 * the combo and the text view only when the editor changed them. An application-wide event filter
 * hands Enter, Escape and Down from this window's controls to the editor's OnKey, with the control
 * that had them. Station gives the editor the main dialog's settings, log and message box.
 */
#include "app/scheduleeditor/RTTYSchedule.h"

#include "app/Latin1Text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>
#include <initializer_list>

namespace quorvel {

namespace {

// A button of a row, with the room its check box takes beside the caption.
struct Caption {
    QAbstractButton* button;
    // Pixels that a check box's indicator takes from the caption's room; zero for a plain push
    // button.
    int indicatorPixels = 0;
};

// The template was drawn for a narrower font than the station's: where a
// caption is wider than its button, its row is set in a smaller size of the
// font, down to 6 points. The captions of a row share that one size (the
// largest at which every one of them fits), so that the row reads as one.
void fitCaptions(std::initializer_list<Caption> row)
{
    // The size only ever shrinks, so each caption starts at the size the earlier ones needed and
    // the loop ends at the smallest. For example, at 9 points, if the first caption fits at 8 and
    // the second at 8.5, the row ends at 8.
    double size = row.begin()->button->font().pointSizeF();
    for (const Caption& c : row) {
        QFont font = c.button->font();
        font.setPointSizeF(size);
        // Six pixels of the button stay free beside the caption. A 60-pixel check box with an
        // 18-pixel indicator leaves 36 for its text.
        const int room = c.button->width() - c.indicatorPixels - 6;
        // The loop stops at 6 points even when the caption still does not fit there.
        while (size > 6.0 && QFontMetrics(font).horizontalAdvance(c.button->text()) > room) {
            size -= 0.5;
            font.setPointSizeF(size);
        }
    }
    // A second pass is needed because a later caption may have shrunk the size after an earlier
    // button was already measured.
    for (const Caption& c : row) {
        QFont font = c.button->font();
        font.setPointSizeF(size);
        c.button->setFont(font);
    }
}

void setTextIfChanged(QLineEdit* edit, const std::string& text)
{
    const QString value = latin1(text);
    // Writing only a changed value leaves the edit's cursor and selection alone when push rewrites
    // every field.
    if (edit->text() != value)
        edit->setText(value);
}

}  // namespace

// The running station as the editor sees it.
class RTTYSchedule::Station final : public ScheduleEditorStation {
public:
    // Holds references to the main dialog and the editor window and owns neither.
    Station(CQuorvelDlg& dlg, RTTYSchedule& window) : dlg_(dlg), window_(window) {}
    int mode() const override { return dlg_.st.MODE; }
    void setPskCenterFreq(float hz) override { dlg_.st.pskCenterFreq = hz; }
    std::string dataPath() const override { return dlg_.QELTDataPath.get(); }
    std::string schedulePath() const override { return dlg_.m_schedulePath.get(); }
    std::string spacedCallsign() const override { return dlg_.st.spacedCallsign.get(); }
    std::string cwIdHelpLine() const override { return dlg_.st.cwIdHelpLine.get(); }
    void log(const std::string& line) override { dlg_.AddLog(line); }
    void showBox(const std::string& text) override
    {
        dlg_.asker().ask(text, "Quorvel Editor", platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
    }
    void beep() override
    {
        // beep is a replaceable function member; an empty one makes the beep silent.
        if (window_.beep)
            window_.beep();
    }

private:
    CQuorvelDlg& dlg_;
    RTTYSchedule& window_;
};

// editor_ is given *station_, so station_ has to be constructed before it.
RTTYSchedule::RTTYSchedule(CQuorvelDlg& dlg, QWidget* parent)
    : QDialog(parent),
      beep([] { QApplication::beep(); }),
      dlg_(dlg),
      station_(std::make_unique<Station>(dlg, *this)),
      editor_(std::make_unique<ScheduleEditor>(dlg.clock(), *station_))
{
    setFont(StationFont());
    units_ = DialogUnits(font());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    buildControls();
    // The window's size is fixed at 351 by 275 dialog units, converted with the station font's
    // units.
    setFixedSize(units_.rect(0, 0, 351, 275).size());
    // The editor sets up its view first; push then shows that view in the widgets that
    // buildControls made.
    editor_->OnInitDialog();
    push();
    // The filter sees key presses for every window of the application; the destructor removes it
    // again.
    qApp->installEventFilter(this);
}

RTTYSchedule::~RTTYSchedule()
{
    qApp->removeEventFilter(this);
}

void RTTYSchedule::buildControls()
{
    auto place = [this](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(units_.rect(x, y, width, height));
    };
    auto label = [&](const char* text, int x, int y, int w, int h) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        place(l, x, y, w, h);
        return l;
    };
    auto edit = [&](int x, int y, int w, int h) {
        auto* e = new QLineEdit(this);
        place(e, x, y, w, h);
        return e;
    };
    // A null handler leaves the click to the caller's own connect, as Save-n-Exit, Cancel and the
    // edit Save do.
    auto push = [&](int id, const char* caption, int x, int y, int w, int h, void (ScheduleEditor::*handler)()) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        // No button may become the default, so Enter in a field is not taken as a click and can
        // reach the editor through the event filter.
        b->setAutoDefault(false);
        b->setDefault(false);
        place(b, x, y, w, h);
        if (handler)
            connect(b, &QPushButton::clicked, this, [this, handler] { run([this, handler] { (*editor_.*handler)(); }); });
        buttons_[id] = b;
        return b;
    };

    push(IDC_DELETE, "Delete", 304, 1, 38, 12, &ScheduleEditor::CmDelete);
    m_autoTimeCheck = push(IDC_AUTO_TIME, "Auto Time", 7, 7, 29, 14, &ScheduleEditor::CmAutoTime);
    m_autoTimeCheck->setCheckable(true);
    push(IDC_SAVE_SCHEDULE, "Save", 39, 7, 27, 14, &ScheduleEditor::CmSaveSchedule);
    // Save-n-Exit goes through accept, which closes only if the editor's OnOK agrees.
    connect(push(IDOK_SAVE_N_EXIT, "Save-n-Exit", 65, 7, 48, 14, nullptr), &QPushButton::clicked, this,
            &RTTYSchedule::accept);
    connect(push(IDCANCEL_CANCEL, "Cancel", 113, 7, 34, 14, nullptr), &QPushButton::clicked, this,
            &RTTYSchedule::reject);
    label("Filter", 153, 10, 25, 8);
    m_filterEdit = edit(181, 7, 117, 12);
    push(IDC_REPLACE, "Replace", 304, 12, 38, 13, &ScheduleEditor::CmReplace);

    m_dateEdit = edit(7, 25, 51, 12);
    m_timeEdit = edit(60, 25, 46, 12);
    m_fileSelect = new DropDownComboBox(this);
    m_fileSelect->setEditable(true);
    m_fileSelect->setInsertPolicy(QComboBox::NoInsert);
    m_fileSelect->setMaxVisibleItems(20);
    place(m_fileSelect, 108, 25, 193, 12);
    // Runs just before the list drops down, so the editor can fill the combo first.
    m_fileSelect->beforePopup = [this] { run([this] { editor_->OnDropdownFileCombo(); }); };
    connect(m_fileSelect, &QComboBox::activated, this,
            [this](int) { run([this] { editor_->OnSelchangeFileCombo(); }); });
    push(IDC_INSERT, "Insert", 304, 25, 38, 12, &ScheduleEditor::CmInsert);

    label("Date", 10, 38, 20, 8);
    label("Time", 64, 38, 20, 8);
    label("Filename", 107, 38, 40, 8);
    label("Size", 271, 38, 20, 8);
    label("Dur", 311, 38, 20, 8);
    m_sortByDateCheck = new QCheckBox(QStringLiteral("Sort-By-Date"), this);
    place(m_sortByDateCheck, 174, 38, 64, 10);

    m_scheduleList = new QListWidget(this);
    m_scheduleList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_scheduleList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(m_scheduleList, 7, 48, 335, 81);
    connect(m_scheduleList, &QListWidget::itemDoubleClicked, this,
            [this] { run([this] { editor_->OnDblclkScheduleList(); }); });

    label("Dur", 10, 134, 13, 10);
    m_durationEdit = edit(27, 133, 42, 12);
    m_durationEdit->setReadOnly(true);
    m_durationEdit->setAlignment(Qt::AlignRight);
    m_editCheck = new QCheckBox(QStringLiteral("Edit"), this);
    place(m_editCheck, 74, 134, 28, 10);
    connect(m_editCheck, &QCheckBox::clicked, this, [this] { run([this] { editor_->CmEditMode(); }); });
    m_fileNameEdit = edit(107, 132, 166, 12);
    // pull does not copy the text view, so the text is read here. The lambda captures it by
    // reference, which holds because run calls the handler before it returns.
    connect(push(IDC_EDIT_SAVE, "Save", 279, 133, 31, 10, nullptr), &QPushButton::clicked, this, [this] {
        const std::string text = textViewBytes();
        run([this, &text] { editor_->CmEditSave(text); });
    });
    push(IDC_CLEAR, "Clear", 310, 133, 31, 10, &ScheduleEditor::CmClear);
    label("1         2         3         4         5         6         7         8", 44, 146, 286, 9);
    label("12345678901234567890123456789012345678901234567890123456789012345678901234567890", 8, 153, 334, 9);

    // A fixed-pitch view as wide as the editor's wrap column (wrapPixels).
    m_textView = new QTextEdit(this);
    m_textView->setAcceptRichText(false);
    // The wrap width in pixels comes from wrapPixels and is set by push.
    m_textView->setLineWrapMode(QTextEdit::FixedPixelWidth);
    m_textView->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_textView->document()->setDocumentMargin(1);
    place(m_textView, 7, 163, 335, 95);

    push(IDC_REWRAP, "R", 330, 260, 14, 12, &ScheduleEditor::CmRewrap);
    m_marginSlider = new QSlider(Qt::Horizontal, this);
    m_marginSlider->setRange(0, ScheduleEditor::kSliderMax);
    m_marginSlider->setTickPosition(QSlider::NoTicks);
    place(m_marginSlider, 7, 264, 322, 8);
    connect(m_marginSlider, &QSlider::sliderReleased, this,
            [this] { run([this] { editor_->OnReleasedcaptureSlider(); }); });

    // The rows of captions: the buttons above the list, the column of buttons
    // at its right, the row above the text view, and the two that stand alone.
    constexpr int kIndicator = 18;
    // Each call is one row of captions that share a single point size.
    fitCaptions({{m_autoTimeCheck}, {button(IDC_SAVE_SCHEDULE)}, {button(IDOK_SAVE_N_EXIT)},
                 {button(IDCANCEL_CANCEL)}});
    fitCaptions({{button(IDC_DELETE)}, {button(IDC_REPLACE)}, {button(IDC_INSERT)}});
    fitCaptions({{m_editCheck, kIndicator}, {button(IDC_EDIT_SAVE)}, {button(IDC_CLEAR)}});
    fitCaptions({{m_sortByDateCheck, kIndicator}});
    fitCaptions({{button(IDC_REWRAP)}});
}

// Returns null for an id that buildControls never created.
QPushButton* RTTYSchedule::button(int id) const
{
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

QLineEdit* RTTYSchedule::lineEdit(int id) const
{
    switch (id) {
    case IDC_DATE: return m_dateEdit;
    case IDC_TIME: return m_timeEdit;
    case IDC_FILTER: return m_filterEdit;
    case IDC_FILE_NAME: return m_fileNameEdit;
    case IDC_DURATION: return m_durationEdit;
    default: return nullptr;
    }
}

QCheckBox* RTTYSchedule::checkBox(int id) const
{
    switch (id) {
    case IDC_SORT_BY_DATE: return m_sortByDateCheck;
    case IDC_EDIT_MODE: return m_editCheck;
    default: return nullptr;
    }
}

std::string RTTYSchedule::textViewBytes() const
{
    // The raw text keeps a no-break space (byte 160) as it is; blocks end in U+2029.
    QString text = m_textView->document()->toRawText();
    // Paragraph and line separators become '\n' before bytesOf turns the text into bytes.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return bytesOf(text);
}

void RTTYSchedule::ShowEditor()
{
    // Clears only the minimized bit, so a minimized editor comes back at its previous size.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    // Without a display there is nothing to raise.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
        activateWindow();
    }
}

void RTTYSchedule::GetSchedule(const std::string& path)
{
    run([&] { editor_->GetSchedule(path); });
}

void RTTYSchedule::SaveSchedule(const std::string& path)
{
    run([&] { editor_->SaveSchedule(path); });
}

void RTTYSchedule::FillFileList()
{
    run([this] { editor_->FillFileList(); });
}

int RTTYSchedule::PrintFile(const std::string& name)
{
    int result = 1;
    run([&] { result = editor_->PrintFile(name); });
    return result;
}

void RTTYSchedule::run(const std::function<void()>& handler)
{
    // While push is writing, widget signals could reach a handler, so any handler is dropped at
    // that time.
    if (updating_)
        return;
    pull();
    handler();
    push();
}

void RTTYSchedule::pull()
{
    ScheduleEditorView& v = editor_->view();
    v.date = bytesOf(m_dateEdit->text());
    v.time = bytesOf(m_timeEdit->text());
    v.combo = bytesOf(m_fileSelect->currentText());
    const int index = m_fileSelect->currentIndex();
    // The selection counts only when the edit text still equals that item's text. With item 2
    // "a.txt" and "a.tx" typed, comboSelected is -1.
    v.comboSelected = index >= 0 && m_fileSelect->itemText(index) == m_fileSelect->currentText() ? index : -1;
    v.filter = bytesOf(m_filterEdit->text());
    v.fileName = bytesOf(m_fileNameEdit->text());
    v.autoTime = m_autoTimeCheck->isChecked();
    v.sortByDate = m_sortByDateCheck->isChecked();
    v.edit = m_editCheck->isChecked();
    v.slider = m_marginSlider->value();
    const QListWidgetItem* current = m_scheduleList->currentItem();
    // A current item that is not selected gives -1, the same as no item at all.
    v.selectedRow = current && current->isSelected() ? m_scheduleList->currentRow() : -1;
}

void RTTYSchedule::push()
{
    const ScheduleEditorView& v = editor_->view();
    updating_ = true;
    if (windowTitle() != latin1(v.title))
        setWindowTitle(latin1(v.title));

    // The list is cleared and refilled only when the editor's row version moved, not on every
    // push.
    if (v.rowsVersion != rowsVersion_) {
        rowsVersion_ = v.rowsVersion;
        m_scheduleList->clear();
        for (const EditorListRow& row : v.rows)
            m_scheduleList->addItem(latin1(row.text));
    }
    // The selection is set after any refill, because clear drops it.
    if (v.selectedRow >= 0) {
        m_scheduleList->setCurrentRow(v.selectedRow);
    } else {
        m_scheduleList->clearSelection();
        m_scheduleList->setCurrentRow(-1);
    }

    if (v.comboRowsVersion != comboRowsVersion_) {
        comboRowsVersion_ = v.comboRowsVersion;
        m_fileSelect->clear();
        for (const std::string& row : v.comboRows)
            m_fileSelect->addItem(latin1(row));
    }
    // An index outside the combo's items clears the selection; the edit text is then set on its
    // own below.
    if (v.comboSelected >= 0 && v.comboSelected < m_fileSelect->count())
        m_fileSelect->setCurrentIndex(v.comboSelected);
    else
        m_fileSelect->setCurrentIndex(-1);
    if (m_fileSelect->currentText() != latin1(v.combo))
        m_fileSelect->setEditText(latin1(v.combo));

    setTextIfChanged(m_dateEdit, v.date);
    setTextIfChanged(m_timeEdit, v.time);
    setTextIfChanged(m_filterEdit, v.filter);
    setTextIfChanged(m_fileNameEdit, v.fileName);
    setTextIfChanged(m_durationEdit, v.duration);
    m_fileNameEdit->setReadOnly(v.fileNameReadOnly);
    m_textView->setReadOnly(v.textReadOnly);
    m_autoTimeCheck->setChecked(v.autoTime);
    m_sortByDateCheck->setChecked(v.sortByDate);
    m_editCheck->setChecked(v.edit);
    m_marginSlider->setValue(v.slider);
    // The text view is replaced only when the editor's text version moved, so typing in the view
    // survives later pushes.
    if (v.textVersion != textVersion_) {
        textVersion_ = v.textVersion;
        m_textView->setPlainText(latin1(v.text));
    }
    // The wrap column can change between pushes (through the slider and CmRewrap, for instance),
    // so the pixel width is checked every time.
    if (m_textView->lineWrapColumnOrWidth() != wrapPixels())
        m_textView->setLineWrapColumnOrWidth(wrapPixels());
    updating_ = false;
}

int RTTYSchedule::wrapPixels() const
{
    // The view shows the lines as a save writes them: in its fixed-pitch font,
    // `column` characters are as wide as `column` x's, and words move to the
    // next line whole, the blanks after them hanging past the edge.
    const int column = editor_->wrapColumn();
    const QFontMetricsF metrics(m_textView->font());
    const double text = metrics.horizontalAdvance(QString(column, QLatin1Char('x')));
    // Example: a column of 70 characters at 7 pixels each is 490, plus two margins of 1 makes 492,
    // and with the ceiling and the extra pixel the result is 493.
    return int(std::ceil(text + 2 * m_textView->document()->documentMargin())) + 1;
}

void RTTYSchedule::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    bool reloaded = false;
    // OnShowWindow reports a reload; only then is a minimized editor restored.
    run([&] { reloaded = editor_->OnShowWindow(); });
    if (reloaded && (windowState() & Qt::WindowMinimized))
        setWindowState(windowState() & ~Qt::WindowMinimized);
}

void RTTYSchedule::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // The hide also calls OnShowWindow, and its result is ignored here.
    run([this] { editor_->OnShowWindow(); });
}

void RTTYSchedule::keyPressEvent(QKeyEvent* event)
{
    // Esc never closes the editor, also when no control has the focus.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void RTTYSchedule::accept()
{
    bool hide = false;
    run([&] { hide = editor_->OnOK(); });
    // If OnOK returns false, the editor stays open.
    if (hide)
        QDialog::accept();
}

void RTTYSchedule::reject()
{
    run([this] { editor_->OnCancel(); });
    // Cancel always closes, after the editor has had its OnCancel.
    QDialog::reject();
}

bool RTTYSchedule::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A key that a control let pass reaches the window itself: it was handled
    // (or let through) already.
    if (!widget || widget == this || widget->window() != this)
        return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    ScheduleEditor::Key key;
    switch (keyEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: key = ScheduleEditor::Key::Enter; break;
    case Qt::Key_Escape: key = ScheduleEditor::Key::Escape; break;
    case Qt::Key_Down: key = ScheduleEditor::Key::Down; break;
    // Every other key goes on to the control as usual.
    default: return false;
    }
    ScheduleEditor::Focus focus = ScheduleEditor::Focus::Other;
    // The text edit gets its key events through both itself and its viewport, so both count as the
    // text view.
    if (widget == m_textView || widget == m_textView->viewport())
        focus = ScheduleEditor::Focus::TextView;
    else if (widget == m_fileNameEdit)
        focus = ScheduleEditor::Focus::FileName;
    ScheduleEditor::KeyResult result;
    // The editor is told whether the combo's list is showing, since Enter and Down can mean
    // something different then.
    run([&] { result = editor_->OnKey(key, focus, m_fileSelect->view()->isVisible()); });
    if (result.dropFileList)
        m_fileSelect->showPopup();
    // A consumed key never reaches the control; an unconsumed one goes on to it.
    return result.consumed;
}

}  // namespace quorvel
