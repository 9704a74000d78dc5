#pragma once
// The schedule editor as logic: the list being edited (a schedule script shown
// with its send times, sizes and times on the air), the fields of a new line,
// the data folder's file list, and a text view that previews a file and, in edit
// mode, edits it and saves it wrapped at the slider's margin.
//
// The editor window (RTTYSchedule) shows `view()` and forwards each action of
// the operator to the handler of the same name, after copying what the operator
// changed in its controls into `view()`. Every decision is made here.
//
// Files: the list is read from and saved to schedule.lst, and goes through the
// working copy "schedule.tmp" of the data folder on Insert, Replace and Auto
// Time. Every file is written whole (temporary file, then rename); a write that
// fails shows a box with the reason and changes neither the file nor the list
// or the text in the window.
//
// User-interface thread only.

#include "platform/Clock.h"
#include "scheduler/ScheduleEditorList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// What the editor needs of the running station.
class ScheduleEditorStation {
public:
    virtual ~ScheduleEditorStation() = default;
    virtual int mode() const = 0;                  // `MODE` now
    virtual void setPskCenterFreq(float hz) = 0;   // the live PSK31 centre frequency
    virtual std::string dataPath() const = 0;      // `QELTDataPath`, with its trailing separator
    virtual std::string schedulePath() const = 0;  // schedule.lst of the data folder
    virtual std::string spacedCallsign() const = 0;
    virtual std::string cwIdHelpLine() const = 0;  // help row 12 once the call sign is known
    virtual void log(const std::string& line) = 0;
    virtual void showBox(const std::string& text) = 0;  // a box with OK
    virtual void beep() = 0;                            // the warning sound
};

// What the editor window shows, control by control.
struct ScheduleEditorView {
    std::string title;

    // The schedule list (1002) and its selected line.
    std::vector<EditorListRow> rows;
    int selectedRow = -1;
    std::uint64_t rowsVersion = 0;  // counts changes of `rows`

    // The fields of a new line: date (1055), time (1056), the file combo box
    // (1060) with its edit text, selected row and rows, the Filter (1078).
    std::string date;
    std::string time;
    std::string combo;
    int comboSelected = -1;
    std::vector<std::string> comboRows;
    std::uint64_t comboRowsVersion = 0;
    std::string filter;
    bool autoTime = false;    // "Auto Time" (1073)
    bool sortByDate = false;  // "Sort-By-Date" (1088)

    // The text view (1074) and the controls around it.
    std::string duration;      // 1080
    bool edit = false;         // "Edit" (1094)
    std::string fileName;      // 1031
    bool fileNameReadOnly = true;
    bool textReadOnly = true;
    int slider = 500;          // 1093, 0 to 500
    int rightMargin = 0;       // of the text view, in pixels of the ruler
    // The text last put into the view ('\n' between lines); the view is replaced
    // whenever `textVersion` changes.
    std::string text;
    std::uint64_t textVersion = 0;
    // False while the view holds only the start of a file (larger than 1 MiB, or
    // with a zero byte): it stays read-only and is never saved.
    bool textWhole = true;
};

class ScheduleEditor {
public:
    static constexpr int kSliderMax = 500;
    static constexpr int kEditSlider = 425;   // edit mode: right margin 75
    static constexpr std::size_t kViewMaxBytes = 1 << 20;
    static constexpr std::size_t kPathMaxChars = 255;

    ScheduleEditor(const platform::Clock& clock, ScheduleEditorStation& station);

    ScheduleEditorView& view() { return view_; }
    const ScheduleEditorView& view() const { return view_; }
    float editorBaud() const { return reader_.editorBaud(); }
    // The column at which the text view wraps now.
    int wrapColumn() const;

    // ---- The window ------------------------------------------------------
    void OnInitDialog();
    // Every show and hide of the window. After a close (and at first) it reads
    // schedule.lst again and resets the filter, the slider and the file name;
    // true when it did (the window then comes back from a minimised state).
    bool OnShowWindow();
    // "Save-n-Exit": true when the list was saved and the window may hide.
    bool OnOK();
    // "Cancel": the window hides; the next show reads schedule.lst again.
    void OnCancel();

    // ---- The list --------------------------------------------------------
    void GetSchedule(const std::string& path);
    // False (after a box with the reason) when the file could not be written.
    bool SaveSchedule(const std::string& path);
    void CmSaveSchedule();
    void CmAutoTime();
    void CmDelete();
    void CmInsert();
    void CmReplace();
    void OnDblclkScheduleList();

    // ---- The file list and the text view ---------------------------------
    void FillFileList();
    void OnDropdownFileCombo();
    void OnSelchangeFileCombo();
    // Shows the data folder's file `name` in the text view: 0 shown, 1 failed
    // (the view says why).
    int PrintFile(const std::string& name);
    void CmEditMode();
    void CmRewrap();
    void OnReleasedcaptureSlider();
    void CmClear();
    // Saves `viewText` (the view's text, '\n' between lines) as the file named
    // in the file name field, wrapped at the view's column.
    void CmEditSave(const std::string& viewText);

    // ---- Keys ------------------------------------------------------------
    enum class Key { Enter, Escape, Down };
    enum class Focus { TextView, FileName, Other };
    struct KeyResult {
        bool consumed = false;
        bool dropFileList = false;  // the window drops the combo box's list
    };
    KeyResult OnKey(Key key, Focus focus, bool fileListDropped);

private:
    // Insert and Replace: the typed date and time as a fixed time, or an untimed
    // line when both are empty; nothing (after a beep and a log line) when they
    // cannot be read whole or hold white space.
    struct TypedTime {
        bool timed = false;
        std::string date, time;  // "MM/DD/YYYY", "hh:mm:ss"
        std::int64_t due = 0;
    };
    std::optional<TypedTime> typedTime(const char* who);
    // False (after a beep and a log line) when the date or the time field holds
    // white space.
    bool fieldsReadable(const char* who);
    void refuseDateAndTime(const char* who);
    void refuse(const std::string& line);
    bool nameFits(const std::string& name, const char* who);
    // Saves the list to the working file and draws it again from what was saved.
    void redrawThroughWorkFile();
    bool writeScript(const std::string& path, const std::string& script);
    void setRows(std::vector<EditorListRow> rows);
    void showText(std::string text, bool whole);
    void showFile(const std::string& name);
    bool pathFits(const std::string& path, const char* who);
    EditorListReader::Options readerOptions() const;

    const platform::Clock& clock_;
    ScheduleEditorStation& station_;
    EditorListReader reader_;
    ScheduleEditorView view_;
    std::string workPath_;
    bool reloadPending_ = true;
};

}  // namespace quorvel
