#pragma once
// The process's descriptor budget: how many it may hold, how many it holds,
// and a spare one to give up when the limit is reached. Any thread.

#include "platform/UniqueFd.h"

namespace quorvel::platform {

// The process's soft limit on open descriptors (RLIMIT_NOFILE), at most
// INT_MAX; read anew at every call, so a limit changed from outside counts.
int descriptorLimit();
// The descriptors the process holds now (the entries of /proc/self/fd); 0
// when they cannot be counted.
int openDescriptorCount();
// A descriptor that holds nothing (/dev/null): kept aside so that it can be
// closed to make room for one more when the limit is reached. Invalid when
// none can be had.
UniqueFd spareDescriptor();

}  // namespace quorvel::platform
