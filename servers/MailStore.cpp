#include "servers/MailStore.h"

#include "platform/UniqueFd.h"
#include "platform/files/Folders.h"
#include "platform/files/WholeFile.h"
#include "platform/files/WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace quorvel::servers {

namespace {

// Files of the station that a stranger's mail must never replace: the
// identification goes on the air under the operator's licence.
constexpr std::array<std::string_view, 3> kStationFiles = {"cwid.txt", "header.txt", "footer.txt"};

bool isStationFile(const std::string& name)
{
    return std::find(kStationFiles.begin(), kStationFiles.end(), name) != kStationFiles.end();
}

// Whether `name` stands in the open folder `folderFd` (a link counts, whatever
// it points to).
bool exists(int folderFd, const std::string& name)
{
    struct stat info{};
    return ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// After a failed openFolderAt: the name stands in the folder but is no folder
// (a link, a file).
bool notAFolder() { return errno == ELOOP || errno == ENOTDIR; }

constexpr const char* kIncoming = ".incoming";

}  // namespace

MailSpool::~MailSpool()
{
    remove();
}

void MailSpool::remove()
{
    if (fd_) {
        fd_.reset();
        ::unlinkat(folder_.get(), name_.c_str(), 0);
        folder_.reset();
    }
}

bool MailSpool::begin(int incomingFd)
{
    if (fd_)
        return ::ftruncate(fd_.get(), 0) == 0 && ::lseek(fd_.get(), 0, SEEK_SET) == 0;
    if (incomingFd < 0) {
        errno = ENOENT;
        return false;
    }
    folder_.reset(::fcntl(incomingFd, F_DUPFD_CLOEXEC, 0));
    if (!folder_)
        return false;
    fd_ = platform::makeTempFileAt(folder_.get(), "data.", name_);
    if (!fd_)
        folder_.reset();
    return fd_.valid();
}

bool MailSpool::append(std::string_view bytes)
{
    return platform::writeAll(fd_.get(), bytes);
}

void MailSpool::end()
{
    if (fd_) {
        // A failure leaves text that the next phase empties again.
        [[maybe_unused]] const int r = ::ftruncate(fd_.get(), 0);
    }
}

MailStore::MailStore(const SessionContext& context) : context_(context) {}

MailStore::Folders MailStore::openFolders()
{
    Folders folders;
    folders.path = context_.host.dataFolder();
    folders.data = platform::openFolder(folders.path);
    if (!folders.data)
        return folders;
    folders.incoming = platform::openFolderAt(folders.data.get(), kIncoming);
    if (folders.incoming)
        return folders;
    // Mended by one session at a time; another may have done it meanwhile.
    bool madeAnew = false;
    {
        std::lock_guard lock(foldersMutex_);
        const int dataFd = folders.data.get();
        for (int attempt = 0; attempt < 3; ++attempt) {
            folders.incoming = platform::openFolderAt(dataFd, kIncoming);
            if (folders.incoming)
                break;
            if (errno == ENOENT) {
                if (::mkdirat(dataFd, kIncoming, 0700) != 0 && errno != EEXIST)
                    break;
            } else if (notAFolder()) {
                // The name itself goes (a link, never what it points to).
                if (::unlinkat(dataFd, kIncoming, 0) != 0 && errno != ENOENT)
                    break;
                if (::mkdirat(dataFd, kIncoming, 0700) != 0)
                    break;
                madeAnew = true;
            } else {
                break;
            }
        }
    }
    if (madeAnew)
        log("StoreDataMessage : .incoming was not a folder, made anew");
    return folders;
}

void MailStore::prepareIncoming()
{
    const Folders folders = openFolders();
    if (folders.incoming)
        platform::emptyFolder(folders.incoming.get());
}

MailStore::Outcome MailStore::StoreDataMessage(SmtpChannel& channel, MailSpool& spool)
{
    Outcome outcome;
    const std::string dateName = FormatDateFileName(context_.clock.wallMs());
    outcome.name = dateName;
    const Folders folders = openFolders();
    const std::string storedPath = folders.path + dateName;

    std::string raw;
    outcome.result = receiveMail(channel, spool, folders, storedPath, raw);
    spool.end();
    if (outcome.result != storeResult::kStored)
        return outcome;

    const int setting = context_.host.autoLine72();
    outcome.lineLimit = EffectiveLineLimit(setting);
    if (outcome.lineLimit != setting)
        log("StoreDataMessage : Max num of char per line " + std::to_string(setting) + " out of range 46 to 80, using " +
            std::to_string(outcome.lineLimit));
    const StoredMail mail = RewriteMail(raw, outcome.lineLimit, context_.host.useSubjectFileName());
    const Outcome placed = placeAndHandOver(folders, mail, dateName, outcome.lineLimit);
    outcome.result = placed.result;
    outcome.name = placed.name;
    return outcome;
}

storeResult MailStore::receiveMail(SmtpChannel& channel, MailSpool& spool, const Folders& folders,
                                   const std::string& storedPath, std::string& raw)
{
    if (!spool.begin(folders.incoming.get()))
        return storeResult::kNotStored;

    DataEndScanner scanner;
    std::string received;  // the mail's bytes of this receive
    std::size_t total = 0;
    std::string spoolError;  // why the spool file could not be written
    storeResult result = storeResult::kStored;
    // A client that trickles its mail cannot hold the session: every
    // time-out period from the 354 on must bring kDataBytesPerTimeout bytes
    // or the end.
    SmtpChannel::TimePoint periodStart = std::chrono::steady_clock::now();
    std::size_t periodBytes = 0;
    for (;;) {
        std::string& input = channel.input();
        received.clear();
        const std::size_t used = scanner.feed(input, received);
        input.erase(0, used);
        total += received.size();
        if (total <= kMaxMailBytes) {
            raw += received;
            if (spoolError.empty() && !spool.append(received))
                spoolError = std::strerror(errno);
        }
        if (scanner.ended())
            break;
        const std::size_t before = channel.input().size();
        const SmtpChannel::Got got = channel.receive(periodStart);
        if (got == SmtpChannel::Got::Data) {
            periodBytes += channel.input().size() - before;
            if (periodBytes >= kDataBytesPerTimeout) {
                periodStart = std::chrono::steady_clock::now();
                periodBytes = 0;
            }
            continue;
        }
        if (got == SmtpChannel::Got::Stopped) {
            result = storeResult::kStopped;
        } else if (got == SmtpChannel::Got::Failed) {
            result = storeResult::kReceiveFailed;
        } else {
            logConnectionLine(context_, "Socket Unexpectedly Closed while Storing Temp Data File");
            result = storeResult::kPeerGone;
        }
        break;
    }

    if (result == storeResult::kReceiveFailed || result == storeResult::kPeerGone)
        logConnectionLine(context_, "451 Log file \"" + storedPath + "\" failed to end in DOT");
    if (result != storeResult::kStored)
        return result;
    if (total > kMaxMailBytes) {
        logConnectionLine(context_, "StoreDataMessage : Message of " + std::to_string(total) +
                                        " bytes not stored, more than " + std::to_string(kMaxMailBytes) + " allowed");
        return storeResult::kTooLarge;
    }
    if (!spoolError.empty()) {
        log("StoreDataMessage : Unable to write temp data file (" + spoolError + ")");
        return storeResult::kNotStored;
    }
    return storeResult::kStored;
}

bool MailStore::queuedLocked(const std::string& name) const
{
    // A mail on its way to the queue holds its name as a queue entry does.
    return reserved_.count(name) != 0 || context_.host.queuedFileCount(name) != 0;
}

MailStore::Outcome MailStore::placeAndHandOver(const Folders& folders, const StoredMail& mail,
                                               const std::string& dateName, int lineLimit)
{
    SessionHost& host = context_.host;
    const std::string& folder = folders.path;
    const int dataFd = folders.data.get();
    const int incomingFd = folders.incoming.get();
    const bool autoStart = host.autoStart();
    const bool bySubject = !mail.subjectFileName.empty();

    Outcome outcome;
    outcome.lineLimit = lineLimit;
    CheckOutcome check;
    {
        std::lock_guard lock(namesMutex_);
        auto queued = [this](const std::string& name) { return queuedLocked(name); };
        if (bySubject) {
            outcome.name = mail.subjectFileName;
            for (int n = 2; isStationFile(outcome.name) || (autoStart && queued(outcome.name)); ++n)
                outcome.name = NameWithSuffix(mail.subjectFileName, n);
        } else {
            outcome.name = dateName;
            for (int n = 2; exists(dataFd, outcome.name) || queued(outcome.name); ++n)
                outcome.name = NameWithSuffix(dateName, n);
        }
        CheckSettings settings;
        settings.lineLimit = lineLimit;
        settings.bannedWords = host.bannedWords();
        settings.duplicateTest = !autoStart;
        settings.queued = queued;
        check = CheckMessage(mail.text, outcome.name, settings);
        if (check.result == storeResult::kStored)
            reserved_.insert(outcome.name);
    }

    if (check.result != storeResult::kStored) {
        outcome.result = check.result;
        log(check.report);
        const std::string bytes = textModeWrite(mail.text + CheckReportTrailer(check.report));
        if (placeInBadwords(folders, outcome.name, bytes)) {
            log("Warning: File \"" + outcome.name + "\" moved to badwords directory");
        } else {
            // Kept in the data folder, never queued, rather than lost.
            log("ERROR - Moving of file failed");
            const std::string kept = placeUnderDateName(folders, bytes, dateName, /*syncFolder=*/true);
            if (!kept.empty()) {
                release(kept);
                outcome.name = kept;
            }
        }
        return outcome;
    }

    const std::string bytes = textModeWrite(mail.text);
    // A subject name may replace an older bulletin of that name, but only once
    // the new one's name is kept on the disk: until then the new file waits,
    // whole, in ".incoming", and the hand-over puts it in place.
    platform::PreparedFile prepared;
    bool placed = false;
    if (bySubject) {
        // A folder at the name would refuse the file only then.
        struct stat there{};
        const bool folderThere = dataFd >= 0 &&
                                 ::fstatat(dataFd, outcome.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISDIR(there.st_mode);
        placed = !folderThere && platform::prepareFileWholeAt(incomingFd, dataFd, outcome.name, bytes, prepared) ==
                                     platform::WholeFileResult::Written;
    } else {
        // The data folder's new entry is flushed with those of the other mails
        // handed over together, before any of their names reaches the queue.
        platform::WholeFileOptions keep;
        keep.syncFolder = false;
        keep.mode = platform::WholeFileMode::KeepExisting;
        const auto result = platform::writeFileWholeAt(incomingFd, dataFd, outcome.name, bytes, keep);
        placed = result == platform::WholeFileResult::Written;
    }
    // A file that cannot be placed under its name goes under a free date name
    // (a subject name's failure said first).
    auto underDateName = [&]() {
        if (bySubject) {
            const std::string path = folder + outcome.name;
            if (dataFd >= 0 && exists(dataFd, outcome.name))
                log("Error: Existing old file \"" + path + "\" could not be removed.");
            log("Error: Creating new file \"" + path + "\" failed, using \"" + folder + dateName + "\".");
        }
        prepared.drop();
        release(outcome.name);
        outcome.name = placeUnderDateName(folders, bytes, dateName, /*syncFolder=*/false);
        if (!outcome.name.empty())
            return true;
        outcome.name = dateName;
        log("Unable to write " + folder + dateName + " output file");
        outcome.result = storeResult::kNotStored;
        return false;
    };
    if (!placed && !underDateName())
        return outcome;

    log("StoreDataMessage : \"" + folder + outcome.name + "\" submitted to queue");
    MailHandOver handedOver = handOver(outcome.name, dataFd, prepared.valid() ? &prepared : nullptr);
    if (handedOver == MailHandOver::NotPlaced) {
        // Its name is kept, but the file could not take it (what stands there
        // changed meanwhile).
        if (!underDateName())
            return outcome;
        log("StoreDataMessage : \"" + folder + outcome.name + "\" submitted to queue");
        handedOver = handOver(outcome.name, dataFd, nullptr);
    }
    outcome.result = handedOver == MailHandOver::Queued ? storeResult::kStored : storeResult::kNotStored;
    if (handedOver == MailHandOver::NotRecorded || handedOver == MailHandOver::NotRecordedUnsent) {
        // Its name is nowhere on the disk: the mail is refused (452), and a
        // file that no list names would never be sent. A file that waited to
        // replace an older one of its name goes; the older one stays.
        log("StoreDataMessage : \"" + folder + outcome.name + "\" not queued, " +
            (handedOver == MailHandOver::NotRecorded ? "neither schedule_temp.lst nor .schedule_temp.late took"
                                                     : ".unsent_mails did not take") +
            " its name");
        if (!prepared.valid()) {
            ::unlinkat(dataFd, outcome.name.c_str(), 0);
            platform::syncFolder(dataFd);
        }
    }
    release(outcome.name);
    return outcome;
}

bool MailStore::placeInBadwords(const Folders& folders, const std::string& name, const std::string& bytes)
{
    if (!folders.data || !folders.incoming)
        return false;
    const platform::UniqueFd badwords = platform::openFolderAt(folders.data.get(), "badwords");
    if (!badwords) {
        if (notAFolder())
            log("StoreDataMessage : badwords is not a folder, refused");
        return false;
    }
    return platform::writeFileWholeAt(folders.incoming.get(), badwords.get(), name, bytes) ==
           platform::WholeFileResult::Written;
}

std::string MailStore::reserveDateName(const Folders& folders, const std::string& dateName)
{
    std::lock_guard lock(namesMutex_);
    std::string name = dateName;
    for (int n = 2; exists(folders.data.get(), name) || queuedLocked(name); ++n)
        name = NameWithSuffix(dateName, n);
    reserved_.insert(name);
    return name;
}

void MailStore::release(const std::string& name)
{
    std::lock_guard lock(namesMutex_);
    reserved_.erase(name);
}

std::string MailStore::placeUnderDateName(const Folders& folders, const std::string& bytes,
                                          const std::string& dateName, bool syncFolder)
{
    if (!folders.data || !folders.incoming)
        return {};
    platform::WholeFileOptions keep;
    keep.mode = platform::WholeFileMode::KeepExisting;
    keep.syncFolder = syncFolder;
    // Only a name that appeared meanwhile (another program's file) is passed
    // over; any other failure ends the attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = reserveDateName(folders, dateName);
        const auto result = platform::writeFileWholeAt(folders.incoming.get(), folders.data.get(), name, bytes, keep);
        if (result == platform::WholeFileResult::Written)
            return name;
        release(name);
        if (result != platform::WholeFileResult::Exists)
            break;
    }
    return {};
}

MailHandOver MailStore::handOver(const std::string& name, int folderFd, platform::PreparedFile* prepared)
{
    Waiting mine;
    mine.name = name;
    mine.folderFd = folderFd;
    mine.prepared = prepared;
    if (!prepared)
        folderFlush_.pass(mine, [](const std::vector<Waiting*>& group) { syncFolders(group); });
    queueHandOver_.pass(mine, [this](const std::vector<Waiting*>& group) {
        std::vector<MailForQueue> mails;
        for (Waiting* w : group) {
            MailForQueue mail{w->name, {}};
            if (w->prepared)
                mail.place = [w] { return w->prepared->place(w->folderFd, w->name); };
            mails.push_back(std::move(mail));
        }
        const std::vector<MailHandOver> outcomes = context_.host.handOverStoredMails(mails);
        for (std::size_t i = 0; i < group.size(); ++i)
            group[i]->outcome = i < outcomes.size() ? outcomes[i] : MailHandOver::Refused;
    });
    // A file put in place by the hand-over: its entry on the disk before the
    // mail is answered.
    if (prepared && !prepared->valid())
        placedFlush_.pass(mine, [](const std::vector<Waiting*>& group) { syncFolders(group); });
    return mine.outcome;
}

void MailStore::GroupStep::pass(Waiting& mail, const std::function<void(const std::vector<Waiting*>&)>& step)
{
    std::unique_lock lock(mutex_);
    mail.done = false;
    waiting_.push_back(&mail);
    while (!mail.done) {
        if (busy_) {
            mail.wake.wait(lock);
            continue;
        }
        busy_ = true;
        std::vector<Waiting*> group;
        group.swap(waiting_);
        lock.unlock();
        step(group);
        lock.lock();
        busy_ = false;
        // Woken under the lock: a mail leaves (and its Waiting goes) only
        // once the lock is free again.
        for (Waiting* w : group) {
            w->done = true;
            w->wake.notify_one();
        }
        if (!waiting_.empty())
            waiting_.front()->wake.notify_one();  // leads the next group
    }
}

void MailStore::syncFolders(const std::vector<Waiting*>& group)
{
    // Once for each folder, however many descriptors of it the group holds.
    std::vector<std::pair<dev_t, ino_t>> synced;
    for (const Waiting* w : group) {
        struct stat info{};
        if (w->folderFd < 0 || ::fstat(w->folderFd, &info) != 0)
            continue;
        const std::pair<dev_t, ino_t> folder{info.st_dev, info.st_ino};
        if (std::find(synced.begin(), synced.end(), folder) != synced.end())
            continue;
        synced.push_back(folder);
        platform::syncFolder(w->folderFd);
    }
}

}  // namespace quorvel::servers
