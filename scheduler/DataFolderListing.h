#pragma once
// The files of the data folder as the file lists show them: the main window's
// list (newest first) and the schedule editor's list (by name, or newest first,
// under a file pattern). Any thread; it only reads the folder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct DataFolderEntry {
    std::string name;
    // Newest first when sorted ascending: 50,000,000 minus the last-write time in
    // steps of 2^32 x 100 ns (about 7 minutes) counted from 1601, as the station's
    // lists have always been ordered.
    std::int64_t newestFirstKey = 0;
};

struct DataFolderListing {
    // Entries whose name matches the pattern and does not begin with '.'.
    std::vector<DataFolderEntry> entries;
    // Every entry that matched the pattern, '.' names included.
    std::size_t matched = 0;
};

// Lists `folder` (with its trailing separator). `pattern` is a shell pattern of
// names ('*', '?', '[...]'), compared without regard to case as the station's
// file patterns always were; "*" lists everything. A folder that cannot be read
// lists nothing.
DataFolderListing ListDataFolder(const std::string& folder, std::string_view pattern = "*");

// Newest first; within one step of the key, by name without regard to case.
void SortNewestFirst(std::vector<DataFolderEntry>& entries);
// By name without regard to case.
void SortByName(std::vector<DataFolderEntry>& entries);

}  // namespace quorvel
