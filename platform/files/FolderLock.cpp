#include "platform/files/FolderLock.h"

#include "platform/files/WriteAll.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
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

}  // namespace

FolderLock FolderLock::take(const std::string& folder)
{
    FolderLock lock;
    const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + kFolderLockName;
    lock.fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!lock.fd_) {
        lock.error_ = std::strerror(errno);
        return lock;
    }
    if (::flock(lock.fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            lock.error_ = std::strerror(errno);
            lock.fd_.reset();
            return lock;
        }
        lock.state_ = State::HeldElsewhere;
        // The holder writes its ID right after it took the lock: a start
        // that comes in between looks again a few times before it gives up.
        for (int look = 0; look < 50 && (lock.holderPid_ = readHolder(lock.fd_.get())) == 0; ++look)
            ::poll(nullptr, 0, 10);
        lock.fd_.reset();
        return lock;
    }
    // A failed write leaves the folder held all the same; only its holder
    // cannot be named then.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock.fd_.get(), 0) == 0)
        writeAll(lock.fd_.get(), pid, 0);
    lock.state_ = State::Held;
    return lock;
}

}  // namespace quorvel::platform
