#pragma once
// RTTYSchedule: the schedule editor window (template 131), modeless beside the
// main window, made once and then only shown and hidden. Its widgets show the
// editor's state (ScheduleEditor's view) and forward every action to the
// handler of the same name there; it decides nothing itself.
// User-interface thread only.

#include "app/DialogUnits.h"
#include "app/QuorvelDlg.h"
#include "scheduler/ScheduleEditor.h"

#include <QComboBox>
#include <QDialog>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QTextEdit;

namespace quorvel {

// A combo box that tells before its list drops down (the editor refills it then).
class DropDownComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;
    void showPopup() override
    {
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }
};

class RTTYSchedule final : public QDialog, public ScheduleEditorWindow {
public:
    // Control ids of template 131.
    enum Control : int {
        IDOK_SAVE_N_EXIT = 1,
        IDCANCEL_CANCEL = 2,
        IDC_SCHEDULE_LIST = 1002,
        IDC_DELETE = 1006,
        IDC_FILE_NAME = 1031,
        IDC_EDIT_SAVE = 1032,
        IDC_DATE = 1055,
        IDC_TIME = 1056,
        IDC_FILE_SELECT = 1060,
        IDC_REWRAP = 1062,
        IDC_INSERT = 1065,
        IDC_REPLACE = 1068,
        IDC_AUTO_TIME = 1073,
        IDC_TEXT_VIEW = 1074,
        IDC_SAVE_SCHEDULE = 1075,
        IDC_FILTER = 1078,
        IDC_DURATION = 1080,
        IDC_CLEAR = 1083,
        IDC_SORT_BY_DATE = 1088,
        IDC_MARGIN_SLIDER = 1093,
        IDC_EDIT_MODE = 1094,
    };

    RTTYSchedule(CQuorvelDlg& dlg, QWidget* parent);
    ~RTTYSchedule() override;

    // Shows the window, back from a minimised state, on top.
    void ShowEditor() override;

    // The handlers, as the controls reach them.
    void GetSchedule(const std::string& path);
    void SaveSchedule(const std::string& path);
    void FillFileList();
    int PrintFile(const std::string& name);

    ScheduleEditor& editor() { return *editor_; }
    // The warning sound; replaceable in tests.
    std::function<void()> beep;

    QPushButton* button(int id) const;
    QLineEdit* lineEdit(int id) const;
    QCheckBox* checkBox(int id) const;
    QListWidget* scheduleList() const { return m_scheduleList; }
    DropDownComboBox* fileSelect() const { return m_fileSelect; }
    QTextEdit* textView() const { return m_textView; }
    QSlider* marginSlider() const { return m_marginSlider; }
    QPushButton* autoTimeButton() const { return m_autoTimeCheck; }

    // The view's text as bytes, '\n' between lines.
    std::string textViewBytes() const;
    // The width in pixels at which the view wraps its lines.
    int wrapPixels() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;  // "Cancel" and the window's close box
    void accept() override;  // "Save-n-Exit"

private:
    class Station;
    void buildControls();
    // Copies what the operator changed into the editor's view, runs `handler`,
    // then shows the editor's view again.
    void run(const std::function<void()>& handler);
    void pull();
    void push();

    CQuorvelDlg& dlg_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<ScheduleEditor> editor_;
    DialogUnits units_{font()};

    QCheckBox* m_sortByDateCheck = nullptr;
    QSlider* m_marginSlider = nullptr;
    QLineEdit* m_durationEdit = nullptr;
    QLineEdit* m_filterEdit = nullptr;
    QTextEdit* m_textView = nullptr;
    QLineEdit* m_fileNameEdit = nullptr;
    QCheckBox* m_editCheck = nullptr;
    QPushButton* m_autoTimeCheck = nullptr;
    DropDownComboBox* m_fileSelect = nullptr;
    QListWidget* m_scheduleList = nullptr;
    QLineEdit* m_timeEdit = nullptr;
    QLineEdit* m_dateEdit = nullptr;
    std::map<int, QPushButton*> buttons_;

    std::uint64_t rowsVersion_ = ~0ull;
    std::uint64_t comboRowsVersion_ = ~0ull;
    std::uint64_t textVersion_ = ~0ull;
    bool updating_ = false;
};

}  // namespace quorvel
