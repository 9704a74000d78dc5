/*
 * Reads, replaces and appends to the station's name records with POSIX calls. ReadNameRecord opens
 * without following links or blocking, checks that the file is regular, and judges each line in a
 * callback, marking whether the file must be made anew. Writers either replace the whole record
 * through the whole-file writer, or call OpenToAppend, LastLineOpen and AppendWholeLines in that
 * order on one AppendTarget, which cuts the file back to its opened size when a write fails.
 * SyncFolderAt flushes the folder after a rename, unlink or new file.
 */
#include "scheduler/NameRecord.h"

#include "platform/files/Lines.h"
#include "platform/files/WholeFile.h"
#include "scheduler/QueueTime.h"
#include "station/MailFileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_set>

namespace quorvel {

namespace {

// A name the station may write into: a regular file with no other name.
bool plainFile(const struct stat& info)
{
    // An st_nlink of 1 means that no other name shares the contents, so a write here changes no
    // other file.
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // The trailing '/' is kept, so "dir/rec.lst" gives "dir/"; a bare name gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Whether `text` could be the start of a mail's name (what a write cut short
// leaves of one).
bool couldStartAName(std::string_view text)
{
    if (text.empty() || text.front() == '$' || text.front() == '.')
        return false;
    return std::all_of(text.begin(), text.end(), IsMailNameCharacter);
}

}  // namespace

bool IsPlainDataFileName(std::string_view name)
{
    // The size > 4 test keeps out a name that is only ".txt"; the suffix test is case-sensitive,
    // so "a.TXT" fails.
    return name.size() <= kMaxFileFieldChars && couldStartAName(name) && name.size() > 4 &&
           name.substr(name.size() - 4) == ".txt";
}

NameRecord ReadNameRecord(const std::string& path)
{
    NameRecord record;
    // O_NOFOLLOW fails on a symbolic link and O_NONBLOCK keeps a FIFO from blocking the open; any
    // failure other than ENOENT reads as Unread.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        record.state = errno == ENOENT ? NameRecord::State::Missing : NameRecord::State::Unread;
        return record;
    }
    struct stat info{};
    // fstat on the descriptor checks the file actually opened, not whatever the name points to
    // later.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        record.state = NameRecord::State::Unread;
        return record;
    }
    record.state = NameRecord::State::Names;
    // A second link rules out asWritten at once, though the names are still read.
    record.asWritten = info.st_nlink == 1;
    std::unordered_set<std::string> seen;
    std::size_t lines = 0;
    // Records the fault, empties the names gathered so far and gives false for the callback to
    // return.
    auto bad = [&record](std::string fault) {
        record.state = NameRecord::State::Bad;
        record.fault = std::move(fault);
        record.names.clear();
        return false;
    };
    const bool read = platform::ForEachLine(
        fd.get(), kMaxFileFieldChars, [&](std::string_view line, platform::LineKind kind, std::size_t number) {
            const std::string at = "line " + std::to_string(number);
            switch (kind) {
            case platform::LineKind::TooLong:
                return bad(at + " is longer than " + std::to_string(kMaxFileFieldChars) + " characters");
            case platform::LineKind::Unterminated:
                // A write that a kill cut short: its mail was never answered.
                if (!couldStartAName(line))
                    return bad(at + " is no mail's name");
                // A cut-short last line is dropped and asks for the file to be made anew, but it
                // does not make the record Bad.
                record.asWritten = false;
                return true;
            case platform::LineKind::Whole:
                break;
            }
            // Only whole lines are counted, so an unterminated last line is outside the limit.
            if (++lines > kMaxRecordedNames)
                return bad("more than " + std::to_string(kMaxRecordedNames) + " lines");
            if (!IsPlainDataFileName(line))
                return bad(at + " is no mail's name");
            // A duplicate is kept once, in first-seen order, and asks for the file to be made
            // anew.
            if (seen.emplace(line).second)
                record.names.emplace_back(line);
            else
                record.asWritten = false;
            return true;
        });
    if (!read) {
        // A read error discards the names gathered, so a partly read record is not used.
        record.state = NameRecord::State::Unread;
        record.names.clear();
    }
    return record;
}

void SetNameRecordAside(const std::string& path, const std::string& fault, const std::string& who,
                        const std::function<void(std::string_view)>& log)
{
    const std::string name = nameOf(path);
    std::string done = "set aside as " + name + ".bad";
    // rename replaces an existing .bad; when it fails the record is unlinked instead and the log
    // says "removed".
    if (::rename(path.c_str(), (path + ".bad").c_str()) != 0) {
        ::unlink(path.c_str());
        done = "removed";
    }
    SyncFolderAt(folderOf(path));
    log(who + " : " + name + " holds no names (" + fault + "), " + done);
}

bool ReplaceNameRecord(const std::string& path, const std::vector<std::string>& names, int permissions)
{
    if (names.empty()) {
        // No names means no file, so a file already missing (ENOENT) counts as done.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return false;
        SyncFolderAt(folderOf(path));
        return true;
    }
    platform::WholeFileOptions options;
    options.permissions = permissions;
    return platform::writeFileWhole(path, JoinLines(names), options) == platform::WholeFileResult::Written;
}

std::string JoinLines(const std::vector<std::string>& names)
{
    std::string lines;
    for (const std::string& name : names)
        lines.append(name).push_back('\n');
    return lines;
}

std::optional<AppendTarget> OpenToAppend(const std::string& path, int permissions)
{
    constexpr int kAppend = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    struct stat named{};
    // lstat looks at the name itself, so a file with other links is refused before it is opened.
    if (::lstat(path.c_str(), &named) == 0 && !plainFile(named))
        return std::nullopt;
    AppendTarget target;
    target.fd.reset(::open(path.c_str(), kAppend));
    if (!target.fd && errno == ENOENT) {
        // O_EXCL creates the file only if it is still absent; when another writer made it in
        // between (EEXIST), the existing file is opened instead.
        target.fd.reset(::open(path.c_str(), kAppend | O_CREAT | O_EXCL, mode_t(permissions)));
        target.created = target.fd.valid();
        if (!target.fd && errno == EEXIST)
            target.fd.reset(::open(path.c_str(), kAppend));
    }
    struct stat opened{};
    // Checked again on the descriptor, since the name may have changed between lstat and open.
    if (!target.fd || ::fstat(target.fd.get(), &opened) != 0 || !plainFile(opened))
        return std::nullopt;
    // AppendWholeLines truncates back to this size on failure, and LastLineOpen reads the byte
    // just before it.
    target.size = opened.st_size;
    return target;
}

std::optional<bool> LastLineOpen(const AppendTarget& target)
{
    char last = '\n';
    // pread reads the last byte without moving the append offset; an empty file keeps the '\n'
    // start value and counts as closed.
    if (target.size > 0 && ::pread(target.fd.get(), &last, 1, target.size - 1) != 1)
        return std::nullopt;
    return last != '\n';
}

bool AppendWholeLines(const platform::DiskWrites& disk, const std::string& folder, AppendTarget& target,
                      std::string lines, const std::function<bool(std::string_view text)>& beforeWrite)
{
    const std::optional<bool> open = LastLineOpen(target);
    if (!open)
        return false;
    if (*open)
        lines.insert(lines.begin(), '\n');
    if (beforeWrite && !beforeWrite(lines))
        return false;
    const int fd = target.fd.get();
    if (!platform::writeAll(disk, fd, lines) || disk.fdatasync(fd) != 0) {
        // Truncating to the opened size takes away a partial write; the result of the truncate is
        // not used, since the append has already failed.
        [[maybe_unused]] const int r = ::ftruncate(fd, target.size);
        return false;
    }
    // Only a file made by this open needs its folder entry flushed.
    if (target.created)
        SyncFolderAt(folder);
    return true;
}

void SyncFolderAt(const std::string& folder)
{
    const platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
}

}  // namespace quorvel
