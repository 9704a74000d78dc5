/*
 * Drives the schedule editor dialog: its handlers change the view_ state that the dialog draws,
 * and bump rowsVersion, comboRowsVersion or textVersion when a list or the text is replaced. Rows
 * come from EditorListReader and go back into a script through ComposeEditorScript; after most
 * edits of the rows that script is written to the working file and read back as the new rows. The
 * file combo lists the data folder followed by help rows, and choosing a file shows it in the text
 * view, which CmEditSave writes back wrapped at the margin's column. OnShowWindow reloads only
 * while reloadPending_ is set, which OK and Cancel do.
 */
#include "scheduler/ScheduleEditor.h"

#include "platform/files/WholeFile.h"
#include "scheduler/CLocaleText.h"
#include "scheduler/DataFolderListing.h"
#include "scheduler/EditorText.h"
#include "scheduler/QueueTime.h"
#include "scheduler/ScheduleHelpTable.h"

#include <cstdio>

namespace quorvel {

namespace {

constexpr const char* kTitle = "Quorvel Editor                                            ";  // 44 blanks
constexpr const char* kNoFiles = "$ ***** No Files Found *****";
// Seconds ahead of now for an Auto Time line whose time cannot be read from the edits or the
// selected row.
constexpr std::int64_t kInsertDelaySeconds = 10;
// Characters per second of the preview's duration, whatever the mode and speed.
constexpr double kPreviewCharactersPerSecond = 5.5005500550055;

bool holdsSpace(const std::string& text)
{
    for (const char c : text)
        if (ctext::isSpace(static_cast<unsigned char>(c)))
            return true;
    return false;
}

// Numbers of 1 to `maxDigits` digits separated by `separator`: 2 or 3 of them.
std::optional<std::vector<int>> numbers(const std::string& text, char separator, std::size_t maxDigits)
{
    std::vector<int> out;
    std::size_t start = 0;
    for (;;) {
        // find gives npos when no separator is left; min turns that into the text's end, so the
        // last number runs to the end.
        const std::size_t end = std::min(text.find(separator, start), text.size());
        const std::size_t digits = end - start;
        // An empty field ("1//2", a trailing separator) or one longer than maxDigits refuses the
        // whole text; the digit limit also keeps value far from int overflow.
        if (digits == 0 || digits > maxDigits)
            return std::nullopt;
        int value = 0;
        for (std::size_t i = start; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        out.push_back(value);
        if (end == text.size())
            return out;
        start = end + 1;
    }
}

int daysInMonth(int month, int year)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year and 2100 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must already lie in 1 to 12, which readDate checks before calling.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "M/D/YYYY" as "MM/DD/YYYY".
std::optional<std::string> readDate(const std::string& text)
{
    const auto n = numbers(text, '/', 4);
    if (!n || n->size() != 3)
        return std::nullopt;
    const int month = (*n)[0], day = (*n)[1], year = (*n)[2];
    // The year range is ParseQueueTime's, and day is checked against the real month length, so
    // February 29 in a common year is refused rather than normalised.
    if (month < 1 || month > 12 || year < kQueueYearMin || year > kQueueYearMax || day < 1 ||
        day > daysInMonth(month, year))
        return std::nullopt;
    char out[48];
    std::snprintf(out, sizeof out, "%02d/%02d/%04d", month, day, year);
    return std::string(out);
}

// "h:mm", "h:mm:ss", either with the list's 't' after it, as "hh:mm:ss".
std::optional<std::string> readTime(std::string text)
{
    // The list marks a time typed by hand with a trailing 't', so a time copied from a row reads
    // back: "9:05t" gives "09:05:00".
    if (!text.empty() && text.back() == 't')
        text.pop_back();
    const auto n = numbers(text, ':', 2);
    if (!n || n->size() < 2 || n->size() > 3)
        return std::nullopt;
    const int hour = (*n)[0], minute = (*n)[1], second = n->size() == 3 ? (*n)[2] : 0;
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    char out[48];
    std::snprintf(out, sizeof out, "%02d:%02d:%02d", hour, minute, second);
    return std::string(out);
}

// Names of the schedule are single words; a help row ("$RX       // ...") is a
// command followed by its comment, which the save drops.
bool nameHoldsBlank(const std::string& name)
{
    return !name.empty() && name[0] != '$' && name.find_first_of(" \t") != std::string::npos;
}

}  // namespace

ScheduleEditor::ScheduleEditor(const platform::Clock& clock, ScheduleEditorStation& station)
    : clock_(clock), station_(station), reader_(clock)
{
}

int ScheduleEditor::wrapColumn() const
{
    return WrapColumnForMargin(view_.rightMargin);
}

void ScheduleEditor::OnInitDialog()
{
    view_.title = kTitle + station_.spacedCallsign();
}

bool ScheduleEditor::OnShowWindow()
{
    // When no reload is due, nothing in the view is touched and false is returned.
    if (!reloadPending_)
        return false;
    reloadPending_ = false;
    GetSchedule(station_.schedulePath());
    view_.filter = "*.txt";
    FillFileList();
    view_.slider = kEditSlider;
    // The margin and slider run in opposite directions: the margin is kSliderMax minus the slider
    // position.
    view_.rightMargin = kSliderMax - kEditSlider;
    view_.fileName.clear();
    workPath_ = station_.dataPath() + "schedule.tmp";
    return true;
}

bool ScheduleEditor::OnOK()
{
    if (!SaveSchedule(station_.schedulePath()))
        return false;
    // After a failed save reloadPending_ stays as it was and false is returned.
    reloadPending_ = true;
    return true;
}

void ScheduleEditor::OnCancel()
{
    reloadPending_ = true;
}

// ---- The list ------------------------------------------------------------

EditorListReader::Options ScheduleEditor::readerOptions() const
{
    EditorListReader::Options options;
    options.autoTime = view_.autoTime;
    options.mode = station_.mode();
    options.sendFolder = station_.dataPath();
    // Reading a list can call back into the station to set the PSK centre frequency.
    options.setPskCenterFreq = [this](float hz) { station_.setPskCenterFreq(hz); };
    return options;
}

void ScheduleEditor::setRows(std::vector<EditorListRow> rows)
{
    view_.rows = std::move(rows);
    // Every replacement of the rows clears the selection, since an old index may point at a
    // different row.
    view_.selectedRow = -1;
    ++view_.rowsVersion;
}

void ScheduleEditor::GetSchedule(const std::string& path)
{
    // The list is cleared first, so a schedule that cannot be read shows as empty and the file
    // list is not refilled.
    setRows({});
    std::string script;
    if (!platform::readFileWhole(path, script))
        return;
    setRows(reader_.read(script, readerOptions()));
    FillFileList();
}

bool ScheduleEditor::pathFits(const std::string& path, const char* who)
{
    if (path.size() <= kPathMaxChars)
        return true;
    // Only the first 60 characters of the path go into the box.
    station_.showBox(std::string(who) + " : Path longer than 255 characters refused: " + path.substr(0, 60) + "...");
    return false;
}

bool ScheduleEditor::writeScript(const std::string& path, const std::string& script)
{
    if (!pathFits(path, "SaveSchedule"))
        return false;
    std::string reason;
    // writeFileWhole fills reason on failure; it goes to both the log and the box.
    if (platform::writeFileWhole(path, script, {}, &reason) == platform::WholeFileResult::Written)
        return true;
    const std::string line = "SaveSchedule : Cannot write " + path + ": " + reason;
    station_.log(line);
    station_.showBox(line);
    return false;
}

bool ScheduleEditor::SaveSchedule(const std::string& path)
{
    return writeScript(path, ComposeEditorScript(view_.rows));
}

void ScheduleEditor::CmSaveSchedule()
{
    SaveSchedule(station_.schedulePath());
}

void ScheduleEditor::redrawThroughWorkFile()
{
    // The list is drawn again from the script it saves, also when the working
    // file cannot be written (the box has said so): nothing in it is lost.
    const std::string script = ComposeEditorScript(view_.rows);
    // The result is not checked: the rows are read back from the composed script either way.
    writeScript(workPath_, script);
    setRows(reader_.read(script, readerOptions()));
    FillFileList();
}

void ScheduleEditor::CmAutoTime()
{
    redrawThroughWorkFile();
}

void ScheduleEditor::CmDelete()
{
    const int row = view_.selectedRow;
    // With no selection (-1) or a stale index nothing is deleted; a deletion is not redrawn
    // through the working file.
    if (row < 0 || row >= int(view_.rows.size()))
        return;
    view_.rows.erase(view_.rows.begin() + row);
    view_.selectedRow = -1;
    ++view_.rowsVersion;
}

void ScheduleEditor::refuse(const std::string& line)
{
    station_.beep();
    station_.log(line);
}

bool ScheduleEditor::nameFits(const std::string& name, const char* who)
{
    if (!nameHoldsBlank(name))
        return true;
    refuse(std::string(who) + " : File name \"" + name + "\" holds a blank and cannot stand in the schedule");
    return false;
}

bool ScheduleEditor::fieldsReadable(const char* who)
{
    // A field is read whole or not at all: white space anywhere in it (a TAB
    // pasted into the time, a blank before the date) is no part of a date or
    // a time.
    if (!holdsSpace(view_.date) && !holdsSpace(view_.time))
        return true;
    refuseDateAndTime(who);
    return false;
}

void ScheduleEditor::refuseDateAndTime(const char* who)
{
    refuse(std::string(who) + " : Date and time \"" + view_.date + " " + view_.time + "\" cannot be read, nothing changed");
}

std::optional<ScheduleEditor::TypedTime> ScheduleEditor::typedTime(const char* who)
{
    if (!fieldsReadable(who))
        return std::nullopt;
    // Both fields empty give an untimed TypedTime, which makes a name-only line.
    if (view_.date.empty() && view_.time.empty())
        return TypedTime{};
    const auto d = readDate(view_.date);
    const auto t = readTime(view_.time);
    if (!d || !t) {
        refuseDateAndTime(who);
        return std::nullopt;
    }
    // Both readers give zero-padded fields, so ParseQueueTime gets one fixed form such as
    // "MM/DD/YYYY hh:mm:ss".
    return TypedTime{true, *d, *t, ParseQueueTime(*d + " " + *t)};
}

void ScheduleEditor::CmInsert()
{
    const std::string name = view_.combo;
    // An empty combo inserts nothing; it only refreshes the file list and redraws the rows.
    if (name.empty()) {
        FillFileList();
        redrawThroughWorkFile();
        return;
    }
    if (!nameFits(name, "CmInsert") || !fieldsReadable("CmInsert"))
        return;
    const bool emptyList = view_.rows.empty();
    const int selected = view_.selectedRow;
    // With no valid selection the new line goes to the top, and the top row gives the time to
    // count from.
    const std::size_t position =
        selected >= 0 && selected < int(view_.rows.size()) ? std::size_t(selected) : 0;
    const std::string selectedText = emptyList ? std::string() : view_.rows[position].text;
    // Only a selected row of three words (date, time, name) can give the new line its time.
    const int words = SplitQueueEntry(selectedText).words;

    const bool bothTyped = !view_.date.empty() && !view_.time.empty();
    std::optional<TypedTime> typed;
    if (bothTyped || !view_.autoTime) {
        // The edits give the time (Auto Time off always builds the line from them).
        typed = typedTime("CmInsert");
        if (!typed)
            return;
    }
    // An empty list has no line to count: the new line is its first.
    if (!emptyList && words != 3) {
        // A selected row that is not date, time and name leaves the rows unchanged and only
        // redraws them.
        redrawThroughWorkFile();
        return;
    }

    std::string line;
    std::int64_t due = 0;
    if (view_.autoTime) {
        const std::string timeText = bothTyped ? typed->date + " " + typed->time : selectedText;
        // ParseQueueTime reads the row's leading date and time and ignores the name after them; an
        // empty or unreadable text falls back to now plus kInsertDelaySeconds.
        std::int64_t t = timeText.empty() ? -1 : ParseQueueTime(timeText);
        if (t <= 0)
            t = clock_.wallSeconds() + kInsertDelaySeconds;
        // An Auto Time line has two blanks between fields and no 't' mark, and its due stays 0.
        line = FormatQueueDateTime(t, "  ") + "  " + name;
    } else if (typed->timed) {
        // The 't' after the time marks a time typed by hand, which readTime strips and
        // OnDblclkScheduleList looks for.
        line = typed->date + "  " + typed->time + "t  " + name;
        due = typed->due;
    } else {
        // 22 blanks match the width of "MM/DD/YYYY  hh:mm:ss  ", so names line up with those of
        // timed lines.
        line = std::string(22, ' ') + name;
    }
    if (line.size() > kEditorLineMaxChars) {
        refuse("CmInsert : Line longer than 255 characters refused: " + line.substr(0, 60) + "...");
        return;
    }
    // The new row is marked true, as OnDblclkScheduleList requires of a row it opens.
    view_.rows.insert(view_.rows.begin() + std::ptrdiff_t(emptyList ? 0 : position), EditorListRow{line, true, due});
    ++view_.rowsVersion;
    view_.combo.clear();
    view_.comboSelected = -1;
    redrawThroughWorkFile();
}

void ScheduleEditor::CmReplace()
{
    const std::string name = view_.combo;
    if (!nameFits(name, "CmReplace"))
        return;
    const std::optional<TypedTime> typed = typedTime("CmReplace");
    if (!typed)
        return;
    const std::string line =
        typed->timed ? typed->date + "  " + typed->time + "t  " + name : std::string(22, ' ') + name;
    if (line.size() > kEditorLineMaxChars) {
        refuse("CmReplace : Line longer than 255 characters refused: " + line.substr(0, 60) + "...");
        return;
    }
    const int selected = view_.selectedRow;
    const EditorListRow row{line, true, typed->timed ? typed->due : 0};
    // Without a valid selection the line is appended at the end, whereas CmInsert puts it first.
    if (selected >= 0 && selected < int(view_.rows.size())) {
        view_.rows[std::size_t(selected)] = row;
    } else {
        view_.rows.push_back(row);
    }
    ++view_.rowsVersion;
    redrawThroughWorkFile();
}

void ScheduleEditor::OnDblclkScheduleList()
{
    const int selected = view_.selectedRow;
    if (selected < 0 || selected >= int(view_.rows.size()) || !view_.rows[std::size_t(selected)].saved)
        return;
    const std::string text = view_.rows[std::size_t(selected)].text;
    const QueueEntryWords words = SplitQueueEntry(text);
    std::string name;
    // A name-only row starts with blanks, so its first word is the name and the date and time
    // edits are cleared.
    if (!text.empty() && text[0] == ' ') {
        name = std::string(words.date);
        view_.date.clear();
        view_.time.clear();
    } else {
        name = std::string(words.fileField);
        // Only a 't'-marked time was typed by hand, so only such a row fills the date and time
        // edits; an Auto Time row leaves them as they were.
        if (words.time.find('t') != std::string_view::npos) {
            view_.date = std::string(words.date);
            view_.time = std::string(words.time);
        }
    }
    view_.combo = name;
    view_.comboSelected = -1;
    showFile(name);
}

// ---- The file list and the text view -------------------------------------

void ScheduleEditor::FillFileList()
{
    const std::string folder = station_.dataPath();
    // The pattern is appended only to check the length; ListDataFolder takes the folder and the
    // filter apart.
    if (!pathFits(folder + view_.filter, "FillFileList"))
        return;
    DataFolderListing listing = ListDataFolder(folder, view_.filter);
    if (view_.sortByDate)
        SortNewestFirst(listing.entries);
    else
        SortByName(listing.entries);
    std::vector<std::string> rows;
    rows.reserve(listing.entries.size() + helpCommandCount + helpExtraCount);
    for (DataFolderEntry& entry : listing.entries)
        rows.push_back(std::move(entry.name));
    const std::string helpLine = station_.cwIdHelpLine();
    for (int i = 0; i < helpCommandCount + helpExtraCount; ++i)
        rows.emplace_back(ScheduleHelpRow(std::size_t(i), helpLine));
    view_.comboRows = std::move(rows);
    ++view_.comboRowsVersion;
    view_.comboSelected = -1;
    // matched also counts '.' names, so "No Files Found" appears only when the pattern matched
    // nothing at all; when every match was hidden, the combo is left empty.
    view_.combo = listing.matched == 0 ? kNoFiles : "";
}

void ScheduleEditor::OnDropdownFileCombo()
{
    FillFileList();
}

void ScheduleEditor::OnSelchangeFileCombo()
{
    const int row = view_.comboSelected;
    // An empty row shows nothing.
    if (row < 0 || row >= int(view_.comboRows.size()) || view_.comboRows[std::size_t(row)].empty())
        return;
    showFile(view_.comboRows[std::size_t(row)]);
}

void ScheduleEditor::showFile(const std::string& name)
{
    // Viewing a file starts read-only: clearing edit first makes CmEditMode set margin 0 and lock
    // the name.
    view_.edit = false;
    CmEditMode();
    PrintFile(name);
}

void ScheduleEditor::showText(std::string text, bool whole)
{
    view_.text = std::move(text);
    ++view_.textVersion;
    view_.textWhole = whole;
    view_.textReadOnly = view_.fileNameReadOnly || !whole;
}

int ScheduleEditor::PrintFile(const std::string& name)
{
    const std::string path = station_.dataPath() + name;
    if (!pathFits(path, "PrintFile"))
        return 1;
    view_.fileName = name;
    view_.edit = false;
    // A missing or irregular file counts as size 0, so its duration is zero; the division is
    // truncated to whole seconds.
    const std::int64_t size = platform::regularFileSize(path).value_or(0);
    view_.duration = FormatDuration(static_cast<std::int64_t>(double(size) / kPreviewCharactersPerSecond));

    std::string bytes;
    bool complete = false;
    // At most kViewMaxBytes are read; complete tells whether the read reached the file's end.
    if (!platform::readFileHead(path, kViewMaxBytes, bytes, &complete)) {
        showText("[PrintFile :Cannot open " + name + " input file.]", true);
        return 1;
    }
    const std::size_t zero = bytes.find('\0');
    // The text stops at the first NUL byte, and the file then counts as only partly shown.
    if (zero != std::string::npos)
        bytes.resize(zero);
    // Only a file read to its end with no NUL is whole; a partial view is read-only and CmEditSave
    // refuses it, so a save cannot cut a file short.
    const bool whole = complete && zero == std::string::npos;
    std::string text = TextForView(bytes);
    if (!whole) {
        text += "\n[PrintFile : Only the first " + std::to_string(bytes.size()) + " bytes of " + name +
                " are shown; it cannot be saved from here.]";
    }
    showText(std::move(text), whole);
    return 0;
}

void ScheduleEditor::CmEditMode()
{
    if (view_.edit) {
        view_.fileNameReadOnly = false;
        view_.rightMargin = kSliderMax - kEditSlider;
        view_.slider = kEditSlider;
    } else {
        view_.rightMargin = 0;
        view_.slider = kSliderMax;
        view_.fileNameReadOnly = true;
    }
    // The text stays read-only while the name is locked or the file is shown only in part.
    view_.textReadOnly = view_.fileNameReadOnly || !view_.textWhole;
}

void ScheduleEditor::CmRewrap()
{
    view_.edit = true;
    // Rewrap turns edit mode on and takes the margin from the slider as it stands.
    view_.rightMargin = kSliderMax - view_.slider;
}

void ScheduleEditor::OnReleasedcaptureSlider()
{
    // Outside edit mode the slider does not move the margin, which CmEditMode has set to 0.
    if (view_.edit)
        view_.rightMargin = kSliderMax - view_.slider;
}

void ScheduleEditor::CmClear()
{
    view_.rightMargin = 0;
    view_.slider = kSliderMax;
    view_.fileName.clear();
    view_.fileNameReadOnly = true;
    showText({}, true);
    view_.edit = false;
    view_.duration.clear();
}

void ScheduleEditor::CmEditSave(const std::string& viewText)
{
    const std::string path = station_.dataPath() + view_.fileName;
    if (!view_.textWhole) {
        station_.showBox("CmEditSave : " + view_.fileName + " is shown only in part and is not saved");
        return;
    }
    if (!pathFits(path, "CmEditSave"))
        return;
    std::string reason = "no file name";
    // An empty name or a path ending in '/' is refused with the reason "no file name".
    const bool named = !view_.fileName.empty() && path.back() != '/';
    // The view text is wrapped at the current margin's column, with CR CR LF at each wrap and CR
    // LF at each typed line end.
    if (!named || platform::writeFileWhole(path, TextForFile(viewText, wrapColumn()), {}, &reason) !=
                      platform::WholeFileResult::Written) {
        const std::string line = "CmEditSave : Cannot open <" + path + "> file: " + reason;
        station_.log(line);
        station_.showBox(line);
        return;
    }
    // The list is refilled so that a newly saved file appears in the combo.
    FillFileList();
}

// ---- Keys ----------------------------------------------------------------

ScheduleEditor::KeyResult ScheduleEditor::OnKey(Key key, Focus focus, bool fileListDropped)
{
    switch (key) {
    case Key::Enter:
        // Enter in the text view gets the default KeyResult, so the view keeps the key as a line
        // end.
        if (focus == Focus::TextView)
            return {};
        if (focus == Focus::FileName) {
            if (PrintFile(view_.fileName) != 0)
                station_.beep();
        } else if (PrintFile(view_.combo) != 0) {
            station_.beep();
        } else {
            OnSelchangeFileCombo();
        }
        return {true, false};
    case Key::Escape:
        return {true, false};
    case Key::Down:
        // While the file list is dropped, Down is left to the list.
        if (fileListDropped)
            return {};
        return {true, true};
    }
    return {};
}

}  // namespace quorvel
