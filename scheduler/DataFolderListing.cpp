/*
 * Reads one folder with opendir and readdir, keeps the names that match a shell pattern without
 * regard to case, and stats each visible one to turn its modification time into a sort key.
 * Listing and ordering are separate calls: ListDataFolder returns entries in readdir order, and
 * SortNewestFirst or SortByName orders them afterwards.
 */
#include "scheduler/DataFolderListing.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace quorvel {

namespace {

std::int64_t newestFirstKey(const struct stat& info)
{
    constexpr std::int64_t kEpochDifference = 11644473600LL;  // 1601 to 1970 in seconds
    // POSIX seconds and nanoseconds become 100 ns ticks from 1601; the shift drops the low 32
    // bits, so files written within one step share a key.
    const std::int64_t fileTime = (std::int64_t(info.st_mtim.tv_sec) + kEpochDifference) * 10'000'000LL +
                                  info.st_mtim.tv_nsec / 100;
    return 50'000'000LL - (fileTime >> 32);
}

bool lessByName(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

DataFolderListing ListDataFolder(const std::string& folder, std::string_view pattern)
{
    DataFolderListing listing;
    const std::string glob(pattern);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return listing;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Without FNM_PERIOD a wildcard also matches a leading '.', so "." and ".." match "*" and
        // are counted before being skipped.
        if (name.empty() || ::fnmatch(glob.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
            continue;
        ++listing.matched;
        if (name[0] == '.')
            continue;
        struct stat info{};
        // A name that cannot be stat-ed is counted in matched but not listed.
        if (::stat((folder + name).c_str(), &info) != 0)
            continue;
        listing.entries.push_back({name, newestFirstKey(info)});
    }
    ::closedir(dir);
    return listing;
}

void SortNewestFirst(std::vector<DataFolderEntry>& entries)
{
    std::sort(entries.begin(), entries.end(), [](const DataFolderEntry& a, const DataFolderEntry& b) {
        return a.newestFirstKey != b.newestFirstKey ? a.newestFirstKey < b.newestFirstKey
                                                    : lessByName(a.name, b.name);
    });
}

void SortByName(std::vector<DataFolderEntry>& entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const DataFolderEntry& a, const DataFolderEntry& b) { return lessByName(a.name, b.name); });
}

}  // namespace quorvel
