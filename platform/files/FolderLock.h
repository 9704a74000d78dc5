#pragma once
// A folder held by one process: an exclusive flock on the file ".quorvel.lock"
// in it, which holds the holder's process ID as text. The lock goes with the
// last descriptor of its open file, so it ends with the process whatever way
// the process ends; the descriptor is close-on-exec, so a program that the
// holder starts (an editor) never keeps the folder held. Any thread.
//
// Only a regular file with no other name is a lock file: anything else at the
// name (a folder, a pipe, a symbolic or hard link) is taken away (never what a
// link points to) and the file made anew, so that nothing planted there can
// let a second holder in or have the holder's ID written into another file. A
// regular file with another name that another open holds (a running holder's
// file, linked by a copy of the folder) is left alone: the folder is held
// elsewhere.

#include "platform/UniqueFd.h"

#include <sys/types.h>

#include <string>

namespace quorvel::platform {

inline constexpr const char* kFolderLockName = ".quorvel.lock";

class FolderLock {
public:
    enum class State {
        Held,          // this process holds the folder
        HeldElsewhere, // another open of the lock file holds it: holderPid() says whose
        NotEmptyFolder,// a folder with something in it stands at the lock file's name
        Failed,        // the lock file could not be made or locked: error() says why
    };

    // Tries once to take the folder `folder`; never waits for another holder.
    static FolderLock take(const std::string& folder);

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // The process ID written by the holder; 0 when the file names none.
    pid_t holderPid() const { return holderPid_; }
    // The reason of a failure (strerror text).
    const std::string& error() const { return error_; }
    int fd() const { return fd_.get(); }

private:
    State state_ = State::Failed;
    UniqueFd fd_;
    pid_t holderPid_ = 0;
    std::string error_;
};

}  // namespace quorvel::platform
