#pragma once
// The station's own records of mail names in the data folder (the late names of
// schedule_temp.lst, the mails not yet sent under Autostart): a name a line,
// each a name that the mail store could have made, written by the station only.
//
// A record is opened with care: only a regular file is read (a link there is
// never followed, a pipe never waited on), and it is written only while it is
// a regular file with no other name, or made anew whole. It is read line by
// line, so that its size costs nothing: a record that does not hold names (a
// line longer than a name may be, a line that is no mail's name, more names
// than a record ever holds) is found at its first such line and set aside.
// Its last line without a line end is a write that a kill cut short: it is
// not a name. Any thread; the caller serialises the calls for one record.

#include "platform/UniqueFd.h"
#include "platform/files/WriteAll.h"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A name that the station lists and queues as a mail's file of the data
// folder: one that the mail store could have made. At most 235 characters (what a
// queue entry's file field holds), each a mail name's (IsMailNameCharacter:
// printable ASCII without blank, '/', '\\' and the other unsafe characters),
// ending ".txt"; no '$' at its start (a Scripted Command) and no '.' (a hidden
// name, "." or "..").
bool IsPlainDataFileName(std::string_view name);

// A record holds at most this many names; one with more lines holds no names.
inline constexpr std::size_t kMaxRecordedNames = 100000;

// What a record holds, as read.
struct NameRecord {
    enum class State {
        Missing,  // no file at the name
        Names,    // names (perhaps none)
        Bad,      // no names: `fault` says why
        Unread,   // no regular file there, or it could not be read: left as it is
    };
    State state = State::Missing;
    std::vector<std::string> names;  // in order, each once
    std::string fault;
    // The file is as the station writes it: one name (no other link), whole
    // lines, each name once. Otherwise it is to be made anew.
    bool asWritten = true;
};

NameRecord ReadNameRecord(const std::string& path);

// Sets the record `path`, which holds no names for the reason `fault`, aside
// as `path` + ".bad" (replacing an older one), or removes it when it cannot be
// renamed, and logs one line: "<who> : <name> holds no names (<fault>), set
// aside as <name>.bad" (or "..., removed").
void SetNameRecordAside(const std::string& path, const std::string& fault, const std::string& who,
                        const std::function<void(std::string_view)>& log);

// Makes the record `path` anew, whole, with `names` (mode `permissions`; -1
// keeps those of the regular file it replaces, 0644 for a new one), or removes
// it when there are none. False when it could not.
bool ReplaceNameRecord(const std::string& path, const std::vector<std::string>& names, int permissions);

// The names, a line each.
std::string JoinLines(const std::vector<std::string>& names);

// A file of the data folder open to append: only what is there now as a
// regular file with one name (looked at before and after the open), or made
// anew (mode `permissions`, less the process's umask). Never kept open: an
// editor may replace it.
struct AppendTarget {
    platform::UniqueFd fd;  // read and write, to append
    off_t size = 0;         // its length when opened
    bool created = false;
};
std::optional<AppendTarget> OpenToAppend(const std::string& path, int permissions);

// Appends `lines` (whole lines) to `target` in one write and flushes it; a
// line end goes first when its last line has none. A write that does not
// take the whole text, or whose flush fails, is cut back. A new file's name
// is flushed in `folder`. `beforeWrite` (optional) is given the text as it
// will be written; when it returns false nothing is written.
bool AppendWholeLines(const platform::DiskWrites& disk, const std::string& folder, AppendTarget& target,
                      std::string lines, const std::function<bool(std::string_view text)>& beforeWrite = {});

// Whether the last byte of `target` is no line end (false for an empty file).
// Nothing when it cannot be read.
std::optional<bool> LastLineOpen(const AppendTarget& target);

// Flushes the entries of the folder `folder`.
void SyncFolderAt(const std::string& folder);

}  // namespace quorvel
