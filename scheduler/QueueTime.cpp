#include "scheduler/QueueTime.h"

#include "scheduler/CLocaleText.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace quorvel {

std::int64_t ParseQueueTime(std::string_view text)
{
    if (text.empty())
        return 0;

    // The separators that follow the first five numbers; ' ' stands for any white
    // space, which the next number skips by itself.
    static constexpr char kSeparators[5] = {'/', '/', ' ', ':', ':'};
    int fields[6] = {};
    std::size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        const ctext::IntRead r = ctext::readInt(text, pos);
        if (r.status != ctext::NumberStatus::Ok)
            return -1;
        fields[i] = r.value;
        pos = r.end;
        if (i < 5 && kSeparators[i] != ' ') {
            if (pos >= text.size() || text[pos] != kSeparators[i])
                return -1;
            ++pos;
        }
    }

    const int month = fields[0], day = fields[1], year = fields[2];
    // Far outside any usable date, and beyond what the broken-down time can hold.
    if (year < std::numeric_limits<int>::min() + 1900 || month == std::numeric_limits<int>::min())
        return -1;

    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = fields[3];
    tm.tm_min = fields[4];
    tm.tm_sec = fields[5];
    tm.tm_isdst = -1;
    tm.tm_wday = -1;  // stays so when the conversion fails
    const std::time_t t = std::mktime(&tm);
    if (tm.tm_wday < 0)
        return -1;
    // The year of the date as normalised ("13/45/3000" lies in 3001), so that
    // every time accepted here is one that an entry can be written with.
    const long long normalisedYear = static_cast<long long>(tm.tm_year) + 1900;
    if (normalisedYear < kQueueYearMin || normalisedYear > kQueueYearMax)
        return -1;
    return static_cast<std::int64_t>(t);
}

std::string FormatQueueDateTime(std::int64_t time, std::string_view separator)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        return {};
    char date[40];
    char clock[40];
    const int n = std::snprintf(date, sizeof date, "%02d/%02d/%4lld", tm.tm_mon + 1, tm.tm_mday,
                                static_cast<long long>(tm.tm_year) + 1900);
    const int m = std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (n < 0 || m < 0 || static_cast<std::size_t>(n) >= sizeof date || static_cast<std::size_t>(m) >= sizeof clock)
        return {};
    std::string out(date);
    out.append(separator);
    out.append(clock);
    return out;
}

std::string FormatQueueEntry(std::int64_t time, std::string_view fileField)
{
    std::string entry = FormatQueueDateTime(time);
    if (entry.empty())
        return {};
    entry.push_back(' ');
    entry.append(fileField);
    return entry;
}

QueueEntryWords SplitQueueEntry(std::string_view line)
{
    QueueEntryWords out;
    std::string_view* fields[] = {&out.date, &out.time, &out.fileField};
    std::size_t i = 0;
    while (out.words < 3) {
        while (i < line.size() && ctext::isSpace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size())
            break;
        const std::size_t start = i;
        while (i < line.size() && !ctext::isSpace(static_cast<unsigned char>(line[i])))
            ++i;
        *fields[out.words++] = line.substr(start, i - start);
    }
    return out;
}

}  // namespace quorvel
