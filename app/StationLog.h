#pragma once
// The station's log: every action, as a line "hh:mm:ss > text" in the window's
// log list (the newest 500 lines) and appended to the daily file
// "log/YYYYMMDD.log". Any thread may log.

#include "app/ViewModel.h"
#include "platform/Clock.h"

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
    platform::Clock& clock_;
    SharedList& list_;
    std::atomic<int>& logBusy_;
    std::mutex writeMutex_;  // one line at a time, whole, in list and file
    std::mutex boxMutex_;
    std::function<void(const std::string&, const std::string&)> failureBox_;
    std::atomic<bool> boxUp_{false};
};

}  // namespace quorvel
