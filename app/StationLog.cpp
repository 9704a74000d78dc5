#include "app/StationLog.h"

#include <cstdio>
#include <ctime>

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

    bool written = false;
    {
        std::lock_guard lock(writeMutex_);
        logBusy_.store(1);
        if (std::FILE* f = std::fopen(fileName.c_str(), "ab")) {
            list_.appendCapped(line, LOG_LINE_LIMIT);
            std::fputs(line.c_str(), f);
            std::fputc('\n', f);
            written = std::fclose(f) == 0;
            if (!written)
                std::fprintf(stderr, "AddLog : write to %s failed: %s\n", fileName.c_str(), line.c_str());
            written = true;  // listed; a failed close has been reported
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

void StationLog::failureBoxClosed()
{
    boxUp_.store(false);
}

}  // namespace quorvel
