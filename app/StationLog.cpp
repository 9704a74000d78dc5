#include "app/StationLog.h"

#include "app/QuorvelDlg.h"
#include "platform/files/WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace quorvel {

StationLog::StationLog(platform::Clock& clock, SharedList& list, std::atomic<int>& logBusy)
    : clock_(clock), list_(list), logBusy_(logBusy)
{
}

void StationLog::setFailureBox(std::function<void(const std::string&, const std::string&)> box)
{
    std::lock_guard lock(boxMutex_);
    failureBox_ = std::move(box);
}

std::string StationLog::fileNameFor(std::int64_t wallSeconds)
{
    const std::time_t t = std::time_t(wallSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::snprintf(name, sizeof name, "log/%04d%02d%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return name;
}

std::string StationLog::todaysFileName() const
{
    return fileNameFor(clock_.wallSeconds());
}

void StationLog::AddLog(const std::string& text)
{
    std::string body = text.substr(0, text.find_first_of("\n\r"));

    const std::int64_t now = clock_.wallSeconds();
    const std::time_t t = std::time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = std::string(stamp) + " > " + body;
    if (line.size() > kMaxLineLength)
        line.resize(kMaxLineLength);
    const std::string fileName = fileNameFor(now);
    // What the day's name stands for, looked at before the lock: the lines of
    // other threads do not wait for it. A link there is itself, not its target.
    struct stat named{};
    const bool nameFound = ::lstat(fileName.c_str(), &named) == 0;

    bool written = false;
    {
        std::lock_guard lock(writeMutex_);
        logBusy_.store(1);
        const Opened opened = openLocked(fileName, nameFound ? &named : nullptr);
        if (opened == Opened::madeAnew) {
            const std::string notice =
                std::string(stamp) + " > StationLog : " + fileName + " was not a regular file, made anew";
            std::fprintf(stderr, "%s\n", notice.c_str());
            writeLocked(fileName, notice);
        }
        if (opened != Opened::failed) {
            writeLocked(fileName, line);
            written = true;  // listed; a failed write has been reported
        }
        logBusy_.store(0);
    }
    if (written)
        return;

    // The file cannot be opened: one box at a time; lines that fail while it is
    // up go to standard error instead of opening boxes inside boxes.
    std::fprintf(stderr, "%s\n", line.c_str());
    if (boxUp_.exchange(true))
        return;
    std::function<void(const std::string&, const std::string&)> box;
    {
        std::lock_guard lock(boxMutex_);
        box = failureBox_;
    }
    if (box)
        box("Cannot open LOG file,check for LOG directory.", "Log Create Error");
    else
        failureBoxClosed();
}

void StationLog::writeLocked(const std::string& fileName, const std::string& line)
{
    list_.appendCapped(line, LOG_LINE_LIMIT);
    if (!file_ || !platform::writeAll(file_.get(), line + '\n')) {
        std::fprintf(stderr, "AddLog : write to %s failed: %s\n", fileName.c_str(), line.c_str());
        file_.reset();  // the next line opens the file again
    }
}

StationLog::Opened StationLog::openLocked(const std::string& fileName, const struct stat* named)
{
    // A file with another name is handled as a link: a line written to it
    // would also show in a file elsewhere (a copy of the working folder made
    // with hard links keeps the old lines there, the log goes on anew).
    const auto plainFile = [](const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink == 1; };
    if (file_) {
        if (fileName == fileName_ && named && named->st_dev == fileDevice_ && named->st_ino == fileInode_ &&
            plainFile(*named))
            return Opened::open;
        file_.reset();
    }
    // Looked at again under the lock: another thread may have made the file
    // anew since this one looked.
    bool madeAnew = false;
    struct stat found{};
    if (::lstat(fileName.c_str(), &found) == 0 && !plainFile(found)) {
        // Never a folder with something in it: that is someone's, and stays.
        const int removed = S_ISDIR(found.st_mode) ? ::rmdir(fileName.c_str()) : ::unlink(fileName.c_str());
        if (removed != 0)
            return Opened::failed;
        madeAnew = true;
    }
    // Whatever was put at the name since the look: a link is not followed and
    // a pipe not waited on.
    constexpr int kAppend = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    platform::UniqueFd file(::open(fileName.c_str(), kAppend, 0666));
    struct stat opened{};
    if (!file || ::fstat(file.get(), &opened) != 0 || !plainFile(opened))
        return Opened::failed;
    file_ = std::move(file);
    fileName_ = fileName;
    fileDevice_ = opened.st_dev;
    fileInode_ = opened.st_ino;
    return madeAnew ? Opened::madeAnew : Opened::open;
}

void StationLog::failureBoxClosed()
{
    boxUp_.store(false);
}

void CQuorvelDlg::AddLog(const std::string& text)
{
    log.AddLog(text);
}

void CQuorvelDlg::OnViewLog()
{
    window_->openInEditor(log.todaysFileName());
}

}  // namespace quorvel
