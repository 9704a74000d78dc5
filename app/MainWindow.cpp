#include "app/MainWindow.h"

#include "app/AboutDlg.h"
#include "app/SoundCardSetup.h"
#include "app/Latin1Text.h"
#include "app/QueueModel.h"
#include "app/scheduleeditor/RTTYSchedule.h"
#include "resources/MenuResource.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QStyle>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

namespace quorvel {

using namespace ids;

namespace {

// The chat-user list: reports the clicks that the station handles. A click
// is reported when its button comes up, after the view has changed the
// selection; the second click of a double-click is a double-click only.
class ChatUserView final : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

    std::function<void()> leftClicked;
    std::function<void()> rightClicked;
    std::function<void()> rightDoubleClicked;

    // The width that column `column` needs to show every row's text whole.
    int textWidth(int column) const { return sizeHintForColumn(column); }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        QTreeWidget::mouseDoubleClickEvent(event);
        doubleClick_ = true;
        if (event->button() == Qt::RightButton && rightDoubleClicked)
            rightDoubleClicked();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QTreeWidget::mouseReleaseEvent(event);
        if (std::exchange(doubleClick_, false))
            return;
        if (event->button() == Qt::LeftButton && leftClicked)
            leftClicked();
        else if (event->button() == Qt::RightButton && rightClicked)
            rightClicked();
    }

private:
    bool doubleClick_ = false;
};

constexpr int kRowIdRole = Qt::UserRole;

std::uint64_t rowIdOf(const QTreeWidgetItem* item)
{
    return item->data(0, kRowIdRole).toULongLong();
}

}  // namespace


MainWindow::MainWindow(CQuorvelDlg& dlg) : dlg_(dlg)
{
    setFont(StationFont());
    units_ = DialogUnits(font());

    setWindowTitle(QStringLiteral("Quorvel"));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    buildMenu();
    // The menu bar does not wrap as the old one did, so the window is as wide as
    // its menus: the template's 351 units are spread over that width, leaving
    // no empty strip beside the controls.
    units_.fitWidth(351, menuBar_->sizeHint().width());
    buildControls();
    const QRect client = dialogRect(0, 0, 351, 354);
    setFixedSize(client.width(), client.height() + menuBar_->sizeHint().height());

    qApp->installEventFilter(this);
    dlg_.setWindow(this);
    // A refresh posted just before the window goes away must find out that it did.
    dlg_.view.notifier.setWake([this, alive = std::weak_ptr<bool>(alive_)] {
        dlg_.pump().post([this, alive] {
            if (alive.lock())
                refresh();
        });
    });
    refresh();
}

MainWindow::~MainWindow()
{
    // The schedule editor, a child of this window, goes with it.
    dlg_.setWindow(nullptr);
    dlg_.view.notifier.setWake({});
    qApp->removeEventFilter(this);
}

void MainWindow::endModalLoops()
{
    // A widget that is hidden leaves the modal stack at once; the bound only
    // guards against one that refuses to go.
    for (int left = 64; left > 0; --left) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->hide();
    }
}

void MainWindow::showAboutBox()
{
    auto* box = new CAboutDlg(dlg_.AboutBoxLines(), this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::showSoundCardSetup()
{
    auto* setup = new SoundCardSetup(dlg_, this);
    setup->setAttribute(Qt::WA_DeleteOnClose);
    setup->open();
}

ScheduleEditorWindow* MainWindow::makeScheduleEditor()
{
    return new RTTYSchedule(dlg_, this);
}

std::vector<std::string> MainWindow::chooseFiles(const std::string& title, const std::string& folder)
{
    std::vector<std::string> chosen;
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        dlg_.AddLog("OnAddMultipleFiles : No display to show the file dialog on, no file added");
        return chosen;
    }
    const QStringList names = QFileDialog::getOpenFileNames(
        this, QString::fromLatin1(title.c_str()), QString::fromLocal8Bit(folder.c_str()),
        QStringLiteral("TXT Files (*.txt);;DOC Files (*.doc);;Pictures (*.pix);;All Files (*)"));
    for (const QString& name : names)
        chosen.push_back(name.toLocal8Bit().toStdString());
    return chosen;
}

void MainWindow::openInEditor(const std::string& path)
{
    openInOutsideEditor(path, [this](const std::string& line) { dlg_.AddLog(line); });
}

void MainWindow::exitProcess(int status)
{
    endProcess(status);
}

QRect MainWindow::dialogRect(int x, int y, int w, int h) const
{
    return units_.rect(x, y, w, h, menuBar_ ? menuBar_->sizeHint().height() : 0);
}

QAction* MainWindow::action(unsigned id) const
{
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QPushButton* MainWindow::button(int id) const
{
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

QLineEdit* MainWindow::field(int id) const
{
    auto it = fields_.find(id);
    return it == fields_.end() ? nullptr : it->second;
}

void MainWindow::buildMenu()
{
    menuBar_ = new QMenuBar(this);
    // The menus of resource 133 fit the template's width with the narrow item
    // spacing of the desktop they were made for; Qt's menu bar does not wrap.
    std::vector<QMenu*> open;
    for (const auto& item : resources::mainMenu()) {
        switch (item.kind) {
        case resources::MenuItem::PopupBegin: {
            QMenu* menu = open.empty() ? menuBar_->addMenu(QString::fromLatin1(item.caption))
                                       : open.back()->addMenu(QString::fromLatin1(item.caption));
            open.push_back(menu);
            break;
        }
        case resources::MenuItem::PopupEnd:
            open.pop_back();
            break;
        case resources::MenuItem::Separator:
            open.back()->addSeparator();
            break;
        case resources::MenuItem::Command: {
            QAction* action = new QAction(QString::fromLatin1(item.caption), this);
            // Option toggles and choices show their state; commands have no mark.
            action->setCheckable(item.checkable);
            const unsigned id = item.id;
            connect(action, &QAction::triggered, this, [this, id] {
                dlg_.OnCommand(id);
                menuVersion_ = ~0ull;
                refresh();
            });
            if (open.empty())
                menuBar_->addAction(action);
            else
                open.back()->addAction(action);
            actions_[id] = action;
            break;
        }
        }
    }
}

void MainWindow::buildControls()
{
    auto place = [this](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(dialogRect(x, y, width, height));
    };
    // A group's caption sits on its frame line, half of it above: the frame's
    // top edge runs through the middle of the caption, as the template has it.
    const int captionHeight = QFontMetrics(font()).height();
    const QString groupStyle = QStringLiteral(
                                   "QGroupBox { border: 1px solid palette(mid); margin-top: %1px; }"
                                   "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                                   " left: %2px; padding: 0px 2px; }")
                                   .arg(captionHeight / 2)
                                   .arg(units_.rect(0, 0, 4, 0).width());
    auto group = [&](const char* caption, int x, int y, int w, int h) {
        auto* box = new QGroupBox(QString::fromLatin1(caption), this);
        box->setStyleSheet(groupStyle);
        place(box, x, y, w, h);
        box->lower();
        groups_.push_back(box);
    };
    auto label = [&](const char* text, int x, int y) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->move(dialogRect(x, y, 0, 0).topLeft());
        l->adjustSize();
    };
    auto edit = [&](int id, int x, int y, int w, int h, bool centred = true) {
        auto* e = new QLineEdit(this);
        e->setReadOnly(true);
        if (centred)
            e->setAlignment(Qt::AlignCenter);
        place(e, x, y, w, h);
        fields_[id] = e;
    };
    // `before` runs ahead of the command.
    auto push = [&](int id, const char* caption, int x, int y, int w, int h, std::function<void()> before = {}) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setAutoDefault(false);
        b->setDefault(false);
        place(b, x, y, w, h);
        connect(b, &QPushButton::clicked, this, [this, id, before] {
            if (before)
                before();
            dlg_.OnCommand(unsigned(id));
        });
        buttons_[id] = b;
    };

    fileCombo_ = new QComboBox(this);
    fileCombo_->setEditable(true);
    fileCombo_->setInsertPolicy(QComboBox::NoInsert);
    place(fileCombo_, 6, 4, 325, 12);
    connect(fileCombo_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!updating_)
            dlg_.view.setComboText(bytesOf(text));
        miscVersion_ = dlg_.view.miscVersion;
    });
    push(IDC_RELOAD_FILES, "R", 334, 4, 10, 12);

    queueList_ = new QListView(this);
    queueModel_ = new QueueModel(queueList_);
    queueList_->setModel(queueModel_);
    queueList_->setUniformItemSizes(true);
    queueList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    place(queueList_, 6, 18, 339, 79);
    QItemSelectionModel* selection = queueList_->selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this, [this] {
        if (updating_)
            return;
        std::vector<std::size_t> selected;
        for (const QModelIndex& index : queueList_->selectionModel()->selectedRows())
            selected.push_back(std::size_t(index.row()));
        std::sort(selected.begin(), selected.end());
        dlg_.m_queueList.setSelected(std::move(selected));
    });
    connect(selection, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (!updating_)
            dlg_.m_queueList.setCurrent(current.isValid() ? current.row() : -1);
    });
    connect(queueList_, &QListView::doubleClicked, this, [this] { dlg_.OnDblclkQueue(); });

    group("Status", 6, 98, 181, 84);
    label("CWId", 19, 106);
    edit(IDC_CWID_COUNTDOWN, 12, 115, 33, 12);
    label("SendQueue", 10, 130);
    edit(IDC_CHARS_LEFT, 11, 140, 33, 12);
    label("CountDown", 9, 154);
    edit(IDC_COUNTDOWN, 12, 165, 33, 12);

    auto* chatUsers = new ChatUserView(this);
    chatUsers_ = chatUsers;
    chatUsers_->setRootIsDecorated(false);
    chatUsers_->setUniformRowHeights(true);
    chatUsers_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    chatUsers_->setSelectionBehavior(QAbstractItemView::SelectRows);
    chatUsers_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    chatUsers_->setDragEnabled(false);
    // Rows stay in login order: a header click sorts nothing, and the columns
    // keep their places.
    chatUsers_->setSortingEnabled(false);
    chatUsers_->header()->setSortIndicatorShown(false);
    chatUsers_->header()->setSectionsMovable(false);
    chatUsers_->header()->setSectionsClickable(true);
    // The selection shows as clearly when the list does not have the focus.
    {
        QPalette palette = chatUsers_->palette();
        for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
            palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
        chatUsers_->setPalette(palette);
    }
    chatUsers_->setHeaderLabels({QStringLiteral("Chat User"), QStringLiteral("Login Time"),
                                 QStringLiteral("PID"), QStringLiteral("IP Address")});
    place(chatUsers_, 48, 106, 135, 56);
    // The columns keep the proportions of their widths (120, 140, 60 and 130)
    // and all four fit the empty list; a column widens to its longest text
    // (syncChatUsers), and the list then scrolls sideways within its frame.
    {
        const int columns[] = {120, 140, 60, 130};
        const int room = chatUsers_->width() - 2 * chatUsers_->frameWidth() -
                         chatUsers_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const int total = 120 + 140 + 60 + 130;
        for (int c = 0; c < 4; ++c) {
            chatColumnWidths_[std::size_t(c)] = columns[c] * room / total;
            chatUsers_->setColumnWidth(c, chatColumnWidths_[std::size_t(c)]);
        }
        chatUsers_->header()->setStretchLastSection(false);
        // Every row counts when a column is measured, not only those in view.
        chatUsers_->header()->setResizeContentsPrecision(-1);
        chatUsers_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    connect(chatUsers_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (updating_)
            return;
        for (int i = 0; i < chatUsers_->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = chatUsers_->topLevelItem(i);
            dlg_.m_chatUsers.setSelected(rowIdOf(item), item->isSelected());
        }
    });
    chatUsers->leftClicked = [this] { dlg_.OnClickChatList(); };
    chatUsers->rightClicked = [this] { dlg_.OnRclickChatList(); };
    chatUsers->rightDoubleClicked = [this] { dlg_.OnRdblclkChatList(); };
    connect(chatUsers_->header(), &QHeaderView::sectionClicked, this, [this] { dlg_.OnItemclickChatHeader(); });
    // Kill goes grey once it has done its work: the keyboard goes back to the
    // list it worked on, not on to the next control.
    push(IDC_KILL, "Kill", 94, 165, 25, 14, [this] {
        if (chatUsers_->isEnabled())
            chatUsers_->setFocus(Qt::OtherFocusReason);
    });
    buttons_[IDC_KILL]->setEnabled(false);

    group("Schedule", 191, 98, 49, 66);
    edit(IDC_SCHEDULE_STATUS, 195, 109, 40, 12);
    push(IDC_ENABLE, "Enable", 195, 126, 41, 14);
    push(IDC_DISABLE, "Disable", 195, 144, 41, 14);

    group("Transmit", 244, 98, 49, 67);
    edit(IDC_TRANSMIT_STATUS, 248, 109, 38, 12);
    push(IDC_TX_ON, "ON", 248, 126, 41, 14);
    push(IDC_TX_OFF, "OFF", 248, 144, 41, 14);

    group("Flow", 296, 98, 49, 84);
    edit(IDC_FLOW_STATUS, 301, 109, 38, 13);
    push(IDC_PAUSE, "Pause", 300, 126, 41, 14);
    push(IDC_RESUME, "Resume", 300, 144, 41, 14);
    push(IDC_CANCEL, "CANCEL", 300, 162, 41, 14);

    // The clock is a centred multi-line field: the date wraps onto two lines.
    clock_ = new QTextEdit(this);
    clock_->setReadOnly(true);
    clock_->setFrameShape(QFrame::Box);
    clock_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clock_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clock_->document()->setDocumentMargin(1);
    place(clock_, 216, 166, 57, 18);
    edit(IDC_SEND_FILE_NAME, 6, 187, 339, 12, false);

    sendText_ = new QPlainTextEdit(this);
    sendText_->setReadOnly(true);
    sendText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sendText_->document()->setDocumentMargin(0);
    place(sendText_, 6, 204, 339, 67);

    label("      1         2         3         4         5         6         7         8", 20, 272);
    label("12345678901234567890123456789012345678901234567890123456789012345678901234567890", 8, 279);

    logList_ = new QListWidget(this);
    place(logList_, 6, 289, 338, 56);
}

void MainWindow::showSendText(const std::string& bytes)
{
    // The text window shows a line end as one break, whether the file has LF,
    // CR LF or CR CR LF; the selection counts bytes of the file, so each byte
    // is mapped to the place where it shows.
    QString shown;
    shown.reserve(qsizetype(bytes.size()));
    sendTextPositions_.assign(bytes.size() + 1, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        sendTextPositions_[i] = int(shown.size());
        const char c = bytes[i];
        if (c == '\r') {
            // Part of the line end that follows, or a line end of its own.
            if (i + 1 < bytes.size() && (bytes[i + 1] == '\n' || bytes[i + 1] == '\r'))
                continue;
            shown.append(QChar('\n'));
            continue;
        }
        shown.append(QChar(static_cast<unsigned char>(c)));
    }
    sendTextPositions_[bytes.size()] = int(shown.size());
    sendText_->setPlainText(shown);
}

void MainWindow::refresh()
{
    // A hidden window (no display) keeps nothing up to date, and leaves the
    // change unacknowledged so that further changes do not wake it again;
    // showEvent catches up.
    if (!isVisible())
        return;
    dlg_.view.notifier.acknowledge();
    updating_ = true;

    std::uint64_t now = 0;
    for (const auto& [id, text] : dlg_.view.fields.changedSince(fieldsVersion_, &now)) {
        if (id == IDC_SEND_TEXT) {
            showSendText(text);
        } else if (id == IDC_CLOCK) {
            clock_->setPlainText(latin1(text));
            clock_->setAlignment(Qt::AlignCenter);
        } else if (QLineEdit* e = field(id)) {
            e->setText(latin1(text));
        }
    }
    fieldsVersion_ = now;

    syncQueue();
    syncFileCombo();
    syncLog();
    syncMenu();
    syncChatUsers();
    syncButtons();

    const std::string title = dlg_.view.getTitle();
    if (!title.empty() && windowTitle() != latin1(title))
        setWindowTitle(latin1(title));

    std::pair<int, int> selection;
    std::uint64_t miscVersion;
    std::string combo;
    {
        std::lock_guard lock(dlg_.view.miscMutex);
        selection = dlg_.view.textSelection;
        miscVersion = dlg_.view.miscVersion;
        combo = dlg_.view.comboText;
    }
    if (miscVersion != miscVersion_) {
        miscVersion_ = miscVersion;
        if (fileCombo_->currentText() != latin1(combo))
            fileCombo_->setEditText(latin1(combo));
        if (selection.first >= 0) {
            // The selection may belong to a text that has since been replaced by
            // a shorter one: keep it inside the text shown.
            const int last = sendText_->document()->characterCount() - 1;
            auto shown = [&](int byte) {
                const int at = byte < int(sendTextPositions_.size()) ? sendTextPositions_[std::size_t(byte)]
                                                                      : last;
                return std::min(at, last);
            };
            QTextCursor cursor = sendText_->textCursor();
            cursor.setPosition(shown(selection.first));
            cursor.setPosition(shown(selection.second), QTextCursor::KeepAnchor);
            sendText_->setTextCursor(cursor);
            sendText_->ensureCursorVisible();
        }
    }
    updating_ = false;
}

void MainWindow::syncQueue()
{
    // Lines, selection and current line as one state of the queue.
    SharedList::Snapshot queue = dlg_.m_queueList.snapshot(queueLinesVersion_);
    if (queue.version == queueVersion_)
        return;
    queueVersion_ = queue.version;
    if (queue.linesIncluded) {
        queueLinesVersion_ = queue.linesVersion;
        queueModel_->setLines(std::move(queue.lines));
    }

    QItemSelectionModel* selection = queueList_->selectionModel();
    std::vector<std::size_t> shown;
    for (const QModelIndex& index : selection->selectedRows())
        shown.push_back(std::size_t(index.row()));
    std::sort(shown.begin(), shown.end());
    if (shown != queue.selected) {
        QItemSelection wanted;
        for (std::size_t i = 0; i < queue.selected.size();) {
            std::size_t last = i;  // runs of neighbouring rows as one range
            while (last + 1 < queue.selected.size() && queue.selected[last + 1] == queue.selected[last] + 1)
                ++last;
            wanted.select(queueModel_->index(int(queue.selected[i])), queueModel_->index(int(queue.selected[last])));
            i = last + 1;
        }
        selection->select(wanted, QItemSelectionModel::ClearAndSelect);
    }
    const QModelIndex current = queue.current >= 0 ? queueModel_->index(queue.current) : QModelIndex();
    if (selection->currentIndex() != current)
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

void MainWindow::syncFileCombo()
{
    const std::uint64_t version = dlg_.m_fileCombo.version();
    if (version == fileVersion_)
        return;
    fileVersion_ = version;
    const QString text = fileCombo_->currentText();
    fileCombo_->clear();
    for (const auto& row : dlg_.m_fileCombo.lines())
        fileCombo_->addItem(latin1(row));
    fileCombo_->setEditText(text);
}

void MainWindow::syncLog()
{
    // The log grows at one end and drops at the other: move only what changed.
    const std::uint64_t dropped = dlg_.m_logList.droppedFront();
    const auto lines = dlg_.m_logList.lines();
    std::uint64_t toDrop = dropped - logShownDropped_;
    logShownDropped_ = dropped;
    while (toDrop > 0 && logList_->count() > 0) {
        delete logList_->takeItem(0);
        --toDrop;
    }
    for (std::size_t i = std::size_t(logList_->count()); i < lines.size(); ++i)
        logList_->addItem(latin1(lines[i]));
    if (logList_->count() > 0 && std::size_t(logList_->count()) != logShownCount_) {
        logShownCount_ = std::size_t(logList_->count());
        logList_->setCurrentRow(logList_->count() - 1);
        logList_->scrollToBottom();
    }
}

void MainWindow::syncMenu()
{
    const std::uint64_t version = dlg_.view.menu.version();
    if (version == menuVersion_)
        return;
    menuVersion_ = version;
    for (auto& [id, action] : actions_) {
        action->setChecked(dlg_.view.menu.checked(id));
        action->setEnabled(dlg_.view.menu.enabled(id));
    }
    if (QAction* other = action(ID_RECIPIENT_OTHER))
        other->setText(latin1(dlg_.recipientOtherCaption()));
}

void MainWindow::syncChatUsers()
{
    // The version first: the rows read after it are at least as new.
    const std::uint64_t version = dlg_.m_chatUsers.version();
    if (version == chatVersion_)
        return;
    chatVersion_ = version;
    const std::vector<ChatUserRow> rows = dlg_.m_chatUsers.rows();
    chatUsers_->setEnabled(dlg_.m_chatUsers.enabled());

    // Rows leave from anywhere and arrive at the end: the items of rows that
    // are gone go, the new rows are appended.
    std::set<std::uint64_t> ids;
    for (const ChatUserRow& row : rows)
        ids.insert(row.id);
    for (int i = chatUsers_->topLevelItemCount() - 1; i >= 0; --i)
        if (!ids.count(rowIdOf(chatUsers_->topLevelItem(i))))
            delete chatUsers_->takeTopLevelItem(i);
    const int kept = chatUsers_->topLevelItemCount();
    for (int i = 0; i < kept; ++i) {
        if (std::size_t(i) >= rows.size() || rowIdOf(chatUsers_->topLevelItem(i)) != rows[std::size_t(i)].id) {
            chatUsers_->clear();
            break;
        }
    }
    for (std::size_t i = std::size_t(chatUsers_->topLevelItemCount()); i < rows.size(); ++i) {
        const ChatUserRow& row = rows[i];
        auto* item = new QTreeWidgetItem(
            QStringList{latin1(row.user), latin1(row.loginTime), latin1(row.pid), latin1(row.address)});
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        item->setData(0, kRowIdRole, QVariant::fromValue<qulonglong>(row.id));
        chatUsers_->addTopLevelItem(item);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = chatUsers_->topLevelItem(int(i));
        if (item->isSelected() != rows[i].selected)
            item->setSelected(rows[i].selected);
    }
    // No column cuts its texts short.
    for (int c = 0; c < chatUsers_->columnCount(); ++c) {
        const int width =
            std::max(chatColumnWidths_[std::size_t(c)], static_cast<ChatUserView*>(chatUsers_)->textWidth(c));
        if (chatUsers_->columnWidth(c) != width)
            chatUsers_->setColumnWidth(c, width);
    }
}

void MainWindow::syncButtons()
{
    const std::uint64_t version = dlg_.view.buttons.version();
    if (version == buttonsVersion_)
        return;
    buttonsVersion_ = version;
    for (auto& [id, button] : buttons_)
        button->setEnabled(dlg_.view.buttons.enabled(id));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fieldsVersion_ = 0;
    queueVersion_ = fileVersion_ = menuVersion_ = miscVersion_ = chatVersion_ = buttonsVersion_ = ~0ull;
    refresh();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrlBreak = key->key() == Qt::Key_Cancel ||
                               (key->key() == Qt::Key_Pause && (key->modifiers() & Qt::ControlModifier));
        if (key->key() == Qt::Key_Escape || ctrlBreak) {
            QApplication::beep();
            return true;
        }
        if (key->key() == Qt::Key_Down && !fileCombo_->view()->isVisible()) {
            fileCombo_->showPopup();
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool onFileCombo = widget == fileCombo_ || fileCombo_->isAncestorOf(widget);
        return mouse->button() == Qt::LeftButton && dlg_.OnWindowDoubleClick(onFileCombo);
    }
    default:
        return false;
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (dlg_.closing() || dlg_.OnClose()) {
        event->accept();
        done(QDialog::Rejected);
    } else {
        event->ignore();
    }
}

}  // namespace quorvel
