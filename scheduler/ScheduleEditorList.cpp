/*
 * Builds the schedule editor's display rows from a script and writes the rows back as a script.
 * `EditorListReader::read` walks the script line by line. "$B" first words change the character
 * time and "$F" first words call `setPskCenterFreq` when it is given. Untimed lines get estimated
 * send times from a running clock. `ComposeEditorScript` finds the name and time words again
 * inside those rows, so it depends on the row layout that `read` and `tail` build.
 */
#include "scheduler/ScheduleEditorList.h"

#include "scheduler/CLocaleText.h"
#include "scheduler/CommandKeywords.h"
#include "scheduler/QueueTime.h"
#include "scheduler/ScheduleScriptReader.h"

#include "platform/files/WholeFile.h"

#include <cstdio>
#include <optional>

namespace quorvel {

namespace {

constexpr std::int64_t kFirstLineDelaySeconds = 10;

// Never truncates: text that is already `width` long or longer comes back unchanged and pushes the
// later columns to the right.
std::string padRight(std::string_view text, std::size_t width)
{
    std::string out(text);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

std::string padLeft(std::string_view text, std::size_t width)
{
    std::string out;
    if (text.size() < width)
        out.assign(width - text.size(), ' ');
    out.append(text);
    return out;
}

// Seconds on the air of `bytes` characters, truncated toward zero.
std::int64_t airSeconds(std::int64_t bytes, float characterSeconds)
{
    return static_cast<std::int64_t>(static_cast<float>(bytes) * characterSeconds);
}

// The name field and size of `word`, the mark padded to `markColumn`.
struct NamedFile {
    std::string field;
    std::int64_t size;
};
NamedFile nameField(std::string_view word, const std::string& sendFolder, std::size_t markColumn)
{
    // An existing non-empty file shows its bare name and real size. Otherwise a '$' word counts as
    // one byte and anything else as 0, and that size is what the next untimed line advances by.
    const std::int64_t size = platform::regularFileSize(sendFolder + std::string(word)).value_or(0);
    if (size > 0)
        return {std::string(word), size};
    if (!word.empty() && word[0] == '$')
        return {padRight(word, markColumn) + " CMD", 1};
    return {padRight(word, markColumn) + " ???", 0};
}

std::string tail(const NamedFile& file, float characterSeconds)
{
    char size[24];
    // A size of 1000 with 165 s on the air gives the padded name, two blanks, " 1000", a blank and
    // "     2:45".
    std::snprintf(size, sizeof size, "%5lld", static_cast<long long>(file.size));
    return padRight(file.field, 40) + "  " + size + " " +
           padLeft(FormatDuration(airSeconds(file.size, characterSeconds)), 9);
}

// "$F15" ... "$F21" at the start of an upper-cased first word: a PSK31 frequency.
std::optional<float> frequencyForWord(std::string_view upperWord)
{
    if (upperWord.size() < 2 || upperWord[0] != '$' || upperWord[1] != 'F')
        return std::nullopt;
    const CommandKeyword* k = MatchCommandKeyword(upperWord.substr(1));
    if (!k || k->action != CommandAction::PskFrequency)
        return std::nullopt;
    return k->hz;
}

}  // namespace

std::string FormatDuration(std::int64_t seconds)
{
    if (seconds == 0)
        return {};
    char text[48];
    std::snprintf(text, sizeof text, "%4lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string OverlongLineNote(std::string_view line)
{
    return "*** Line longer than 255 characters, not saved: " + std::string(line.substr(0, 40)) + "...";
}

std::vector<EditorListRow> EditorListReader::read(std::string_view script, const Options& options)
{
    std::vector<EditorListRow> rows;
    // Starts at now + 10 s. With `previousSize` at 1, the first untimed line advances by one
    // character time, which truncates to 0 when it is under a second, so that line shows now + 10
    // s.
    std::int64_t editorClock = clock_.wallSeconds() + kFirstLineDelaySeconds;
    std::int64_t previousSize = 1;

    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string_view::npos)
            end = script.size();
        std::string line(script.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The note leaves the speed, the clock and `previousSize` untouched. Because it is
        // unsaved, the line drops out of the next saved script.
        if (line.size() > kEditorLineMaxChars) {
            rows.push_back({OverlongLineNote(line), false});
            continue;
        }
        for (char& c : line) {
            if (c == '\t')
                c = ' ';
        }
        const QueueEntryWords words = SplitQueueEntry(line);
        if (words.words > 0) {
            const std::string first = ctext::upperCopy(words.date);
            // Checked before the row is built, so a "$B" line's own duration already uses its new
            // speed.
            if (const auto baud = ScheduleBaudForWord(first))
                editorBaud_ = *baud;
            else if (const auto hz = frequencyForWord(first); hz && options.setPskCenterFreq)
                options.setPskCenterFreq(*hz);
        }
        const float characterSeconds = ScheduleCharacterSeconds(options.mode, editorBaud_);
        const std::int64_t oldest = clock_.wallSeconds() - kEditorPastWindowSeconds;

        // Lines of any other word count make no row, so they are not written back.
        if (words.words == 1) {
            // Checked before advancing: once a timed line older than 48 hours has set the clock,
            // the untimed lines after it are dropped until a newer timed line moves the clock.
            if (editorClock <= oldest)
                continue;
            // After a 1000-byte file at 45.45 baud (about 0.165 s a character), this moves the
            // clock on by 165 s.
            editorClock += airSeconds(previousSize, characterSeconds);
            const NamedFile file = nameField(words.date, options.sendFolder, 35);
            previousSize = file.size;
            const std::string head = options.autoTime ? FormatQueueDateTime(editorClock, "  ") + "  "
                                                      : std::string(22, ' ');
            rows.push_back({head + tail(file, characterSeconds)});
        } else if (words.words == 3) {
            // An unreadable time (0 or less) leaves the clock as it was, and the row is then
            // dropped because it is not above `oldest`.
            const std::int64_t tag = ParseQueueTime(line);
            if (tag > 0)
                editorClock = tag;
            if (tag <= oldest)
                continue;
            const NamedFile file = nameField(words.fileField, options.sendFolder, 21);
            previousSize = file.size;
            rows.push_back({std::string(words.date) + "  " + std::string(words.time) + "t " +
                                tail(file, characterSeconds),
                            true, tag});
        }
    }
    return rows;
}

std::string ComposeEditorScript(const std::vector<EditorListRow>& rows)
{
    std::string script;
    for (const EditorListRow& row : rows) {
        if (!row.saved || row.text.empty())
            continue;
        const QueueEntryWords words = SplitQueueEntry(row.text);
        // Untimed rows with Auto Time off start with 22 blanks, so their first word is the name.
        // With Auto Time on they start with a date, and the missing 't' below catches them.
        if (ctext::isSpace(static_cast<unsigned char>(row.text[0]))) {
            if (words.words >= 1) {
                script.append(words.date);
                script.push_back('\n');
            }
            continue;
        }
        if (words.words < 3)
            continue;
        if (words.time.find('t') == std::string_view::npos) {
            script.append(words.fileField);
            script.push_back('\n');
            continue;
        }
        // The 't' that marks a fixed time is the list's, not the script's.
        std::string_view time = words.time;
        if (time.back() == 't')
            time.remove_suffix(1);
        std::string line = std::string(words.date) + '\t' + std::string(time) + '\t' + std::string(words.fileField);
        // The words as read, unless the time was read on into the words after
        // them (a line "12/24/2026 12: 13: 45 x.txt" is due at 12:13:45 and
        // shows the name "13:"): then the due time in full.
        const std::int64_t due =
            row.due > 0 ? row.due : ParseQueueTime(std::string(words.date) + ' ' + std::string(time));
        // The words are replaced only when they do not parse back to `due` and the due time can be
        // formatted.
        if (due > 0 && ParseQueueTime(line) != due) {
            const std::string when = FormatQueueDateTime(due, "\t");
            if (!when.empty())
                line = when + '\t' + std::string(words.fileField);
        }
        script.append(line);
        script.push_back('\n');
    }
    return script;
}

}  // namespace quorvel
