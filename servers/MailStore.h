#pragma once
// Mail storage: the DATA phase of an SMTP session, from the 354 reply to the
// stored, checked and queued file.
//
// The mail text goes to a temporary file of its own in the data folder's hidden
// sub-folder ".incoming" while it arrives. Once it is complete, the stored file
// (kept headers, separator, wrapped body, "NNNN") is named, checked and written
// whole: into the data folder and handed to the queue when it passes, into
// "badwords/" with the report at its end when it does not. Nothing half-written
// ever shows in the data folder.
//
// Names: a mail is named after its subject (when the station says so) or after
// its arrival time. A date name that is taken gets "_2", "_3" ... before its
// ".txt". A subject name replaces an older file of that name (a bulletin is
// refreshed by mail), once the new mail's name is kept on the disk (the file
// waits whole in ".incoming" and the hand-over puts it in place, so a mail
// refused for want of room for its name leaves the older file as it was),
// except the station's own "cwid.txt", "header.txt" and "footer.txt" and,
// under autostart, a name that a queue entry holds: those get the suffix
// instead. Without autostart a mail whose name a queue entry holds
// is refused as a duplicate before anything is written.
//
// One MailStore serves every SMTP session of a server set. A name is chosen
// and reserved for one mail at a time (a mail on its way to the queue counts as
// queued already); files are written and flushed side by side; mails that are
// ready together are handed to the queue together: one flush of the data
// folder's entries for all of them (after the hand-over for the files it put
// in place), and one operation on the user-interface thread (one append to
// schedule_temp.lst, or to the record of unsent mails under autostart, then
// the queue). Any thread.

#include "platform/UniqueFd.h"
#include "platform/files/WholeFile.h"
#include "servers/MailText.h"
#include "servers/SessionContext.h"
#include "servers/SmtpChannel.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::servers {

// The temporary file that one session's DATA phases write the arriving mail
// text to, in the data folder's ".incoming": made at the session's first DATA
// phase, emptied at every phase's start and end, removed with the session.
// One session thread.
class MailSpool {
public:
    MailSpool() = default;
    ~MailSpool();
    MailSpool(const MailSpool&) = delete;
    MailSpool& operator=(const MailSpool&) = delete;

    // Makes the file in the open folder `incomingFd` or empties it; false
    // (errno set) when it cannot.
    bool begin(int incomingFd);
    // False (errno set) when the bytes could not be written.
    bool append(std::string_view bytes);
    // Empties the file: the mail has been stored or dropped.
    void end();
    // Removes the file (the session ends).
    void remove();

private:
    platform::UniqueFd fd_;
    platform::UniqueFd folder_;  // the ".incoming" it was made in
    std::string name_;
};

// In the DATA phase each receive time-out period must bring at least this
// many bytes of the mail, or its end; otherwise the session times out.
inline constexpr std::size_t kDataBytesPerTimeout = 512;

class MailStore {
public:
    explicit MailStore(const SessionContext& context);

    // Makes the data folder's ".incoming" and removes what a crash left in it.
    void prepareIncoming();

    struct Outcome {
        storeResult result = storeResult::kNotStored;
        std::string name;   // the stored (or refused) file's name
        int lineLimit = 0;  // the line limit it was checked with
    };
    // Receives the mail that follows the 354 reply from `channel` (starting
    // with the bytes already in its input) through the session's `spool`,
    // stores, checks and queues it. Bytes after the end marker stay in the
    // channel's input.
    Outcome StoreDataMessage(SmtpChannel& channel, MailSpool& spool);

    // Mails that are stored and wait for the next hand-over to the queue (a
    // hand-over under way does not count its own).
    std::size_t mailsWaitingForHandOver() const { return queueHandOver_.waiting(); }

private:
    // The data folder as configured (a link there is followed) and its
    // ".incoming" (never a link), open for one mail; `path` ends with '/'.
    struct Folders {
        std::string path;
        platform::UniqueFd data;
        platform::UniqueFd incoming;
    };
    // Opens them; a ".incoming" that is missing is made, one that is no folder
    // (a link, a file) is removed and made anew. Either descriptor stays
    // invalid when it cannot be had.
    Folders openFolders();
    // Receives up to the end marker into `raw` and the spool file; a
    // storeResult other than kStored when it did not end well.
    storeResult receiveMail(SmtpChannel& channel, MailSpool& spool, const Folders& folders, const std::string& storedPath,
                    std::string& raw);
    Outcome placeAndHandOver(const Folders& folders, const StoredMail& mail, const std::string& dateName,
                             int lineLimit);
    // Whether a queue entry or a mail on its way to the queue holds `name`.
    // Under namesMutex_.
    bool queuedLocked(const std::string& name) const;
    // Writes a refused mail into "badwords/"; false when it is not there.
    bool placeInBadwords(const Folders& folders, const std::string& name, const std::string& bytes);
    // Writes a mail under a free date name (dateName, then with suffixes),
    // reserving it; the name used, or empty on failure. Without `syncFolder`
    // the data folder's entry is left for the hand-over to flush.
    std::string placeUnderDateName(const Folders& folders, const std::string& bytes, const std::string& dateName,
                                   bool syncFolder);
    // Reserves the first of dateName, dateName with "_2", ... that no file,
    // queue entry or reservation holds.
    std::string reserveDateName(const Folders& folders, const std::string& dateName);
    void release(const std::string& name);
    // Hands `name`, placed in the open data folder `folderFd` without a
    // flush of its entry, to the queue, in two steps that mails take in
    // groups: one flush of the folder entries of every mail that waits for
    // it, then one hand-over of the station's for every mail that waits for
    // that. A group flushes while the one before it is handed over.
    // A mail whose file waits in `prepared` is put in place by the hand-over,
    // once its name is kept, and its folder entry flushed after it (in groups
    // too).
    MailHandOver handOver(const std::string& name, int folderFd, platform::PreparedFile* prepared);
    void log(const std::string& text) const { context_.host.AddLog(text); }

    const SessionContext& context_;

    std::mutex foldersMutex_;  // one session at a time mends ".incoming"
    std::mutex namesMutex_;
    std::set<std::string> reserved_;  // names of mails being written or handed over

    // A mail on its way through the steps of handOver().
    struct Waiting {
        std::string name;
        int folderFd = -1;  // the data folder it was placed in, open until the hand-over ends
        platform::PreparedFile* prepared = nullptr;  // its file, when the hand-over places it
        MailHandOver outcome = MailHandOver::Refused;
        bool done = false;                 // its group has taken the current step
        std::condition_variable wake;      // on the step's mutex
    };
    // A step that mails take in groups: a mail that comes while no group
    // takes the step takes it for every mail that waits at that moment; the
    // others sleep until their group has taken it, or until they lead the
    // next group.
    class GroupStep {
    public:
        void pass(Waiting& mail, const std::function<void(const std::vector<Waiting*>& group)>& step);
        std::size_t waiting() const
        {
            std::lock_guard lock(mutex_);
            return waiting_.size();
        }

    private:
        mutable std::mutex mutex_;
        std::vector<Waiting*> waiting_;  // mails for the next group
        bool busy_ = false;              // a group takes the step
    };
    // Flushes the data folder entries of a group's files, once per folder.
    static void syncFolders(const std::vector<Waiting*>& group);
    GroupStep folderFlush_;
    GroupStep queueHandOver_;
    GroupStep placedFlush_;
};

}  // namespace quorvel::servers
