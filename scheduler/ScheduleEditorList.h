#pragma once
// The schedule editor's list: a schedule script shown as display lines with the
// time each line will be sent, the size of its file and that file's time on the
// air, and the list written back as a script.
//
// Display lines, in the columns "Date", "Time", "Filename", "Size", "Dur":
//   untimed, Auto Time on   "MM/DD/YYYY  hh:mm:ss  <name field>  <size> <duration>"
//   untimed, Auto Time off  22 blanks, then "<name field>  <size> <duration>"
//   timed                   "<date>  <time>t <name field>  <size> <duration>"
// The name field is at least 40 characters ("%-40s"), the size five ("%5d"), the
// duration nine ("%9s", FormatDuration). A name whose file is missing or empty
// carries the mark "CMD" (a '$' command, counted as one byte) or "???" (size 0)
// after it, padded to 35 characters (untimed) or 21 (timed).
//
// Used on the user-interface thread only.

#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The longest schedule line the editor reads, and the longest list line it makes.
inline constexpr std::size_t kEditorLineMaxChars = 255;

// How long ago a timed line may have been due and still be shown: 48 hours.
inline constexpr std::int64_t kEditorPastWindowSeconds = 172800;

// "" for 0 seconds, otherwise "%4d:%02d" of whole minutes and seconds.
std::string FormatDuration(std::int64_t seconds);

struct EditorListRow {
    std::string text;
    // False for a script line that the list cannot carry (longer than 255
    // characters): it is shown as a note and never written back.
    bool saved = true;
    // A timed row's due time (seconds since 1970) as its line was read or
    // typed; 0 when not known, then the row's own date and time words say it.
    std::int64_t due = 0;
};

// "*** Line longer than 255 characters, not saved: <its start>..."
std::string OverlongLineNote(std::string_view line);

class EditorListReader {
public:
    struct Options {
        bool autoTime = false;  // show the estimated times of untimed lines
        int mode = 3;           // `MODE` now: it sets the character time with the speed
        std::string sendFolder; // the folder of the files, with its trailing separator
        // The live PSK31 centre frequency, set by "$F15" ... "$F21" lines.
        std::function<void(float)> setPskCenterFreq;
    };

    explicit EditorListReader(const platform::Clock& clock) : clock_(clock) {}

    // The display lines of `script` (a whole schedule file). Untimed lines are
    // timed from now + 10 s on, each after the previous shown file's time on the
    // air; a timed line sets the running time; lines due more than 48 hours ago
    // are left out, and so are the untimed lines after such a timed line. The
    // speed prefixes ("$B45" ... "$B33600") set the editor's own speed, which is
    // kept from read to read.
    std::vector<EditorListRow> read(std::string_view script, const Options& options);

    float editorBaud() const { return editorBaud_; }

private:
    const platform::Clock& clock_;
    float editorBaud_ = 45.45f;
};

// The list as a script: an untimed line as its name, a timed line (its time
// marked 't') as "date<TAB>time<TAB>name"; a line too short to name a file, and
// a note, write nothing. A timed line keeps its date and time words as they
// were read whenever they read back as the row's due time; otherwise (a time
// that ran on into the words after it) both are written from the due time,
// "MM/DD/YYYY<TAB>hh:mm:ss".
std::string ComposeEditorScript(const std::vector<EditorListRow>& rows);

}  // namespace quorvel
