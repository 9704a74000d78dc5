#pragma once
// A wake-up that poll() can wait for beside sockets: signal() makes the
// descriptor readable until clear() reads it empty. Any thread.

#include "platform/UniqueFd.h"

namespace quorvel::platform {

class EventFd {
public:
    EventFd();  // a descriptor that cannot be made leaves valid() false
    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void signal();
    void clear();

private:
    UniqueFd fd_;
};

}  // namespace quorvel::platform
