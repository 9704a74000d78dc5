#include "platform/files/WholeFile.h"

#include "platform/UniqueFd.h"
#include "platform/files/Folders.h"
#include "platform/files/WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

namespace quorvel::platform {

namespace {

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void setError(std::string* error, const char* what)
{
    if (error)
        *error = std::string(what) + ": " + std::strerror(errno);
}

// Fills a temporary file in the folder `tempFd` through `fill` and flushes
// it, under a temporary name that goes to `temp`; its permissions are those
// the options give for `name` in the folder `folderFd`. Where the system
// allows it, the temporary file is made without a name and named once it is
// filled: a new name holds its folder while the system looks for a free
// inode, and writers who make files side by side would wait for each other.
// It has its name before it is flushed, so that the flush writes the file as
// it stays (its link count too).
WholeFileResult prepareWhole(int tempFd, int folderFd, const std::string& name, const WholeFileOptions& options,
                             const std::function<bool(int fd)>& fill, std::string& temp, std::string* error)
{
    mode_t permissions = 0644;
    if (options.permissions >= 0) {
        permissions = mode_t(options.permissions);
    } else {
        // The name itself, not what a link there points to.
        struct stat existing{};
        if (::fstatat(folderFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode))
            permissions = existing.st_mode & 0777;
    }
    temp.clear();
    UniqueFd out = makeUnnamedFileAt(tempFd);
    const bool unnamed = out.valid();
    if (!unnamed)
        out = makeTempFileAt(tempFd, name + ".", temp);
    if (!out) {
        setError(error, "cannot create a temporary file");
        return WholeFileResult::WriteFailed;
    }
    bool ok = fill(out.get());
    if (!ok)
        setError(error, "cannot write");
    if (ok && ::fchmod(out.get(), permissions) != 0) {
        setError(error, "cannot flush");
        ok = false;
    }
    if (ok && unnamed && !linkUnnamedFileAsTempAt(out.get(), tempFd, name + ".", temp)) {
        setError(error, "cannot create a temporary file");
        ok = false;
    }
    if (ok && ::fsync(out.get()) != 0) {
        setError(error, "cannot flush");
        ok = false;
    }
    if (ok && ::close(out.release()) != 0) {
        setError(error, "cannot close");
        ok = false;
    }
    if (!ok) {
        if (!temp.empty())
            ::unlinkat(tempFd, temp.c_str(), 0);
        temp.clear();
        return WholeFileResult::WriteFailed;
    }
    return WholeFileResult::Written;
}

// prepareWhole, then the file put in place as `name` in the folder `folderFd`
// and (unless the options leave it to the caller) that folder's entry flushed.
WholeFileResult placeWhole(int tempFd, int folderFd, const std::string& name, const WholeFileOptions& options,
                           const std::function<bool(int fd)>& fill, std::string* error)
{
    std::string temp;
    const WholeFileResult prepared = prepareWhole(tempFd, folderFd, name, options, fill, temp, error);
    if (prepared != WholeFileResult::Written)
        return prepared;
    WholeFileResult result = WholeFileResult::Written;
    if (options.mode == WholeFileMode::Replace) {
        if (::renameat(tempFd, temp.c_str(), folderFd, name.c_str()) != 0) {
            setError(error, "cannot rename");
            ::unlinkat(tempFd, temp.c_str(), 0);
            return WholeFileResult::PlaceFailed;
        }
    } else {
        // link() never replaces an existing name, so a file that appeared
        // meanwhile survives.
        if (::linkat(tempFd, temp.c_str(), folderFd, name.c_str(), 0) != 0) {
            result = errno == EEXIST ? WholeFileResult::Exists : WholeFileResult::PlaceFailed;
            if (result == WholeFileResult::PlaceFailed)
                setError(error, "cannot link");
        }
        ::unlinkat(tempFd, temp.c_str(), 0);
        if (result != WholeFileResult::Written)
            return result;
    }
    if (options.syncFolder)
        ::fsync(folderFd);
    return result;
}

// placeWhole in the folder of `path`, the temporary file beside the target.
WholeFileResult placeWholeAtPath(const std::string& path, const WholeFileOptions& options,
                                 const std::function<bool(int fd)>& fill, std::string* error)
{
    const UniqueFd folder = openFolder(folderOf(path));
    if (!folder) {
        setError(error, "cannot create a temporary file");
        return WholeFileResult::WriteFailed;
    }
    return placeWhole(folder.get(), folder.get(), nameOf(path), options, fill, error);
}

}  // namespace

WholeFileResult writeFileWhole(const std::string& path, std::string_view data, const WholeFileOptions& options,
                               std::string* error)
{
    return placeWholeAtPath(
        path, options, [&](int fd) { return writeAll(fd, data); }, error);
}

WholeFileResult writeFileWholeAt(int tempFolderFd, int folderFd, const std::string& name, std::string_view data,
                                 const WholeFileOptions& options, std::string* error)
{
    return placeWhole(
        tempFolderFd, folderFd, name, options, [&](int fd) { return writeAll(fd, data); },
        error);
}

PreparedFile::~PreparedFile()
{
    drop();
}

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : tempFolderFd_(std::exchange(other.tempFolderFd_, -1)), temp_(std::move(other.temp_))
{
    other.temp_.clear();
}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept
{
    if (this != &other) {
        drop();
        tempFolderFd_ = std::exchange(other.tempFolderFd_, -1);
        temp_ = std::move(other.temp_);
        other.temp_.clear();
    }
    return *this;
}

bool PreparedFile::place(int folderFd, const std::string& name)
{
    if (temp_.empty()) {
        errno = ENOENT;
        return false;
    }
    if (::renameat(tempFolderFd_, temp_.c_str(), folderFd, name.c_str()) != 0)
        return false;
    temp_.clear();
    return true;
}

void PreparedFile::drop()
{
    if (!temp_.empty())
        ::unlinkat(tempFolderFd_, temp_.c_str(), 0);
    temp_.clear();
}

WholeFileResult prepareFileWholeAt(int tempFolderFd, int folderFd, const std::string& name, std::string_view data,
                                   PreparedFile& out, std::string* error)
{
    out = PreparedFile();
    std::string temp;
    const WholeFileResult result = prepareWhole(
        tempFolderFd, folderFd, name, WholeFileOptions{}, [&](int fd) { return writeAll(fd, data); }, temp,
        error);
    if (result == WholeFileResult::Written) {
        out.tempFolderFd_ = tempFolderFd;
        out.temp_ = std::move(temp);
    }
    return result;
}

WholeFileResult copyFileWhole(int source, const std::string& path, const WholeFileOptions& options,
                              bool* readFailed, std::string* error)
{
    bool sourceFailed = false;
    const auto result = placeWholeAtPath(
        path, options,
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
                if (!writeAll(fd, std::string_view(buffer, std::size_t(n))))
                    return false;
            }
        },
        error);
    if (readFailed)
        *readFailed = sourceFailed;
    return result;
}

bool syncFolder(int folderFd)
{
    return ::fsync(folderFd) == 0;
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
    // Never waits for a writer: a pipe at the name is refused, not read.
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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
