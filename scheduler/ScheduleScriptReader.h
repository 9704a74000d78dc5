#pragma once
// Reads a schedule script (schedule_temp.lst, schedule.lst) into queue entries.
//
// A line of one word (a file of the send folder or a "$" command) gets an estimated
// due time: the time of the entry before it plus that entry's file size in bytes
// times the time one character takes on the air; the first is due 10 s after the
// read starts. A line of three or more words whose first two are a date and time
// ("MM/DD/YYYY hh:mm:ss name ...") is due then and queued as written (TABs as
// blanks). Lines of no or two words are skipped. An entry whose time is not later
// than now is logged as "GetSchedule : Expired time tag <line>" and not queued.
//
// The estimate's speed `scheduleBaud` (45.45 at first) follows the speed prefixes
// ("$B45", "$B100" ...) at the start of any line's first word and is kept by this
// object across scripts and reloads; the character time is 10 / baud in ASCII,
// 0.25 s in PSK31 and 7.5 / baud in the other modes, from the mode given to read().
//
// Lines are read whole whatever their length; a trailing CR is dropped. An entry
// longer than 255 characters is refused with a log line, never cut.
//
// One object per station, used on the user-interface thread only.

#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The speed that the estimate assumes after a line whose first word, upper-cased,
// begins with one of the prefixes "$B45" ... "$B33600" (each compared over its whole
// length: "$B5600" gives 56.9), or nothing.
std::optional<float> ScheduleBaudForWord(std::string_view upperFirstWord);

// Seconds per character on the air for the estimate: `mode` is a `MODE` value.
float ScheduleCharacterSeconds(int mode, float baud);

class ScheduleScriptReader {
public:
    using LogFn = std::function<void(std::string_view)>;

    // `sendFolder` is the folder whose files are sent, with its trailing separator
    // ("data/"): the files whose sizes the estimate uses.
    explicit ScheduleScriptReader(const platform::Clock& clock, std::string sendFolder = "data/");

    // Reads the script at `path` and returns its queue entries in file order, for
    // appending at the end of the queue. `mode` is the `MODE` in force now. A script
    // that cannot be opened, or is no regular file (a folder, a pipe, which is never
    // waited on), logs "GetSchedule : Cannot open <path> input file." and gives
    // nothing.
    std::vector<std::string> read(const std::string& path, int mode, const LogFn& log);
    // The same for the text of a script, read elsewhere.
    std::vector<std::string> readText(const std::string& text, int mode, const LogFn& log);

    float scheduleBaud() const { return scheduleBaud_; }

private:
    const platform::Clock& clock_;
    std::string sendFolder_;
    float scheduleBaud_ = 45.45f;
};

}  // namespace quorvel
