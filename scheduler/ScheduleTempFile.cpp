#include "scheduler/ScheduleTempFile.h"

#include "platform/UniqueFd.h"
#include "platform/files/WholeFile.h"
#include "platform/files/WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <unordered_set>

namespace quorvel {

namespace {

constexpr const char* kListName = "schedule_temp.lst";
constexpr platform::Nanos kWaitingLogPeriod = 60 * platform::kNanosPerSecond;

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

// A name the station may write into: a regular file with no other name.
bool plainFile(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// One of the two files, open to append: only what is there now as a plain
// file (looked at before and after the open) or made anew. The operator's
// editor and the schedule editor may replace the list at any time, so it is
// never kept open.
struct AppendTarget {
    platform::UniqueFd fd;
    off_t size = 0;
    bool created = false;
};

std::optional<AppendTarget> openToAppend(const std::string& path)
{
    // Read and write: the list's text is read through the same descriptor.
    constexpr int kAppend = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    struct stat named{};
    if (::lstat(path.c_str(), &named) == 0 && !plainFile(named))
        return std::nullopt;
    AppendTarget target;
    target.fd.reset(::open(path.c_str(), kAppend));
    if (!target.fd && errno == ENOENT) {
        target.fd.reset(::open(path.c_str(), kAppend | O_CREAT | O_EXCL, 0644));
        target.created = target.fd.valid();
        if (!target.fd && errno == EEXIST)
            target.fd.reset(::open(path.c_str(), kAppend));
    }
    struct stat opened{};
    if (!target.fd || ::fstat(target.fd.get(), &opened) != 0 || !plainFile(opened))
        return std::nullopt;
    target.size = opened.st_size;
    return target;
}

// The first `size` bytes of the open file `fd`.
std::optional<std::string> textOf(int fd, off_t size)
{
    std::string text(std::size_t(size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += std::size_t(n);
    }
    return text;
}

// Appends `lines` (each with its line end) to the open target in one write
// and flushes it; a line end goes first when the last line has none. A write
// that does not take the whole text, or whose flush fails, is cut back.
bool appendLines(const platform::DiskWrites& disk, const std::string& folder, AppendTarget& target,
                 std::string lines)
{
    char last = '\n';
    if (target.size > 0 && ::pread(target.fd.get(), &last, 1, target.size - 1) != 1)
        return false;
    if (last != '\n')
        lines.insert(lines.begin(), '\n');
    const int fd = target.fd.get();
    if (!platform::writeAll(disk, fd, lines) || disk.fdatasync(fd) != 0) {
        [[maybe_unused]] const int r = ::ftruncate(fd, target.size);
        return false;
    }
    if (target.created) {
        const platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir)
            ::fsync(dir.get());
    }
    return true;
}

// The names of a list or record text, a line each (blanks and a CR around a
// name do not count).
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        lines.push_back(line);
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& names)
{
    std::string lines;
    for (const std::string& name : names)
        lines += name + '\n';
    return lines;
}

// The record's names, as it stands: only a regular file is read (a link
// there is never followed).
std::vector<std::string> readRecord(const std::string& path)
{
    std::vector<std::string> names;
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info{};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return names;
    const std::optional<std::string> text = textOf(fd.get(), info.st_size);
    if (!text)
        return names;
    // A name that went into the record twice (two mails of one subject) is
    // listed once: a reload queues each line.
    std::unordered_set<std::string_view> seen;
    for (std::string_view line : linesOf(*text)) {
        if (IsPlainDataFileName(line) && seen.insert(line).second)
            names.emplace_back(line);
    }
    return names;
}

// Removes the record once its names are in the list; a crash before the
// removal reaches the disk leaves names that the next catch-up finds listed.
void removeRecord(const std::string& folder, const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        return;
    const platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
}

}  // namespace

bool IsPlainDataFileName(std::string_view name)
{
    if (name.empty() || name.front() == '$' || name == "." || name == "..")
        return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ' || isControl(c) || c == '/' || c == '\\')
            return false;
    }
    return true;
}

ScheduleTempRecord::ScheduleTempRecord(const platform::Clock& clock, platform::DiskWrites disk)
    : clock_(clock), disk_(std::move(disk))
{
}

std::vector<std::string> ScheduleTempRecord::lateNamesNotIn(std::string_view listText) const
{
    std::unordered_set<std::string_view> present;
    for (std::string_view line : linesOf(listText))
        present.insert(line);
    std::vector<std::string> missing;
    for (const std::string& name : late_) {
        if (present.insert(name).second)
            missing.push_back(name);
    }
    return missing;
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
        if (auto list = openToAppend(dataPath + kListName)) {
            std::vector<std::string> late;
            bool readable = true;
            if (!late_.empty()) {
                const std::optional<std::string> text = textOf(list->fd.get(), list->size);
                readable = text.has_value();
                if (readable)
                    late = lateNamesNotIn(*text);
            }
            const std::string text = joinLines(late) + joinLines(plain);
            if (readable && (text.empty() || appendLines(disk_, dataPath, *list, text))) {
                kept = ScheduleTempName::Listed;
                if (!late_.empty())
                    removeRecord(dataPath, dataPath + kScheduleTempLateName);
                recordedLate = late.size();
                late_.clear();
            }
        }
        if (kept != ScheduleTempName::Listed && !plain.empty()) {
            for (const std::string& name : plain)
                say("Unable to open schedule_temp.lst file for " + name);
            logWaiting(late_.size(), say);
            const std::string recordPath = dataPath + kScheduleTempLateName;
            if (auto record = openToAppend(recordPath)) {
                if (appendLines(disk_, dataPath, *record, joinLines(plain))) {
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
        late_ = readRecord(recordPath);
        if (late_.empty())
            return waiting;
        if (auto list = openToAppend(listPath)) {
            if (const std::optional<std::string> text = textOf(list->fd.get(), list->size)) {
                const std::vector<std::string> late = lateNamesNotIn(*text);
                if (late.empty() || appendLines(disk_, dataPath, *list, joinLines(late))) {
                    removeRecord(dataPath, recordPath);
                    late_.clear();
                    if (!late.empty())
                        say("AppendScheduleTemp : " + std::to_string(late.size()) + " names recorded late");
                }
            }
        }
        if (!late_.empty()) {
            // The names that a reload of the list (as it reads it, a link
            // followed) does not queue.
            std::string listText;
            platform::readFileHead(listPath, std::numeric_limits<std::size_t>::max(), listText);
            waiting = lateNamesNotIn(listText);
            logWaiting(late_.size(), say);
        }
    }
    for (const std::string& line : lines)
        log(line);
    return waiting;
}

}  // namespace quorvel
