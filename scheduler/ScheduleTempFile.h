#pragma once
// Adds the names of stored mails to the data folder's "schedule_temp.lst", which every
// reload queues again (with estimated times) until the operator edits it.
//
// Any thread (the mail sessions call it); calls are serialised within the process. The
// names of one call are appended in one write and flushed to the disk before it
// returns; a write that fails part way, or whose flush fails, is cut back, so the
// file never keeps half a name nor a name reported as not written. (The station
// appends from the user-interface thread, where reloads run too, so a reload never
// reads an append half done.)

#include "platform/files/WriteAll.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A name that may be queued as a file of the data folder: not empty, no '$' at the
// start (that would be a Scripted Command), not "." or "..", and no blank, control
// character, '/' or '\' in it.
bool IsPlainDataFileName(std::string_view name);

// The station's record of its stored mails in "schedule_temp.lst": each append
// adds its names, each with a line end, to `dataPath` + "schedule_temp.lst"
// (`dataPath` ends with its separator). A name that IsPlainDataFileName refuses
// is not written and is logged as "AppendScheduleTemp : Refused file name
// "<name>"" (control characters shown as '?'). When the file's last line has no
// line end, one is added first so that two names never run together. Names
// whose append failed (a full disk, a folder or pipe at the file's name, a file
// that cannot be read or written) are kept, in their order, to go into the file
// ahead of the names of the next append, until one succeeds. Each failure logs
// "Unable to open schedule_temp.lst file for <name>" for every name it leaves
// out, the late ones included; the success after it logs
// "AppendScheduleTemp : <n> names recorded late". Any thread; calls are
// serialised.
class ScheduleTempRecord {
public:
    using Log = std::function<void(std::string_view)>;

    explicit ScheduleTempRecord(platform::DiskWrites disk = platform::DiskWrites::system());

    // Appends the late names and then `names` to `dataPath` + "schedule_temp.lst"
    // in one write. Returns for each of `names` whether it is in the file now.
    std::vector<bool> append(const std::string& dataPath, const std::vector<std::string>& names, const Log& log);
    // Appends the late names alone; does nothing when there are none.
    void catchUp(const std::string& dataPath, const Log& log) { append(dataPath, {}, log); }

private:
    const platform::DiskWrites disk_;
    std::mutex mutex_;
    std::vector<std::string> late_;  // under mutex_
};

}  // namespace quorvel
