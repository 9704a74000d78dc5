#pragma once
// The queue entry's date and time: "MM/DD/YYYY hh:mm:ss <file field>" in local time.
//
// Times are 64-bit seconds since 1970 (UTC); local time follows the process's time
// zone (TZ). Numbers are read and written the same in every locale. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// An entry holds at most 255 characters, so its file field at most 235.
inline constexpr std::size_t kMaxQueueEntryChars = 255;
inline constexpr std::size_t kMaxFileFieldChars = 235;

// Years that a queue time may lie in (after normalising); a date outside them is
// no usable time.
inline constexpr int kQueueYearMin = 1970;
inline constexpr int kQueueYearMax = 3000;

// Reads "%d/%d/%d %d:%d:%d" (month, day, year, hour, minute, second) from the start
// of `text` and converts it as a local time (daylight saving decided by the date).
// Fields out of range are normalised (second 60 is the next minute, 02/30 is 03/02
// in a common year); what follows the six numbers is not looked at.
// Returns 0 for an empty text; -1 when the six numbers cannot all be read (also for
// a number beyond the int range), when the date, once normalised, lies outside the
// years 1970 to 3000, or when it cannot be converted. So every time accepted
// formats (FormatQueueEntry) into an entry that reads back as the same date and
// time of day.
std::int64_t ParseQueueTime(std::string_view text);

// "%02d/%02d/%4d<separator>%02d:%02d:%02d": the local month, day, four-digit year,
// hour, minute and second of `time`. Empty when `time` cannot be converted.
std::string FormatQueueDateTime(std::int64_t time, std::string_view separator = " ");

// The entry "%02d/%02d/%4d %02d:%02d:%02d %s": the local month, day, four-digit year,
// hour, minute and second of `time`, a blank, then `fileField`. Returns an empty
// string when `time` cannot be converted to local time.
std::string FormatQueueEntry(std::int64_t time, std::string_view fileField);

// The blank-separated words of a queue entry or schedule line as "%s %s %s"
// reads them: date, time and file field. `words` counts those present (0 to 3;
// more count as three); the views point into the line given.
struct QueueEntryWords {
    int words = 0;
    std::string_view date, time, fileField;
};
QueueEntryWords SplitQueueEntry(std::string_view line);

}  // namespace quorvel
