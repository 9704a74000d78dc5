/*
 * Sets nice 19 on the calling thread alone, by passing its thread id to setpriority.
 */
#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace quorvel::platform {

bool lowerCallingThreadPriority()
{
    return ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19) == 0;
}

}  // namespace quorvel::platform
