#pragma once
// The mails that the station answered 250 under Autostart and has not yet sent:
// their names, in the order they were answered, kept in the data folder's
// ".unsent_mails" (mode 0600), which the station alone writes. Under Autostart
// no name goes into schedule_temp.lst and no list is read at start, so this
// record is what brings such a mail to the air after a stop.
//
// A name goes in before its mail is answered (written and flushed, opened with
// the care of NameRecord.h); it leaves once its send has ended on the air or
// the operator has taken it off (the record then made anew whole). At start
// the record is read line by line; one that does not hold names is set aside
// as ".unsent_mails.bad". Any thread; calls are serialised.

#include "platform/files/WriteAll.h"
#include "scheduler/NameRecord.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

inline constexpr const char* kUnsentMailsName = ".unsent_mails";

class UnsentMails {
public:
    using Log = std::function<void(std::string_view)>;

    explicit UnsentMails(platform::DiskWrites disk = platform::DiskWrites::system());

    // Reads the record of the data folder `dataPath` (ending with its
    // separator): its names, in order. A record that holds no names is set
    // aside ("UnsentMails : .unsent_mails holds no names (<why>), set aside as
    // .unsent_mails.bad"); one that is not as the station writes it (a write
    // cut short, a second name) is made anew.
    std::vector<std::string> load(const std::string& dataPath, const Log& log);

    // Adds `names` that it does not hold yet, in order, on the disk before it
    // returns. False (nothing added) when the record cannot take them, or
    // would hold more than kMaxRecordedNames.
    bool add(const std::string& dataPath, const std::vector<std::string>& names);

    // Takes `names` out; the record is made anew without them (removed once
    // empty). Names it does not hold cost nothing.
    void remove(const std::string& dataPath, const std::vector<std::string>& names);

    std::vector<std::string> names() const;
    bool holds(const std::string& name) const;

private:
    bool rewriteLocked(const std::string& dataPath);

    const platform::DiskWrites disk_;
    mutable std::mutex mutex_;
    std::vector<std::string> names_;  // under mutex_
    // The file holds names that names_ no longer has (a rewrite failed): the
    // next change makes it anew. Under mutex_.
    bool stale_ = false;
};

}  // namespace quorvel
