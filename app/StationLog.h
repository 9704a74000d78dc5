#pragma once
// The station's log: every action, as a line "hh:mm:ss > text" in the window's
// log list (the newest 500 lines) and appended to the daily file
// "log/YYYYMMDD.log". Any thread may log.
//
// The day's file stays open only as long as its name still names it: each line
// first compares the file at the day's name with the open one, so a log that
// was moved or deleted is made anew at the next line, and a new day's first
// line opens the new day's file. Only a regular file of the day's name with
// no other name is written: a link there is not followed, and a pipe never
// waited on; anything else found there (a symbolic or hard link, a pipe, an
// empty folder) is taken away and the file made anew, its first line saying so
// ("StationLog : log/YYYYMMDD.log was not a regular file, made anew", also on
// standard error). The log folder itself may be a link.

#include "app/ViewModel.h"
#include "platform/Clock.h"
#include "platform/UniqueFd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace quorvel {

class StationLog {
public:
    static constexpr std::size_t LOG_LINE_LIMIT = 500;
    static constexpr std::size_t kMaxLineLength = 1023;

    // `failureBox` shows the "cannot open the log file" box; it is called on the
    // thread that logs, at most one at a time, and calls failureBoxClosed() once
    // the box is gone (which may be later, on another thread).
    StationLog(platform::Clock& clock, SharedList& list, std::atomic<int>& logBusy);

    void setFailureBox(std::function<void(const std::string& text, const std::string& caption)> box);

    // Logs the first line of `text` (cut at its first LF and at its first CR).
    void AddLog(const std::string& text);
    void failureBoxClosed();

    // "log/YYYYMMDD.log" for the calendar time `wallSeconds`, local time.
    static std::string fileNameFor(std::int64_t wallSeconds);
    std::string todaysFileName() const;

private:
    enum class Opened { failed, open, madeAnew };
    // Opens `fileName` unless the open file is the one that name stands for
    // (`named`: what an lstat of the name found, null when it found nothing).
    // madeAnew when something other than a regular file stood at the name and
    // was taken away. Under writeMutex_.
    Opened openLocked(const std::string& fileName, const struct stat* named);
    // Lists `line` and writes it to the open file, or to standard error when
    // the file does not take it. Under writeMutex_.
    void writeLocked(const std::string& fileName, const std::string& line);

    platform::Clock& clock_;
    SharedList& list_;
    std::atomic<int>& logBusy_;
    std::mutex writeMutex_;  // one line at a time, whole, in list and file
    platform::UniqueFd file_;  // the day's file, with its name and identity
    std::string fileName_;
    dev_t fileDevice_ = 0;
    ino_t fileInode_ = 0;
    std::mutex boxMutex_;
    std::function<void(const std::string&, const std::string&)> failureBox_;
    std::atomic<bool> boxUp_{false};
};

}  // namespace quorvel
