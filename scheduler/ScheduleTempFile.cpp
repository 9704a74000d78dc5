#include "scheduler/ScheduleTempFile.h"

#include "platform/UniqueFd.h"
#include "platform/files/Lines.h"
#include "platform/files/WholeFile.h"
#include "platform/files/WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <unordered_set>

namespace quorvel {

namespace {

constexpr const char* kListName = "schedule_temp.lst";
constexpr const char* kWho = "AppendScheduleTemp";
constexpr platform::Nanos kWaitingLogPeriod = 60 * platform::kNanosPerSecond;
// The list's lines as they are compared with names: a longer one names nothing
// the station wrote (the schedule reader reads lines of 254 characters).
constexpr std::size_t kListLineMax = 1024;

std::mutex& appendMutex()
{
    static std::mutex m;
    return m;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string printable(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        if (isControl(static_cast<unsigned char>(c)))
            c = '?';
    }
    return out;
}

// A line of the list as a name: blanks and a CR around it do not count.
std::string_view trimmed(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// Which of `names` the open list `fd` lacks, each once; nothing when it
// cannot be read.
std::optional<std::vector<std::string>> namesNotIn(int fd, const std::vector<std::string>& names)
{
    std::unordered_set<std::string_view> missing(names.begin(), names.end());
    const bool read = platform::ForEachLine(fd, kListLineMax,
                                            [&](std::string_view line, platform::LineKind kind, std::size_t) {
                                                if (kind != platform::LineKind::TooLong)
                                                    missing.erase(trimmed(line));
                                                return !missing.empty();
                                            });
    if (!read)
        return std::nullopt;
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (missing.erase(name) != 0)
            out.push_back(name);
    }
    return out;
}

// The note of where the list ended before a write that a kill could cut: the
// list's device, inode and length.
struct WritingNote {
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    std::intmax_t length = 0;
};

std::optional<WritingNote> readNote(const std::string& path)
{
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info{};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    char text[128] = {};
    if (::pread(fd.get(), text, sizeof text - 1, 0) <= 0)
        return std::nullopt;
    WritingNote note;
    if (std::sscanf(text, "%" SCNuMAX " %" SCNuMAX " %" SCNdMAX, &note.device, &note.inode, &note.length) != 3)
        return std::nullopt;
    return note;
}

// The length of the open list `fd` (of `size` bytes) without a last line that
// has no line end and begins at `from` or later; nothing when it cannot be
// read.
std::optional<off_t> wholeLinesEnd(int fd, off_t from, off_t size)
{
    char piece[4096];
    off_t end = size;
    while (end > from) {
        const off_t start = std::max(from, end - off_t(sizeof piece));
        const ssize_t n = ::pread(fd, piece, std::size_t(end - start), start);
        if (n != end - start)
            return std::nullopt;
        for (off_t i = end - start; i-- > 0;) {
            if (piece[i] == '\n')
                return start + i + 1;
        }
        end = start;
    }
    return from;
}

// The list, open to append, mended first when the note of a write is left:
// what a kill cut short of the station's lines goes, the operator's lines
// before the note's place stay.
std::optional<AppendTarget> openList(const std::string& dataPath, const ScheduleTempRecord::Log& say)
{
    std::optional<AppendTarget> list = OpenToAppend(dataPath + kListName, 0644);
    const std::string notePath = dataPath + kScheduleTempWritingName;
    const std::optional<WritingNote> note = readNote(notePath);
    if (!list || !note)
        return list;
    struct stat info{};
    if (::fstat(list->fd.get(), &info) == 0 && std::uintmax_t(info.st_dev) == note->device &&
        std::uintmax_t(info.st_ino) == note->inode && note->length >= 0 && info.st_size > note->length) {
        const std::optional<off_t> end = wholeLinesEnd(list->fd.get(), off_t(note->length), info.st_size);
        if (!end)
            return std::nullopt;
        if (*end < info.st_size) {
            if (::ftruncate(list->fd.get(), *end) != 0 || ::fdatasync(list->fd.get()) != 0)
                return std::nullopt;
            list->size = *end;
            say("AppendScheduleTemp : a line cut short by a kill taken out of schedule_temp.lst");
        }
    }
    ::unlink(notePath.c_str());
    return list;
}

// Appends whole `lines` to the open list. A write that would cross a page of
// the file is noted first (see the header), and the note goes once the write
// is on the disk or cut back.
bool appendToList(const platform::DiskWrites& disk, const std::string& dataPath, AppendTarget& list,
                  const std::string& lines)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::string notePath = dataPath + kScheduleTempWritingName;
    bool noted = false;
    const bool written = AppendWholeLines(disk, dataPath, list, lines, [&](std::string_view text) {
        if (page > 0 && off_t(list.size % page) + off_t(text.size()) <= off_t(page))
            return true;
        struct stat info{};
        if (::fstat(list.fd.get(), &info) != 0)
            return false;
        const std::string note = std::to_string(std::uintmax_t(info.st_dev)) + " " +
                                 std::to_string(std::uintmax_t(info.st_ino)) + " " +
                                 std::to_string(std::intmax_t(list.size)) + "\n";
        platform::WholeFileOptions options;
        options.permissions = 0600;
        noted = platform::writeFileWhole(notePath, note, options) == platform::WholeFileResult::Written;
        return noted;
    });
    if (noted)
        ::unlink(notePath.c_str());
    return written;
}

}  // namespace

ScheduleTempRecord::ScheduleTempRecord(const platform::Clock& clock, platform::DiskWrites disk)
    : clock_(clock), disk_(std::move(disk))
{
}

std::optional<std::vector<std::string>> ScheduleTempRecord::lateNamesNotIn(int listFd) const
{
    return namesNotIn(listFd, late_);
}

void ScheduleTempRecord::logWaiting(std::size_t count, const Log& log)
{
    const platform::Nanos now = clock_.monotonicNs();
    if (count == 0 || (waitingLogged_ && now - *waitingLogged_ < kWaitingLogPeriod))
        return;
    waitingLogged_ = now;
    log("AppendScheduleTemp : " + std::to_string(count) + " earlier names still wait");
}

std::vector<ScheduleTempName> ScheduleTempRecord::append(const std::string& dataPath,
                                                        const std::vector<std::string>& names, const Log& log)
{
    std::vector<ScheduleTempName> outcomes(names.size(), ScheduleTempName::Refused);
    std::vector<std::string> plain;
    for (const std::string& name : names) {
        if (IsPlainDataFileName(name))
            plain.push_back(name);
        else
            log("AppendScheduleTemp : Refused file name \"" + printable(name) + "\"");
    }
    // Written after the lock: the log may wait for the user-interface thread.
    std::vector<std::string> lines;
    const auto say = [&lines](std::string_view line) { lines.emplace_back(line); };
    ScheduleTempName kept = ScheduleTempName::Lost;
    {
        // Held across the appends: two calls never write their names out of order.
        std::lock_guard lock(mutex_);
        std::lock_guard files(appendMutex());
        if (plain.empty() && late_.empty())
            return outcomes;
        std::size_t recordedLate = 0;
        if (auto list = openList(dataPath, say)) {
            std::optional<std::vector<std::string>> late = std::vector<std::string>{};
            if (!late_.empty())
                late = lateNamesNotIn(list->fd.get());
            if (late) {
                const std::string text = JoinLines(*late) + JoinLines(plain);
                if (text.empty() || appendToList(disk_, dataPath, *list, text)) {
                    kept = ScheduleTempName::Listed;
                    if (!late_.empty()) {
                        ::unlink((dataPath + kScheduleTempLateName).c_str());
                        SyncFolderAt(dataPath);
                    }
                    recordedLate = late->size();
                    late_.clear();
                }
            }
        }
        if (kept != ScheduleTempName::Listed && !plain.empty()) {
            for (const std::string& name : plain)
                say("Unable to open schedule_temp.lst file for " + name);
            logWaiting(late_.size(), say);
            const std::string recordPath = dataPath + kScheduleTempLateName;
            // No more than a record may hold: the next start would set it aside.
            auto record = late_.size() + plain.size() <= kMaxRecordedNames ? OpenToAppend(recordPath, 0644)
                                                                            : std::nullopt;
            if (record) {
                if (AppendWholeLines(disk_, dataPath, *record, JoinLines(plain))) {
                    kept = ScheduleTempName::Late;
                    late_.insert(late_.end(), plain.begin(), plain.end());
                } else if (record->created) {
                    ::unlink(recordPath.c_str());  // no record without names
                }
            }
        }
        if (recordedLate > 0)
            say("AppendScheduleTemp : " + std::to_string(recordedLate) + " names recorded late");
    }
    for (const std::string& line : lines)
        log(line);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (IsPlainDataFileName(names[i]))
            outcomes[i] = kept;
    }
    return outcomes;
}

std::vector<std::string> ScheduleTempRecord::catchUp(const std::string& dataPath, const Log& log)
{
    const std::string listPath = dataPath + kListName;
    const std::string recordPath = dataPath + kScheduleTempLateName;
    std::vector<std::string> lines;
    const auto say = [&lines](std::string_view line) { lines.emplace_back(line); };
    std::vector<std::string> waiting;
    {
        std::lock_guard lock(mutex_);
        std::lock_guard files(appendMutex());
        NameRecord record = ReadNameRecord(recordPath);
        late_.clear();
        if (record.state == NameRecord::State::Bad)
            SetNameRecordAside(recordPath, record.fault, kWho, say);
        if (record.state == NameRecord::State::Names && record.names.empty())
            ReplaceNameRecord(recordPath, {}, -1);  // only a write cut short
        if (record.state == NameRecord::State::Names)
            late_ = std::move(record.names);
        // The list is made only for names; a note left is seen to at once.
        struct stat note{};
        std::optional<AppendTarget> list;
        if (!late_.empty() || ::lstat((dataPath + kScheduleTempWritingName).c_str(), &note) == 0)
            list = openList(dataPath, say);
        if (!late_.empty() && list) {
            if (const auto late = lateNamesNotIn(list->fd.get())) {
                if (late->empty() || appendToList(disk_, dataPath, *list, JoinLines(*late))) {
                    ReplaceNameRecord(recordPath, {}, -1);
                    late_.clear();
                    if (!late->empty())
                        say("AppendScheduleTemp : " + std::to_string(late->size()) + " names recorded late");
                }
            }
        }
        if (!late_.empty()) {
            if (!record.asWritten)
                ReplaceNameRecord(recordPath, late_, -1);
            // The names that a reload of the list (as it reads it, a link
            // followed) does not queue.
            waiting = late_;
            const platform::UniqueFd read(::open(listPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            struct stat info{};
            if (read && ::fstat(read.get(), &info) == 0 && S_ISREG(info.st_mode)) {
                if (auto missing = namesNotIn(read.get(), late_))
                    waiting = std::move(*missing);
            }
            logWaiting(late_.size(), say);
        }
    }
    for (const std::string& line : lines)
        log(line);
    return waiting;
}

}  // namespace quorvel
