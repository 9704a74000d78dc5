#include "platform/files/WholeFile.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace quorvel::platform {

namespace {

bool writeAll(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes the folder's entry of a renamed or linked file.
void syncFolder(const std::string& path)
{
    UniqueFd dir(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
}

void setError(std::string* error, const char* what)
{
    if (error)
        *error = std::string(what) + ": " + std::strerror(errno);
}

// Fills a temporary file in `tempFolder` (empty: beside `path`) through `fill`,
// then puts it in place.
WholeFileResult placeWhole(const std::string& tempFolder, const std::string& path, const WholeFileOptions& options,
                           const std::function<bool(int fd)>& fill, std::string* error)
{
    mode_t permissions = 0644;
    if (options.permissions >= 0) {
        permissions = mode_t(options.permissions);
    } else {
        struct stat existing{};
        if (::stat(path.c_str(), &existing) == 0)
            permissions = existing.st_mode & 07777;
    }
    std::string temp = tempFolder.empty() ? path + ".XXXXXX"
                                          : tempFolder + path.substr(path.rfind('/') + 1) + ".XXXXXX";
    UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out) {
        setError(error, "cannot create a temporary file");
        return WholeFileResult::WriteFailed;
    }
    bool ok = fill(out.get());
    if (!ok)
        setError(error, "cannot write");
    if (ok && (::fchmod(out.get(), permissions) != 0 || ::fsync(out.get()) != 0)) {
        setError(error, "cannot flush");
        ok = false;
    }
    if (ok && ::close(out.release()) != 0) {
        setError(error, "cannot close");
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return WholeFileResult::WriteFailed;
    }
    WholeFileResult result = WholeFileResult::Written;
    if (options.mode == WholeFileMode::Replace) {
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            setError(error, "cannot rename");
            ::unlink(temp.c_str());
            return WholeFileResult::PlaceFailed;
        }
    } else {
        // link() never replaces an existing name, so a file that appeared
        // meanwhile survives.
        if (::link(temp.c_str(), path.c_str()) != 0) {
            result = errno == EEXIST ? WholeFileResult::Exists : WholeFileResult::PlaceFailed;
            if (result == WholeFileResult::PlaceFailed)
                setError(error, "cannot link");
        }
        ::unlink(temp.c_str());
        if (result != WholeFileResult::Written)
            return result;
    }
    syncFolder(path);
    return result;
}

}  // namespace

WholeFileResult writeFileWhole(const std::string& path, std::string_view data, const WholeFileOptions& options,
                               std::string* error)
{
    return writeFileWholeVia({}, path, data, options, error);
}

WholeFileResult writeFileWholeVia(const std::string& tempFolder, const std::string& path, std::string_view data,
                                  const WholeFileOptions& options, std::string* error)
{
    return placeWhole(
        tempFolder, path, options, [&](int fd) { return writeAll(fd, data.data(), data.size()); }, error);
}

WholeFileResult copyFileWhole(int source, const std::string& path, const WholeFileOptions& options,
                              bool* readFailed, std::string* error)
{
    bool sourceFailed = false;
    const auto result = placeWhole(
        {}, path, options,
        [&](int fd) {
            char buffer[8192];
            for (;;) {
                const ssize_t n = ::read(source, buffer, sizeof buffer);
                if (n == 0)
                    return true;
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    sourceFailed = true;
                    return false;
                }
                if (!writeAll(fd, buffer, std::size_t(n)))
                    return false;
            }
        },
        error);
    if (readFailed)
        *readFailed = sourceFailed;
    return result;
}

bool readFileWhole(const std::string& path, std::string& out, bool* missing)
{
    if (missing)
        *missing = false;
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        if (missing)
            *missing = errno == ENOENT;
        return false;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(buffer, std::size_t(n));
    }
}

bool readFileHead(const std::string& path, std::size_t maxBytes, std::string& out, bool* complete)
{
    if (complete)
        *complete = false;
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info{};
    if (!in || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    char buffer[8192];
    for (;;) {
        // One byte past the limit tells whether anything follows it.
        const std::size_t room = out.size() < maxBytes ? maxBytes - out.size() : 1;
        const ssize_t n = ::read(in.get(), buffer, std::min(sizeof buffer, room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (complete)
                *complete = n == 0;
            return true;
        }
        if (out.size() >= maxBytes)
            return true;
        out.append(buffer, std::size_t(n));
    }
}

std::optional<std::int64_t> regularFileSize(const std::string& path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return std::int64_t(info.st_size);
}

}  // namespace quorvel::platform
