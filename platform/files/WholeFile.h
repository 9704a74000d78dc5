#pragma once
// Files that matter are written whole: the data goes to a temporary file beside
// the target, is flushed to the disk, and only then takes the target's name. A
// crash at any point leaves the old file or the new one, never a mix. Any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quorvel::platform {

enum class WholeFileResult {
    Written,
    Exists,       // KeepExisting and the target was there: nothing changed
    WriteFailed,  // the temporary file could not be made, written or flushed
    PlaceFailed,  // the rename or link failed
};

enum class WholeFileMode {
    Replace,       // an existing target is replaced (rename)
    KeepExisting,  // never replaces a name that exists (link)
};

struct WholeFileOptions {
    WholeFileMode mode = WholeFileMode::Replace;
    // Permissions of the new file; -1 keeps the permission bits (never the
    // set-user-ID, set-group-ID or sticky bit) of a regular file it replaces,
    // and gives 0644 in place of anything else (a new name, a link).
    int permissions = -1;
    // Whether the folder's new entry is flushed before the call returns. A
    // caller that places several files and flushes their folder once for all
    // of them (syncFolder()) sets it to false.
    bool syncFolder = true;
};

// Writes `data` as the file `path`. `error` (optional) gets the reason of a
// failure.
WholeFileResult writeFileWhole(const std::string& path, std::string_view data,
                               const WholeFileOptions& options = {}, std::string* error = nullptr);

// The same through descriptors: `data` becomes the file `name` in the folder
// `folderFd`, made in the folder `tempFolderFd` (on the same file system, it
// may be the same folder) and put in place from there. A hidden temporary
// folder keeps a half-written file out of sight of everyone who lists the
// target's folder; names relative to open folders never follow a link that
// replaced one of them.
WholeFileResult writeFileWholeAt(int tempFolderFd, int folderFd, const std::string& name, std::string_view data,
                                 const WholeFileOptions& options = {}, std::string* error = nullptr);

// A file written whole and flushed under a temporary name, not yet in place:
// place() gives it its name later (when the caller has done what must come
// first); dropped when the object goes without that. The temporary folder's
// descriptor must stay open while it lives. One thread at a time.
class PreparedFile {
public:
    PreparedFile() = default;
    ~PreparedFile();
    PreparedFile(PreparedFile&& other) noexcept;
    PreparedFile& operator=(PreparedFile&& other) noexcept;
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;

    bool valid() const { return !temp_.empty(); }
    // Puts it in place as `name` in the folder `folderFd` (on the temporary
    // folder's file system), replacing what stands there; the folder's entry
    // is not flushed. False (errno set) when it cannot: it stays prepared.
    bool place(int folderFd, const std::string& name);
    // Removes it (nothing when it is in place or was never made).
    void drop();

private:
    friend WholeFileResult prepareFileWholeAt(int, int, const std::string&, std::string_view, PreparedFile&,
                                              std::string*);
    int tempFolderFd_ = -1;
    std::string temp_;
};

// Writes `data` into a temporary file of the folder `tempFolderFd`, flushed,
// for `name` of the folder `folderFd` (its permissions: those of the regular
// file there, or 0644), into `out`.
WholeFileResult prepareFileWholeAt(int tempFolderFd, int folderFd, const std::string& name, std::string_view data,
                                   PreparedFile& out, std::string* error = nullptr);

// The same with the data read from the open descriptor `source` to its end; a
// failed read gives ReadFailed through `readFailed` (optional) and WriteFailed.
WholeFileResult copyFileWhole(int source, const std::string& path, const WholeFileOptions& options,
                              bool* readFailed = nullptr, std::string* error = nullptr);

// Flushes the entries of the open folder `folderFd` to the disk (the names that
// files were given there); false when the flush failed.
bool syncFolder(int folderFd);

// Reads the whole file into `out`. False when it cannot be opened or read;
// `missing` (optional) tells whether it did not exist.
bool readFileWhole(const std::string& path, std::string& out, bool* missing = nullptr);

// Reads at most `maxBytes` bytes of the regular file `path` into `out` (a folder
// or a pipe does not open; a pipe is never waited on). False when it cannot be opened; `complete` (optional) tells
// whether `out` holds the whole file (nothing past `maxBytes`, no read error).
bool readFileHead(const std::string& path, std::size_t maxBytes, std::string& out, bool* complete = nullptr);

// The size in bytes of the regular file `path`, or nothing (missing, a folder, ...).
std::optional<std::int64_t> regularFileSize(const std::string& path);

}  // namespace quorvel::platform
