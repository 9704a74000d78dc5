/*
 * Turns a schedule script into the queue's entries, and holds the speed and character-time rules
 * that the editor's list reuses. `readText` walks the lines one by one. Untimed lines get a send
 * time from a running clock that moves on by the previous file's time on the air, and timed lines
 * reset that clock. Lines due at or before now, or too long, are logged and dropped. The speed set
 * by a "$B" word stays in `scheduleBaud_` from one call to the next.
 */
#include "scheduler/ScheduleScriptReader.h"

#include "scheduler/CLocaleText.h"
#include "station/Vocabulary.h"
#include "scheduler/QueueTime.h"
#include "platform/files/WholeFile.h"

#include <array>
#include <limits>
#include <sstream>

namespace quorvel {

namespace {

struct SpeedPrefix {
    std::string_view prefix;
    float baud;
};

// Tested in this order; "$B56000" before "$B56".
constexpr std::array<SpeedPrefix, 15> kSpeedPrefixes = {{
    {"$B45", 45.45f},
    {"$B50", 50.0f},
    {"$B56000", 56000.0f},
    {"$B56", 56.9f},
    {"$B74", 74.4f},
    {"$B100", 100.0f},
    {"$B110", 110.0f},
    {"$B150", 150.0f},
    {"$B300", 300.0f},
    {"$B600", 600.0f},
    {"$B1200", 1200.0f},
    {"$B2400", 2400.0f},
    {"$B9600", 9600.0f},
    {"$B19200", 19200.0f},
    {"$B33600", 33600.0f},
}};

// The first prefix only looks at this many characters of the first word.
constexpr std::size_t kFirstWordCompareChars = 80;

constexpr std::int64_t kFirstEntryDelaySeconds = 10;

}  // namespace

std::optional<float> ScheduleBaudForWord(std::string_view upperFirstWord)
{
    const std::string_view word = upperFirstWord.substr(0, kFirstWordCompareChars);
    for (const SpeedPrefix& p : kSpeedPrefixes) {
        if (word.substr(0, p.prefix.size()) == p.prefix)
            return p.baud;
    }
    return std::nullopt;
}

// ASCII takes 10 bit times a character, PSK31 a fixed 0.25 s, and any other mode 7.5 bit times. At
// 45.45 baud that is about 0.22 s or 0.165 s.
float ScheduleCharacterSeconds(int mode, float baud)
{
    // Computed in double precision and kept as a float, as the estimates always were.
    if (mode == MODE_ASCII)
        return static_cast<float>(10.0 / baud);
    if (mode == MODE_PSK31)
        return 0.25f;
    return static_cast<float>(7.5 / baud);
}

ScheduleScriptReader::ScheduleScriptReader(const platform::Clock& clock, std::string sendFolder)
    : clock_(clock), sendFolder_(std::move(sendFolder))
{
}

std::vector<std::string> ScheduleScriptReader::read(const std::string& path, int mode,
                                                    const LogFn& log)
{
    // A script that is no regular file (a folder, a pipe) does not open: the
    // reload never waits for a writer of a pipe.
    std::string text;
    // No size limit is given, so the whole file is read; on failure the result is empty.
    if (!platform::readFileHead(path, std::numeric_limits<std::size_t>::max(), text)) {
        log("GetSchedule : Cannot open " + path + " input file.");
        return {};
    }
    return readText(text, mode, log);
}

std::vector<std::string> ScheduleScriptReader::readText(const std::string& text, int mode, const LogFn& log)
{
    std::vector<std::string> entries;
    std::istringstream in(text);
    std::int64_t scheduleClock = clock_.wallSeconds() + kFirstEntryDelaySeconds;
    std::int64_t previousSize = 1;

    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (char& c : line) {
            if (c == '\t')
                c = ' ';
        }
        const QueueEntryWords split = SplitQueueEntry(line);

        if (const auto baud = ScheduleBaudForWord(ctext::upperCopy(split.date)))
            scheduleBaud_ = *baud;
        const float characterSeconds = ScheduleCharacterSeconds(mode, scheduleBaud_);

        if (split.words == 1) {
            const std::int64_t now = clock_.wallSeconds();
            // Compared before the advance, so this catches a clock that an earlier timed line left
            // at or before now.
            if (scheduleClock <= now) {
                log("GetSchedule : Expired time tag " + line);
                continue;
            }
            // The previous file's time on the air, truncated toward zero.
            const float advance = static_cast<float>(previousSize) * characterSeconds;
            // After a 1000-byte file at 45.45 baud in a 7.5-bit mode this adds 165 s. The first
            // line's one-byte advance truncates to 0.
            const std::int64_t due = scheduleClock + static_cast<std::int64_t>(advance);
            std::string entry = FormatQueueEntry(due, split.date);
            if (entry.empty() || entry.size() > kMaxQueueEntryChars) {
                log("GetSchedule : Entry longer than 255 characters refused: " + line);
                continue;
            }
            // The clock and the size move on only for an accepted entry. A file that cannot be
            // sized counts as 1 byte.
            scheduleClock = due;
            previousSize = platform::regularFileSize(sendFolder_ + std::string(split.date)).value_or(1);
            entries.push_back(std::move(entry));
        } else if (split.words == 3) {
            const std::int64_t tag = ParseQueueTime(line);
            if (tag > 0)
                scheduleClock = tag;
            const std::int64_t now = clock_.wallSeconds();
            // An unparseable tag (0) expires too. A positive tag has already reset the clock, even
            // when its line is dropped.
            if (tag <= now) {
                log("GetSchedule : Expired time tag " + line);
                continue;
            }
            if (line.size() > kMaxQueueEntryChars) {
                log("GetSchedule : Entry longer than 255 characters refused: " + line);
                continue;
            }
            // The entry keeps the line with its tabs turned into spaces.
            entries.push_back(line);
            previousSize = platform::regularFileSize(sendFolder_ + std::string(split.fileField)).value_or(1);
        }
    }
    return entries;
}

}  // namespace quorvel
