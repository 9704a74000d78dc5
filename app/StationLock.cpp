#include "app/StationLock.h"

#include "app/settings/SettingsFileReader.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace quorvel {

namespace {

namespace fs = std::filesystem;

// A folder's name as the operator reads it: absolute, without a trailing '/'.
std::string shown(const fs::path& folder)
{
    std::string text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool takeFolder(const fs::path& folder, platform::FolderLock& lock)
{
    lock = platform::FolderLock::take(folder.string());
    switch (lock.state()) {
    case platform::FolderLock::State::Held:
        return true;
    case platform::FolderLock::State::HeldElsewhere:
        if (lock.holderPid() > 0)
            std::fprintf(stderr, "quorvel: another station (PID %d) runs in %s\n", int(lock.holderPid()),
                         shown(folder).c_str());
        else
            std::fprintf(stderr, "quorvel: another station runs in %s\n", shown(folder).c_str());
        return false;
    case platform::FolderLock::State::NotEmptyFolder:
        std::fprintf(stderr, "quorvel: %s/%s is a folder that is not empty; remove it to start a station here\n",
                     shown(folder).c_str(), platform::kFolderLockName);
        return false;
    case platform::FolderLock::State::Failed:
        break;
    }
    std::fprintf(stderr, "quorvel: cannot lock %s/%s (%s); a second station there is not kept out\n",
                 shown(folder).c_str(), platform::kFolderLockName, lock.error().c_str());
    return true;
}

bool sameFolder(const fs::path& a, const fs::path& b)
{
    struct stat first{}, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

bool StationLock::take()
{
    std::error_code error;
    const fs::path working = fs::current_path(error);
    if (error)
        return true;
    if (!takeFolder(working, working_))
        return false;
    // The data folder is named relative to the working folder (an absolute
    // name stays as it is); an empty name is the working folder itself.
    const fs::path data = working / dataFolderInSettingsFile("Quorvel.ini");
    ::mkdir(data.c_str(), 0777);  // an existing folder is no error
    if (sameFolder(data, working))
        return true;
    return takeFolder(data, data_);
}

}  // namespace quorvel
