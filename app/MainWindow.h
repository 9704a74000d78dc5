#pragma once
// The main window's widgets. They show CQuorvelDlg's state and forward the
// operator's commands to it; they decide nothing themselves. The station
// reaches the window (its boxes, dialogs and editors) through StationWindow.
// User-interface thread only.

#include "app/DialogUnits.h"
#include "app/QuorvelDlg.h"
#include "app/StationWindow.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <map>
#include <vector>
#include <memory>

class QAction;
class QComboBox;
class QLineEdit;
class QListView;
class QListWidget;
class QMenuBar;
class QPlainTextEdit;
class QTextEdit;
class QPushButton;
class QGroupBox;
class QTreeWidget;

namespace quorvel {

class QueueModel;

class MainWindow : public QDialog, public StationWindow {
    Q_OBJECT
public:
    explicit MainWindow(CQuorvelDlg& dlg);
    ~MainWindow() override;

    // Brings every widget in step with the dialog's state.
    void refresh();
    // Ends every modal loop of the program, topmost first (message boxes,
    // dialogs, the window's own): the station closes.
    void endModalLoops() override;
    // The About box and the sound card setup, window-modal: the window goes on
    // being served while they are up, and they close themselves.
    void showAboutBox() override;
    void showSoundCardSetup() override;
    // The schedule editor, a child of this window.
    ScheduleEditorWindow* makeScheduleEditor() override;
    // The file-open dialog; without a display nobody can answer it, so it is
    // answered as Cancel (with a log line).
    std::vector<std::string> chooseFiles(const std::string& title, const std::string& folder) override;
    void openInEditor(const std::string& path) override;
    void exitProcess(int status) override;

    QComboBox* fileCombo() const { return fileCombo_; }
    QListView* queueList() const { return queueList_; }
    QListWidget* logList() const { return logList_; }
    QAction* action(unsigned id) const;
    QPushButton* button(int id) const;
    QLineEdit* field(int id) const;
    QTreeWidget* chatUsers() const { return chatUsers_; }
    // The framed groups: Status, Schedule, Transmit, Flow.
    const std::vector<QGroupBox*>& groups() const { return groups_; }

    // Dialog units to pixels, from the window's font as the dialog template does.
    QRect dialogRect(int x, int y, int w, int h) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override {}  // Esc never closes the window
    void accept() override {}  // neither does Enter

private:
    void buildControls();
    void buildMenu();
    void syncQueue();
    void syncLog();
    void syncMenu();
    void syncFileCombo();
    void syncChatUsers();
    void syncButtons();
    void showSendText(const std::string& bytes);

    CQuorvelDlg& dlg_;
    QMenuBar* menuBar_ = nullptr;
    QComboBox* fileCombo_ = nullptr;
    QListView* queueList_ = nullptr;
    QueueModel* queueModel_ = nullptr;
    QListWidget* logList_ = nullptr;
    QPlainTextEdit* sendText_ = nullptr;
    QTextEdit* clock_ = nullptr;
    QTreeWidget* chatUsers_ = nullptr;
    std::vector<int> sendTextPositions_;  // where each byte of the send text shows
    std::vector<QGroupBox*> groups_;
    std::map<int, QLineEdit*> fields_;
    std::map<int, QPushButton*> buttons_;
    std::map<unsigned, QAction*> actions_;
    // The chat-user list's columns when empty; each widens to its longest text.
    std::array<int, 4> chatColumnWidths_{};
    DialogUnits units_{font()};

    std::uint64_t fieldsVersion_ = 0;
    std::uint64_t queueVersion_ = ~0ull;
    std::uint64_t queueLinesVersion_ = ~0ull;
    std::uint64_t fileVersion_ = ~0ull;
    std::uint64_t menuVersion_ = ~0ull;
    std::uint64_t miscVersion_ = ~0ull;
    std::uint64_t chatVersion_ = ~0ull;
    std::uint64_t buttonsVersion_ = ~0ull;
    std::uint64_t logShownDropped_ = 0;
    std::size_t logShownCount_ = 0;
    bool updating_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // user-interface thread only
};

}  // namespace quorvel
