#include "platform/files/FolderLock.h"

#include "platform/files/WriteAll.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorvel::platform {

namespace {

// The process ID that the file holds, 0 when none.
pid_t readHolder(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? pid_t(pid) : 0;
}

// A lock file as only a station makes it: a regular file with no other name.
bool plainFile(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// Holds the folder's own flock while something at the lock file's name is
// taken away and made anew, so that of two starts that both found it, the
// second never removes the lock file that the first has just made. Waits a
// moment at most for another taker; past that the mend goes on without it.
class MendLock {
public:
    explicit MendLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        for (int look = 0; fd_ && look < 100; ++look) {
            if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
                return;
            ::poll(nullptr, 0, 10);
        }
    }

private:
    UniqueFd fd_;  // the lock goes with it
};

enum class Mend { Done, HeldElsewhere, NotEmptyFolder, Failed };

// Takes away what stands at `path` when it is no plain file (a folder, a
// pipe, a link of either kind), so that the lock file can be made anew. A
// regular file with another name may be a running station's lock file that
// a copy of the folder (cp -al) linked: one that another open holds is left
// alone (HeldElsewhere, its holder in `holder`).
Mend mendLockName(const std::string& folder, const std::string& path, pid_t& holder, int& error)
{
    const MendLock mending(folder);
    struct stat found{};
    if (::lstat(path.c_str(), &found) != 0)
        return errno == ENOENT ? Mend::Done : (error = errno, Mend::Failed);
    if (plainFile(found))
        return Mend::Done;  // another start made it meanwhile
    if (S_ISREG(found.st_mode)) {
        const UniqueFd linked(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (linked && ::flock(linked.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            holder = readHolder(linked.get());
            return Mend::HeldElsewhere;
        }
    }
    // The name goes, never what a link points to.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return Mend::Done;
    if (errno == EISDIR) {
        if (::rmdir(path.c_str()) == 0 || errno == ENOENT)
            return Mend::Done;
        if (errno == ENOTEMPTY || errno == EEXIST)
            return Mend::NotEmptyFolder;
    }
    error = errno;
    return Mend::Failed;
}

}  // namespace

FolderLock FolderLock::take(const std::string& folder)
{
    FolderLock lock;
    const std::string base = folder.empty() ? std::string(".") : folder;
    const std::string path = base + "/" + kFolderLockName;
    auto fail = [&lock](int error) {
        lock.state_ = State::Failed;
        lock.error_ = std::strerror(error);
        lock.fd_.reset();
        return std::move(lock);
    };
    // A few rounds: each mends what it found, and a start that comes at the
    // same moment may change the name in between.
    for (int round = 0; round < 4; ++round) {
        struct stat named{};
        const bool found = ::lstat(path.c_str(), &named) == 0;
        if (found && !plainFile(named)) {
            int error = 0;
            switch (mendLockName(base, path, lock.holderPid_, error)) {
            case Mend::Done:
                break;
            case Mend::HeldElsewhere:
                lock.state_ = State::HeldElsewhere;
                return lock;
            case Mend::NotEmptyFolder:
                lock.state_ = State::NotEmptyFolder;
                return lock;
            case Mend::Failed:
                return fail(error);
            }
        }
        lock.fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
        if (!lock.fd_) {
            // A link or a folder put there since the look: mended next round.
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
                continue;
            return fail(errno);
        }
        struct stat opened{};
        if (::fstat(lock.fd_.get(), &opened) != 0)
            return fail(errno);
        if (!plainFile(opened))
            continue;
        if (::flock(lock.fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                return fail(errno);
            lock.state_ = State::HeldElsewhere;
            // The holder writes its ID right after it took the lock: a start
            // that comes in between looks again a few times before it gives up.
            for (int look = 0; look < 50 && (lock.holderPid_ = readHolder(lock.fd_.get())) == 0; ++look)
                ::poll(nullptr, 0, 10);
            lock.fd_.reset();
            return lock;
        }
        // Held, if the name still stands for this file alone.
        struct stat now{};
        if (::lstat(path.c_str(), &now) != 0 || !plainFile(now) || now.st_dev != opened.st_dev ||
            now.st_ino != opened.st_ino)
            continue;
        // A failed write leaves the folder held all the same; only its holder
        // cannot be named then.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(lock.fd_.get(), 0) == 0)
            writeAll(lock.fd_.get(), pid, 0);
        lock.state_ = State::Held;
        return lock;
    }
    return fail(EBUSY);
}

}  // namespace quorvel::platform
