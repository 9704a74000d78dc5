#pragma once
// Adds the names of stored mails to the data folder's "schedule_temp.lst", which every
// reload queues again (with estimated times) until the operator edits it.
//
// A name that a mail was answered for is never lost: when the list cannot take
// it (a full disk, a folder, pipe or link at its name), it goes into the
// station's own record ".schedule_temp.late" beside the list, and from there
// into the list at the first append that succeeds again and at every catch-up
// (start, reload, stop). Both files take names only as they are now: a regular
// file with one link (nothing is written through a link, nothing waited on),
// appended in one write and flushed to the disk before the call returns; a
// write that fails part way, or whose flush fails, is cut back, so a file never
// keeps half a name nor a name reported as not written. The record is removed
// only once its names are on the disk in the list.
//
// A kill never leaves half a name in the list either: a write that stays
// within one page of the file is copied by the system whole or not at all
// (a killed process's write ends only between pages); before a longer one the
// station notes where the list ended (".schedule_temp.writing"), and when a
// note is left (the process was killed during the write), the list is cut back
// to its last whole line after that place before it is written again. The
// operator's lines, before that place, are never touched.
//
// The record is read line by line (its size costs nothing); one that does not
// hold names (NameRecord.h) is set aside as ".schedule_temp.late.bad".
//
// Any thread (the mail sessions call it); calls are serialised within the process.
// (The station appends from the user-interface thread, where reloads run too, so a
// reload never reads an append half done.)

#include "platform/Clock.h"
#include "platform/files/WriteAll.h"
#include "scheduler/NameRecord.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The station's record of names that schedule_temp.lst could not take, in the
// data folder (hidden: its name begins with '.').
inline constexpr const char* kScheduleTempLateName = ".schedule_temp.late";
// Where the list ended before a write that a kill could cut, while it lasts.
inline constexpr const char* kScheduleTempWritingName = ".schedule_temp.writing";

// Where a name handed to ScheduleTempRecord::append is now.
enum class ScheduleTempName {
    Listed,   // in schedule_temp.lst
    Late,     // in .schedule_temp.late, for the list later
    Refused,  // no name the mail store could have made (logged)
    Lost,     // neither file could take it
};

// The station's record of its stored mails: `dataPath` + "schedule_temp.lst" and
// `dataPath` + ".schedule_temp.late" (`dataPath` ends with its separator).
// Log lines:
//  - "AppendScheduleTemp : Refused file name "<name>"" (control characters
//    shown as '?') for a name that IsPlainDataFileName refuses;
//  - "Unable to open schedule_temp.lst file for <name>" for each name of an
//    append that the list did not take, whether the record took it or not;
//  - "AppendScheduleTemp : <n> earlier names still wait" for the names that
//    were in the record before such an append or a catch-up that failed, at
//    most once a minute of `clock`;
//  - "AppendScheduleTemp : <n> names recorded late" once the record's names are
//    in the list;
//  - "AppendScheduleTemp : a line cut short by a kill taken out of
//    schedule_temp.lst" when a write's note was left;
//  - SetNameRecordAside's line (who "AppendScheduleTemp") for a record that
//    holds no names.
// When the list's last line has no line end, one is added first so that two
// names never run together.
class ScheduleTempRecord {
public:
    using Log = std::function<void(std::string_view)>;

    explicit ScheduleTempRecord(const platform::Clock& clock,
                                platform::DiskWrites disk = platform::DiskWrites::system());

    // Makes `names` durable: into the list, after the record's names that the
    // list lacks (one write, in their order), or else into the record (while
    // it holds no more than kMaxRecordedNames). The
    // cost does not grow with the names that wait in the record while the
    // list cannot be opened. One outcome for each of `names`.
    std::vector<ScheduleTempName> append(const std::string& dataPath, const std::vector<std::string>& names,
                                         const Log& log);

    // Reads the record and appends its names that the list lacks to the list,
    // then removes the record. Returns the names that the list lacks and could
    // not take: they stay in the record (made anew whole when it was not as
    // the station writes it), and the caller queues them from it.
    std::vector<std::string> catchUp(const std::string& dataPath, const Log& log);

private:
    // The names of late_ that the open list `listFd` lacks, each once;
    // nothing when it cannot be read.
    std::optional<std::vector<std::string>> lateNamesNotIn(int listFd) const;
    // Logs how many names wait in the record, unless it did within the minute.
    void logWaiting(std::size_t count, const Log& log);

    const platform::Clock& clock_;
    const platform::DiskWrites disk_;
    std::mutex mutex_;
    std::vector<std::string> late_;  // the record's names; under mutex_
    std::optional<platform::Nanos> waitingLogged_;  // under mutex_
};

}  // namespace quorvel
