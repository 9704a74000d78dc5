#pragma once
// One station to a working folder and one to a data folder: a station holds
// ".quorvel.lock" in both for as long as it runs, so that a second start there
// (or a second working folder configured with the same data folder) cannot
// share the queue, the mails, schedule_temp.lst and the log with it.
// Start-up only, on the user-interface thread.

#include "platform/files/FolderLock.h"

namespace quorvel {

class StationLock {
public:
    // Takes the working folder (the current directory), then the data folder
    // that "Quorvel.ini" names (made when missing, as the start-up would).
    // False when another station holds one of them; standard error then says
    // "quorvel: another station (PID n) runs in <folder>"; also false when a
    // folder with something in it stands at a lock file's name ("quorvel:
    // <folder>/.quorvel.lock is a folder that is not empty; remove it to start
    // a station here"). A lock file that cannot be made or locked for another
    // reason is only warned about: the station runs on.
    bool take();

private:
    platform::FolderLock working_;
    platform::FolderLock data_;
};

}  // namespace quorvel
