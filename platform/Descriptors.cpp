/*
 * Reads the process's descriptor soft limit, counts open descriptors by listing /proc/self/fd, and
 * opens /dev/null read-only as a spare descriptor.
 */
#include "platform/Descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <climits>

namespace quorvel::platform {

int descriptorLimit()
{
    rlimit limit{};
    // A failed read, an unlimited limit or one beyond int all give INT_MAX.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX)
        return INT_MAX;
    return int(limit.rlim_cur);
}

int openDescriptorCount()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(folder);
    return count > 0 ? count - 1 : 0;  // less the listing's own descriptor
}

UniqueFd spareDescriptor()
{
    return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

}  // namespace quorvel::platform
