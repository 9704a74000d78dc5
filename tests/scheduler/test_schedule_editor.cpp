// The schedule editor's list reader and writer, its text wrap and its handlers,
// on a fixed clock in a data folder of their own.
#include "scheduler/EditorText.h"
#include "scheduler/QueueTime.h"
#include "scheduler/ScheduleEditor.h"
#include "scheduler/ScheduleEditorList.h"
#include "scheduler/ScheduleScriptReader.h"
#include "support/ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// 1 July 2026 12:00:00 UTC.
constexpr std::int64_t kNow = 1782907200;

// Pads on the right up to width; a text already that long or longer comes back whole and is never
// cut.
std::string pad(const std::string& text, std::size_t width)
{
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

std::string padLeft(const std::string& text, std::size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// The columns after the name field.
std::string tail(const std::string& nameField, int size, const std::string& duration)
{
    // "%5d" right-aligns the size in five places, and 16 bytes hold any int with its sign.
    char sizeText[16];
    std::snprintf(sizeText, sizeof sizeText, "%5d", size);
    // Builds a row's tail. For example, tail("a.txt", 10, "") is "a.txt" and 35 blanks, then two
    // blanks, "   10", one blank and nine blanks, because an empty duration is still padded to
    // nine.
    return pad(nameField, 40) + "  " + sizeText + " " + padLeft(duration, 9);
}

// Records what the editor asks of the station (the frequency set, log lines, boxes and beeps) in
// public fields that tests check; mode, paths and callsign texts are fixed.
class FakeStation final : public ScheduleEditorStation {
public:
    explicit FakeStation(std::string folder) : folder_(std::move(folder)) {}
    int mode() const override { return mode_; }
    void setPskCenterFreq(float hz) override { pskHz = hz; }
    std::string dataPath() const override { return folder_; }
    // The folder is joined to the file name directly, so it must end in a slash, as folder()
    // gives.
    std::string schedulePath() const override { return folder_ + "schedule.lst"; }
    std::string spacedCallsign() const override { return "N 0 C A L L "; }
    std::string cwIdHelpLine() const override { return "$CWID     // de N0CALL N0CALL "; }
    void log(const std::string& line) override { logs.push_back(line); }
    void showBox(const std::string& text) override { boxes.push_back(text); }
    void beep() override { ++beeps; }

    int mode_ = 3;
    float pskHz = 0;
    std::vector<std::string> logs, boxes;
    int beeps = 0;

private:
    std::string folder_;
};

class EditorTest : public ::testing::Test {
protected:
    // Using UTC makes kNow and every expected date text below independent of the machine's zone.
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // Clears anything left from an earlier run with the same process id and test name before
        // the test starts.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const std::string& bytes)
    {
        // Binary mode writes the bytes exactly, with no newline translation, so sizes such as 3000
        // hold.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name)
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs the fixture's reader over a script in the test folder, sends frequency lines to the
    // station, and keeps only each row's text.
    std::vector<std::string> listTexts(const std::string& script, bool autoTime)
    {
        EditorListReader::Options options;
        options.autoTime = autoTime;
        options.sendFolder = folder();
        options.setPskCenterFreq = [this](float hz) { station_.setPskCenterFreq(hz); };
        std::vector<std::string> out;
        for (const auto& row : reader_.read(script, options))
            out.push_back(row.text);
        return out;
    }
    std::vector<std::string> rowTexts()
    {
        std::vector<std::string> out;
        for (const auto& row : editor_.view().rows)
            out.push_back(row.text);
        return out;
    }
    std::string folder() const { return dir_.string() + "/"; }
    // Gives the untimed row prefix for kNow plus offset. For example, at(10) is "07/01/2026
    // 12:00:10  ": 10 + 2 + 8 + 2 = 22 characters, the same width as the 22 blanks used when auto
    // time is off.
    static std::string at(std::int64_t offset) { return FormatQueueDateTime(kNow + offset, "  ") + "  "; }

    // The process id and the test name give each test and each parallel test process its own
    // folder.
    fs::path dir_ = fs::temp_directory_path() /
                    ("quorvel_editor_" + std::to_string(::getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The constructor takes wall time in milliseconds (1'000'000 gives a wallMs of 1'000'000 in
    // test_clock), so wall time starts at kNow seconds.
    platform::VirtualClock clock_{kNow * 1000};
    EditorListReader reader_{clock_};
    // Members are initialised in declaration order: folder() reads dir_, and reader_ and editor_
    // use clock_, so these three must stay below them.
    FakeStation station_{folder()};
    ScheduleEditor editor_{clock_, station_};
};

TEST(FormatDurationTest, MinutesRightAlignedInFourPlaces)
{
    // A zero duration gives an empty text. Otherwise it gives minutes and two-digit seconds in
    // seven places; 495 s is 8 min 15 s.
    EXPECT_EQ(FormatDuration(0), "");
    EXPECT_EQ(FormatDuration(59), "   0:59");
    EXPECT_EQ(FormatDuration(3600), "  60:00");
    EXPECT_EQ(FormatDuration(495), "   8:15");
}

TEST_F(EditorTest, UntimedLinesGetEstimatedTimesSizesAndDurations)
{
    write("news.txt", std::string(3000, 'N'));
    const std::string script = "news.txt\n$RELOAD\nold.txt\nlast.txt\n";
    write("last.txt", "x");
    // 7.5 / 45.45 s a character: 3000 -> 495 s. A missing file and a command add
    // nothing and one byte (0 s) to the next line's time.
    EXPECT_EQ(listTexts(script, true),
              (std::vector<std::string>{
                  at(10) + tail("news.txt", 3000, "8:15"),
                  at(505) + tail(pad("$RELOAD", 35) + " CMD", 1, ""),
                  at(505) + tail(pad("old.txt", 35) + " ???", 0, ""),
                  at(505) + tail("last.txt", 1, ""),
              }));
    const std::string blanks(22, ' ');
    EXPECT_EQ(listTexts(script, false),
              (std::vector<std::string>{
                  blanks + tail("news.txt", 3000, "8:15"),
                  blanks + tail(pad("$RELOAD", 35) + " CMD", 1, ""),
                  blanks + tail(pad("old.txt", 35) + " ???", 0, ""),
                  blanks + tail("last.txt", 1, ""),
              }));
}

TEST_F(EditorTest, TimedLinesWithinFortyEightHoursAreShownOlderOnesLeftOut)
{
    write("news.txt", std::string(3000, 'N'));
    const std::string script =
        "07/01/2026\t10:00:00\tnews.txt\n"   // two hours ago
        "after.txt\n"                        // 495 s after it
        "06/28/2026 12:00:00 old.txt\n"      // three days ago: left out ...
        "hidden.txt\n"                       // ... with the untimed line after it
        "07/02/2026 09:00:00 $RX extra words\n"
        "two words\n"
        "\n";
    // Timed rows end in "t " and pad names to 21 instead of 35. The untimed line after news.txt is
    // estimated from 10:00:00 + 495 s = 10:08:15. The $RX row keeps only its first word, and "two
    // words" and the blank line give no row.
    EXPECT_EQ(listTexts(script, true),
              (std::vector<std::string>{
                  "07/01/2026  10:00:00t " + tail("news.txt", 3000, "8:15"),
                  FormatQueueDateTime(kNow - 7200 + 495, "  ") + "  " + tail(pad("after.txt", 35) + " ???", 0, ""),
                  "07/02/2026  09:00:00t " + tail(pad("$RX", 21) + " CMD", 1, ""),
              }));
}

TEST_F(EditorTest, SpeedAndFrequencyLinesTakeEffectAsTheyAreRead)
{
    write("news.txt", std::string(3000, 'N'));
    // $B100: 0.075 s a character from its own line on; kept for the next read.
    EXPECT_EQ(listTexts("$B100\nnews.txt\nnext.txt\n$F1800\n", true),
              (std::vector<std::string>{
                  at(10) + tail(pad("$B100", 35) + " CMD", 1, ""),
                  at(10) + tail("news.txt", 3000, "3:45"),
                  at(235) + tail(pad("next.txt", 35) + " ???", 0, ""),
                  at(235) + tail(pad("$F1800", 35) + " CMD", 1, ""),
              }));
    // The speed stays in the reader: the read below, with no $B line, still gives 3:45.
    EXPECT_FLOAT_EQ(reader_.editorBaud(), 100.0f);
    // $F reaches the station only through the setPskCenterFreq option that listTexts passes in.
    EXPECT_FLOAT_EQ(station_.pskHz, 1800.0f);
    EXPECT_EQ(listTexts("news.txt\n", false)[0], std::string(22, ' ') + tail("news.txt", 3000, "3:45"));
}

TEST_F(EditorTest, LongNamesAndLinesAreReadWhole)
{
    // The name is 70 characters, longer than the 35-place field, and is shown whole rather than
    // cut.
    const std::string name70 = std::string(66, 'n') + ".txt";
    const std::string overlong(300, 'x');
    const auto rows = reader_.read(name70 + "\n" + overlong + "\nb.txt\n", {false, 3, folder(), {}});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, std::string(22, ' ') + tail(pad(name70, 35) + " ???", 0, ""));
    // The 300-character line becomes a note row that is not saved, so the composed script drops it
    // and keeps the lines around it.
    EXPECT_FALSE(rows[1].saved);
    EXPECT_EQ(rows[1].text, OverlongLineNote(overlong));
    EXPECT_EQ(ComposeEditorScript(rows), name70 + "\nb.txt\n");
}

TEST_F(EditorTest, SaveWritesNamesAndFixedTimesOnly)
{
    // Estimated times (no "t") are dropped and only the name is written. Fixed times are written
    // TAB-separated. Rows with no name give nothing.
    const std::vector<EditorListRow> rows = {
        {at(10) + tail("a.txt", 3000, "8:15")},
        {"12/24/2026  18:00:00t " + tail("b.txt", 10, "")},
        {std::string(22, ' ') + tail(pad("c.txt", 35) + " ???", 0, "")},
        {std::string(22, ' ')},          // no name: nothing
        {"12/24/2026  18:00:00t  "},     // no name: nothing
        {"7/4/2026  9:00:00t $RX"},      // a short time loses only its mark
    };
    EXPECT_EQ(ComposeEditorScript(rows), "a.txt\n12/24/2026\t18:00:00\tb.txt\nc.txt\n7/4/2026\t9:00:00\t$RX\n");
}

// A timed line as the station reads it: its due time and the name it sends.
struct TimedLine {
    std::int64_t due;
    std::string name;
    bool operator==(const TimedLine&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TimedLine& line)
{
    return out << FormatQueueDateTime(line.due) << " " << line.name;
}
// TABs become blanks before the split, so a saved TAB-separated line and the blank-separated line
// it came from are split alike. A time that cannot be read gives a due of -1.
TimedLine timedLine(std::string line)
{
    for (char& c : line)
        if (c == '\t')
            c = ' ';
    return {ParseQueueTime(line), std::string(SplitQueueEntry(line).fileField)};
}

// Whatever an operator's file holds around a fixed time (extra digits, a TAB
// inside it, fields past their range, a time that runs on into the next
// words), the editor's save writes a line that the editor and the station
// read back as due when its row was, with the row's name.
TEST_F(EditorTest, EverySavedTimedLineReadsBackToItsRowsTimeAndName)
{
    // The dates and times hold extra zeros, TABs and blanks inside, fields past their range, and a
    // trailing "t" or TAB, so every spelling goes through one save.
    const char* dates[] = {"12/24/2026", "1/2/2027", "02/30/2027", "7/01/2026", "007/2/2026", "12/24/02026"};
    const char* times[] = {"011:00:45", "11:00000:00", "12:\t13:00:00", "12: 13: 45", "25:00:00",
                           "9:5:7",     "23:59:60",    "00:00:00",     "18:00:00t", "1:2:3\t"};
    const char* names[] = {"news.txt", "$RX", "two words"};
    std::string script;
    std::vector<TimedLine> shown;  // the timed rows, in order
    for (const char* date : dates)
        for (const char* time : times)
            for (const char* name : names) {
                const std::string line = std::string(date) + " " + time + " " + name;
                // Each timed line is followed by an untimed one, and a timed line left out takes
                // its untimed line with it. So row 2*i is the i-th shown timed line, as the
                // message below assumes.
                script += line + "\nuntimed.txt\n";
                const TimedLine row = timedLine(line);
                // This mirrors the reader: only times later than the past window before kNow
                // become rows.
                if (row.due > kNow - kEditorPastWindowSeconds)
                    shown.push_back(row);
            }
    const auto rows = reader_.read(script, {false, 3, folder(), {}});
    const std::string saved = ComposeEditorScript(rows);

    std::vector<TimedLine> savedTimed;
    std::istringstream lines(saved);
    for (std::string line; std::getline(lines, line);)
        if (SplitQueueEntry(line).words == 3)
            savedTimed.push_back(timedLine(line));
    ASSERT_EQ(savedTimed.size(), shown.size()) << saved;
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(savedTimed[i], shown[i]) << "row " << i << ": " << rows[2 * i].text;
    // Read again, the list is the same list.
    EXPECT_EQ(reader_.read(saved, {false, 3, folder(), {}}).size(), rows.size());
    // Words kept as read where they hold the time; the due time in full, the
    // date with it, where the time ran on into the words after it.
    EXPECT_EQ(ComposeEditorScript(reader_.read("12/24/2026 011:00:45 a.txt\n"
                                               "12/31/2026 23: 60: 00 b.txt\n",
                                               {false, 3, folder(), {}})),
              "12/24/2026\t011:00:45\ta.txt\n01/01/2027\t00:00:00\t60:\n");

    // The station queues each saved line that is still to come when it was due.
    write("schedule.lst", saved);
    // This is the station's own reader over the saved file, read at the same virtual time as the
    // editor.
    ScheduleScriptReader station(clock_, folder());
    std::vector<TimedLine> queued;
    for (const std::string& entry : station.read(folder() + "schedule.lst", 3, [](std::string_view) {}))
        if (SplitQueueEntry(entry).fileField != "untimed.txt")
            queued.push_back(timedLine(entry));
    std::vector<TimedLine> due;
    for (const TimedLine& row : shown)
        if (row.due > kNow)
            due.push_back(row);
    EXPECT_EQ(queued, due);
}

TEST_F(EditorTest, InsertAndReplaceRefuseADateOrTimeHoldingWhiteSpace)
{
    write("schedule.lst", "a.txt\n");
    editor_.OnShowWindow();
    const std::vector<std::string> before = rowTexts();
    struct Case {
        const char* date;
        const char* time;
    };
    // Each case holds a blank or a TAB at an edge or inside, or a field that is too long. The last
    // two are accepted by the list reader but refused by the handlers.
    const Case cases[] = {{" 12/24/2026", "18:00:00"}, {"12/24/2026", "18:00:00 "}, {"12/24/2026", "12:\t13:00:00"},
                          {" ", ""},                   {"", "\t"},                 {"12/24/2026", "011:00:45"},
                          {"12/24/2026", "11:00000:00"}};
    int beeps = 0;
    for (const Case& c : cases)
        for (bool autoTime : {false, true})
            for (const char* who : {"CmInsert", "CmReplace"}) {
                editor_.view().combo = "x.txt";
                editor_.view().date = c.date;
                editor_.view().time = c.time;
                editor_.view().autoTime = autoTime;
                editor_.view().selectedRow = 0;
                if (who == std::string("CmInsert"))
                    editor_.CmInsert();
                else
                    editor_.CmReplace();
                const std::string what = std::string(who) + " \"" + c.date + "\" \"" + c.time + "\"";
                EXPECT_EQ(rowTexts(), before) << what;
                // Every refusal adds exactly one beep, across all 7 cases, both auto-time settings
                // and both handlers.
                EXPECT_EQ(station_.beeps, ++beeps) << what;
                EXPECT_EQ(station_.logs.back(), std::string(who) + " : Date and time \"" + c.date + " " + c.time +
                                                    "\" cannot be read, nothing changed")
                    << what;
            }
}

TEST(EditorTextTest, WrapsAtTheColumnOfTheMargin)
{
    // 75 gives 68, 0 gives 80, and a margin too wide still gives column 1, never zero or less.
    EXPECT_EQ(WrapColumnForMargin(75), 68);
    EXPECT_EQ(WrapColumnForMargin(0), 80);
    EXPECT_EQ(WrapColumnForMargin(500), 1);
    struct Case {
        const char* text;
        int column;
        const char* file;
    };
    const Case cases[] = {
        {"aaa bbb ccc", 7, "aaa bbb \r\r\nccc"},
        {"aaa bbb", 7, "aaa bbb"},
        {"aaa    bbb", 4, "aaa    \r\r\nbbb"},
        {"abcdefghij", 4, "abcd\r\r\nefgh\r\r\nij"},
        {"a\nb\n", 80, "a\r\nb\r\n"},
        {"", 80, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextForFile(c.text, c.column), c.file) << c.text << " at " << c.column;
    // TextForView undoes this: "\r\r\n" turns back into a blank, "\r\n" and a lone "\r" become
    // "\n", and other bytes such as 0xE9 are kept.
    EXPECT_EQ(TextForView("x \r\r\ny\r\nz\rw\n\xE9"), "x y\nz\nw\n\xE9");
    // A saved text read back and saved again at the same column gives the same bytes.
    const std::string saved = TextForFile(std::string(50, 'a') + " " + std::string(50, 'b') + "\nend\n", 68);
    EXPECT_EQ(TextForFile(TextForView(saved), 68), saved);
}

TEST_F(EditorTest, InsertNormalisesATypedDateAndTime)
{
    write("schedule.lst", "a.txt\n");
    write("readme.txt", "");
    editor_.OnShowWindow();
    editor_.view().combo = "news.txt";
    editor_.view().date = "7/4/2026";
    editor_.view().time = "18:00";
    editor_.view().selectedRow = 0;
    // An insert above row 0 writes the list to schedule.tmp, not schedule.lst, and clears the
    // combo text.
    editor_.CmInsert();
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{
                              "07/04/2026  18:00:00t " + tail(pad("news.txt", 21) + " ???", 0, ""),
                              std::string(22, ' ') + tail(pad("a.txt", 35) + " ???", 0, ""),
                          }));
    EXPECT_EQ(read("schedule.tmp"), "07/04/2026\t18:00:00\tnews.txt\na.txt\n");
    EXPECT_EQ(editor_.view().combo, "");

    for (const auto& [date, time] : std::vector<std::pair<std::string, std::string>>{
             {"13/01/2026", "18:00"}, {"7/4/26", "18:00"}, {"7/4/2026", "1800"}, {"", "18:00"}}) {
        editor_.view().combo = "x.txt";
        editor_.view().date = date;
        editor_.view().time = time;
        editor_.CmInsert();
        EXPECT_EQ(editor_.view().rows.size(), 2u) << date << " " << time;
    }
    EXPECT_EQ(station_.beeps, 4);
    // The log quotes date and time joined by a blank, so an empty date shows as a leading blank.
    EXPECT_EQ(station_.logs.back(), "CmInsert : Date and time \" 18:00\" cannot be read, nothing changed");
}

TEST_F(EditorTest, InsertIntoAnEmptyListAppendsTheLine)
{
    editor_.OnShowWindow();  // no schedule.lst: an empty list
    // Only the first word is kept; the "//" help text after it is not written.
    editor_.view().combo = "$RX       // Transmitter OFF";
    editor_.CmInsert();
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{std::string(22, ' ') + tail(pad("$RX", 35) + " CMD", 1, "")}));
    EXPECT_EQ(read("schedule.tmp"), "$RX\n");
    // The list stays at one row and the refusal beeps.
    editor_.view().combo = "my file.txt";  // a schedule line cannot carry a blank in a name
    editor_.CmInsert();
    EXPECT_EQ(editor_.view().rows.size(), 1u);
    EXPECT_EQ(station_.beeps, 1);
}

TEST_F(EditorTest, AFileLargerThanTheViewIsShownInPartAndNeverSaved)
{
    write("huge.txt", std::string(ScheduleEditor::kViewMaxBytes + 10, 'h'));
    editor_.OnShowWindow();
    // A file past kViewMaxBytes is shown cut, textWhole is false, edit mode opens it read-only,
    // and a save is refused with a box and leaves its size unchanged.
    EXPECT_EQ(editor_.PrintFile("huge.txt"), 0);
    EXPECT_FALSE(editor_.view().textWhole);
    editor_.view().edit = true;
    editor_.CmEditMode();
    EXPECT_TRUE(editor_.view().textReadOnly);
    EXPECT_EQ(editor_.view().text.substr(0, 4), "hhhh");
    editor_.CmEditSave(editor_.view().text);
    EXPECT_EQ(fs::file_size(dir_ / "huge.txt"), ScheduleEditor::kViewMaxBytes + 10);
    ASSERT_EQ(station_.boxes.size(), 1u);
    EXPECT_EQ(station_.boxes[0], "CmEditSave : huge.txt is shown only in part and is not saved");
}

TEST_F(EditorTest, AWriteThatFailsKeepsTheFileAndTheList)
{
    write("schedule.lst", "a.txt\n");
    editor_.OnShowWindow();
    editor_.view().combo = "b.txt";
    editor_.view().selectedRow = 0;
    quorvel::testing::ReadOnlyFolder readOnly(dir_.string());
    ASSERT_TRUE(readOnly.effective());
    // The row is added even though schedule.tmp cannot be written. OnOK then reports failure,
    // leaves schedule.lst as it was, and shows one box for each of the two files.
    editor_.CmInsert();  // the working file cannot be written: the list still holds the line
    EXPECT_EQ(editor_.view().rows.size(), 2u);
    EXPECT_FALSE(editor_.OnOK());
    EXPECT_EQ(read("schedule.lst"), "a.txt\n");
    ASSERT_EQ(station_.boxes.size(), 2u);
    EXPECT_EQ(station_.boxes[0], "SaveSchedule : Cannot write " + folder() + "schedule.tmp: cannot create a temporary file: Permission denied");
    EXPECT_EQ(station_.boxes[1], "SaveSchedule : Cannot write " + folder() + "schedule.lst: cannot create a temporary file: Permission denied");
}

}  // namespace
}  // namespace quorvel
