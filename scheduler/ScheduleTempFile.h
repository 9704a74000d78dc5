#pragma once
// Adds the names of stored mails to the data folder's "schedule_temp.lst", which every
// reload queues again (with estimated times) until the operator edits it.
//
// Any thread (the mail sessions call it); calls are serialised within the process. The
// names of one call are appended in one write and flushed to the disk before it
// returns; a write that fails part way is cut back, so the file never keeps half a
// name. (The station appends from the user-interface thread, where reloads run too,
// so a reload never reads an append half done.)

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A name that may be queued as a file of the data folder: not empty, no '$' at the
// start (that would be a Scripted Command), not "." or "..", and no blank, control
// character, '/' or '\' in it.
bool IsPlainDataFileName(std::string_view name);

// Appends `name` and a line end to `dataPath` + "schedule_temp.lst" (`dataPath` ends
// with its separator). A name that IsPlainDataFileName refuses is not written and is
// logged as "AppendScheduleTemp : Refused file name "<name>"" (control characters
// shown as '?'); a file that cannot be read or written logs
// "Unable to open schedule_temp.lst file for <name>". When the file's last line has
// no line end, one is added first so that two names never run together.
// Returns true when the name was added.
bool AppendScheduleTemp(const std::string& dataPath, std::string_view name,
                        const std::function<void(std::string_view)>& log);

// The same for several names in one write (mails handed over together); a
// refused name is logged and left out. Returns for each name whether it was
// added.
std::vector<bool> AppendScheduleTemp(const std::string& dataPath, const std::vector<std::string>& names,
                                     const std::function<void(std::string_view)>& log);

}  // namespace quorvel
