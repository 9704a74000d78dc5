#include "platform/files/Folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::platform {

namespace {

// splitmix64 over a per-thread seed: temporary names need only be unlikely to
// meet, O_EXCL makes them safe.
std::uint64_t nextRandom()
{
    thread_local std::uint64_t state = [] {
        std::uint64_t seed = 0;
        if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed))
            seed = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (std::uint64_t(::gettid()) << 32);
        return seed;
    }();
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

UniqueFd openFolder(const std::string& path)
{
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd openFolderAt(int folderFd, const std::string& name)
{
    return UniqueFd(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool emptyFolder(int folderFd)
{
    // The names first: the folder is not changed while it is read.
    std::vector<std::string> names;
    {
        UniqueFd listing(::dup(folderFd));
        if (!listing)
            return false;
        DIR* dir = ::fdopendir(listing.get());
        if (!dir)
            return false;
        listing.release();
        ::rewinddir(dir);  // the descriptor's position is shared with `folderFd`
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    bool all = true;
    for (const std::string& name : names) {
        if (::unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR) {
            all = false;
            continue;
        }
        const UniqueFd sub = openFolderAt(folderFd, name);
        if (!sub || !emptyFolder(sub.get()) || ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0)
            all = false;
    }
    return all;
}

namespace {

std::string randomName(const std::string& prefix)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t bits = nextRandom();
    std::string name = prefix;
    for (int i = 0; i < 6; ++i, bits /= 62)
        name += kLetters[bits % 62];
    return name;
}

// An open file is linked through its entry in /proc/self/fd, which needs no
// privilege (linking the descriptor itself does).
bool procFdAvailable()
{
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

}  // namespace

UniqueFd makeTempFileAt(int folderFd, const std::string& prefix, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = randomName(prefix);
        UniqueFd fd(::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd || errno != EEXIST)
            return fd;
    }
    return UniqueFd();
}

UniqueFd makeUnnamedFileAt(int folderFd)
{
    if (!procFdAvailable()) {
        errno = EOPNOTSUPP;
        return UniqueFd();
    }
    return UniqueFd(::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

bool linkUnnamedFileAt(int fd, int folderFd, const std::string& name)
{
    // The descriptor itself where the system lets its opener link it (the
    // cheaper way: no path to look up), else its entry in /proc.
    static std::atomic<bool> descriptorLinks{true};
    if (descriptorLinks.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT)
            return false;
    }
    // ENOENT: no right to link the descriptor, or the folder is gone.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, path.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    descriptorLinks.store(false, std::memory_order_relaxed);
    return true;
}

bool linkUnnamedFileAsTempAt(int fd, int folderFd, const std::string& prefix, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = randomName(prefix);
        if (linkUnnamedFileAt(fd, folderFd, name))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

}  // namespace quorvel::platform
