#include "scheduler/ScheduleTempFile.h"

#include "platform/UniqueFd.h"
#include "platform/files/WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace quorvel {

namespace {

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

// Appends `lines` to the file `path` in place, creating it; the operator's
// editor and the schedule editor may replace the file at any time, so it is
// not kept open. A line end is put first when the last line has none. A write
// that does not take the whole text, or whose flush fails, is cut back, so a
// reload never reads half a name nor a name reported as not recorded. Only a
// regular file of that name is written: a link there is not followed out of
// the data folder, and nothing else (a pipe) is waited on.
bool appendLines(const platform::DiskWrites& disk, const std::string& folder, const std::string& path,
                 std::string lines)
{
    // Read and write: the last byte is read through the same descriptor.
    constexpr int kAppend = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool created = false;
    platform::UniqueFd fd(::open(path.c_str(), kAppend));
    if (!fd && errno == ENOENT) {
        fd.reset(::open(path.c_str(), kAppend | O_CREAT | O_EXCL, 0644));
        created = fd.valid();
        if (!fd && errno == EEXIST)
            fd.reset(::open(path.c_str(), kAppend));
    }
    struct stat info{};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const off_t before = info.st_size;
    char last = '\n';
    if (before > 0 && ::pread(fd.get(), &last, 1, before - 1) != 1)
        return false;
    if (last != '\n')
        lines.insert(lines.begin(), '\n');
    if (!platform::writeAll(disk, fd.get(), lines) || disk.fdatasync(fd.get()) != 0) {
        [[maybe_unused]] const int r = ::ftruncate(fd.get(), before);
        return false;
    }
    if (created) {
        const platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir)
            ::fsync(dir.get());
    }
    return true;
}

// The names of `names` that may be written, each followed by a line end; the
// others are logged as refused. `added[i]` tells whether names[i] is among them.
std::string plainNameLines(const std::vector<std::string>& names, std::vector<bool>& added,
                           const std::function<void(std::string_view)>& log)
{
    added.assign(names.size(), false);
    std::string lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!IsPlainDataFileName(names[i])) {
            log("AppendScheduleTemp : Refused file name \"" + printable(names[i]) + "\"");
            continue;
        }
        lines += names[i] + '\n';
        added[i] = true;
    }
    return lines;
}

// One append at a time in the process, whichever record makes it.
bool appendToScheduleTemp(const platform::DiskWrites& disk, const std::string& dataPath, const std::string& lines)
{
    std::lock_guard lock(appendMutex());
    return appendLines(disk, dataPath, dataPath + "schedule_temp.lst", lines);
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

ScheduleTempRecord::ScheduleTempRecord(platform::DiskWrites disk) : disk_(std::move(disk)) {}

std::vector<bool> ScheduleTempRecord::append(const std::string& dataPath, const std::vector<std::string>& names,
                                             const Log& log)
{
    std::vector<bool> added;
    const std::string newLines = plainNameLines(names, added, log);
    std::vector<std::string> unrecorded;
    std::size_t recordedLate = 0;
    {
        // Held across the append: two calls never write their names out of order.
        std::lock_guard lock(mutex_);
        std::string lines;
        for (const std::string& name : late_)
            lines += name + '\n';
        lines += newLines;
        if (lines.empty())
            return added;
        if (appendToScheduleTemp(disk_, dataPath, lines)) {
            recordedLate = late_.size();
            late_.clear();
        } else {
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (added[i])
                    late_.push_back(names[i]);
            }
            unrecorded = late_;
        }
    }
    // Not under the lock while logging: the log may wait for the user-interface thread.
    for (const std::string& name : unrecorded)
        log("Unable to open schedule_temp.lst file for " + name);
    if (!unrecorded.empty())
        added.assign(names.size(), false);
    if (recordedLate > 0)
        log("AppendScheduleTemp : " + std::to_string(recordedLate) + " names recorded late");
    return added;
}

}  // namespace quorvel
