#include "scheduler/ScheduleTempFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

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

// Reads the whole file into `out`; a missing file reads as empty.
bool readWhole(const std::string& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    char buffer[8192];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces `path` by `content`: a temporary file beside it, then rename.
bool replaceWhole(const std::string& path, const std::string& content)
{
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;

    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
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

bool AppendScheduleTemp(const std::string& dataPath, std::string_view name,
                        const std::function<void(std::string_view)>& log)
{
    if (!IsPlainDataFileName(name)) {
        log("AppendScheduleTemp : Refused file name \"" + printable(name) + "\"");
        return false;
    }
    const std::string path = dataPath + "schedule_temp.lst";

    bool ok = false;
    {
        // Not held while logging: the log may wait for the user-interface thread.
        std::lock_guard lock(appendMutex());
        std::string content;
        ok = readWhole(path, content);
        if (ok) {
            if (!content.empty() && content.back() != '\n')
                content.push_back('\n');
            content.append(name);
            content.push_back('\n');
            ok = replaceWhole(path, content);
        }
    }
    if (!ok)
        log("Unable to open schedule_temp.lst file for " + std::string(name));
    return ok;
}

}  // namespace quorvel
