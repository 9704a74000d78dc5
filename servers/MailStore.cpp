#include "servers/MailStore.h"

#include "platform/UniqueFd.h"
#include "platform/files/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quorvel::servers {

namespace {

// Files of the station that a stranger's mail must never replace: the
// identification goes on the air under the operator's licence.
constexpr std::array<std::string_view, 3> kStationFiles = {"cwid.txt", "header.txt", "footer.txt"};

bool isStationFile(const std::string& name)
{
    return std::find(kStationFiles.begin(), kStationFiles.end(), name) != kStationFiles.end();
}

bool exists(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace

MailSpool::~MailSpool()
{
    remove();
}

void MailSpool::remove()
{
    if (fd_) {
        fd_.reset();
        ::unlink(path_.c_str());
    }
}

bool MailSpool::begin(const std::string& incomingFolder)
{
    if (fd_)
        return ::ftruncate(fd_.get(), 0) == 0 && ::lseek(fd_.get(), 0, SEEK_SET) == 0;
    ::mkdir(incomingFolder.c_str(), 0700);  // an existing folder is no error
    path_ = incomingFolder + "data.XXXXXX";
    fd_.reset(::mkostemp(path_.data(), O_CLOEXEC));
    return fd_.valid();
}

bool MailSpool::append(std::string_view bytes)
{
    return writeAll(fd_.get(), bytes);
}

void MailSpool::end()
{
    if (fd_) {
        // A failure leaves text that the next phase empties again.
        [[maybe_unused]] const int r = ::ftruncate(fd_.get(), 0);
    }
}

MailStore::MailStore(const SessionContext& context) : context_(context) {}

std::string MailStore::incomingFolder() const
{
    return context_.host.dataFolder() + ".incoming/";
}

void MailStore::prepareIncoming()
{
    namespace fs = std::filesystem;
    const fs::path folder = incomingFolder();
    std::vector<fs::path> left;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        left.push_back(it->path());
    for (const fs::path& path : left)
        fs::remove_all(path, ec);
    ::mkdir(folder.c_str(), 0700);  // an existing folder is no error
}

MailStore::Outcome MailStore::StoreDataMessage(SmtpChannel& channel, MailSpool& spool)
{
    Outcome outcome;
    const std::string dateName = FormatDateFileName(context_.clock.wallMs());
    outcome.name = dateName;
    const std::string storedPath = context_.host.dataFolder() + dateName;

    std::string raw;
    outcome.result = receiveMail(channel, spool, storedPath, raw);
    spool.end();
    if (outcome.result != storeResult::kStored)
        return outcome;

    const int setting = context_.host.autoLine72();
    outcome.lineLimit = EffectiveLineLimit(setting);
    if (outcome.lineLimit != setting)
        log("StoreDataMessage : Max num of char per line " + std::to_string(setting) + " out of range 46 to 80, using " +
            std::to_string(outcome.lineLimit));
    const StoredMail mail = RewriteMail(raw, outcome.lineLimit, context_.host.useSubjectFileName());
    const Outcome placed = placeAndHandOver(mail, dateName, outcome.lineLimit);
    outcome.result = placed.result;
    outcome.name = placed.name;
    return outcome;
}

int MailStore::receiveMail(SmtpChannel& channel, MailSpool& spool, const std::string& storedPath,
                           std::string& raw)
{
    if (!spool.begin(incomingFolder()))
        return storeResult::kNotStored;

    DataEndScanner scanner;
    std::string received;  // the mail's bytes of this receive
    std::size_t total = 0;
    std::string spoolError;  // why the spool file could not be written
    int result = storeResult::kStored;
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
        const SmtpChannel::Got got = channel.receive();
        if (got == SmtpChannel::Got::Data)
            continue;
        if (got == SmtpChannel::Got::Stopped) {
            result = storeResult::kStopped;
        } else if (got == SmtpChannel::Got::Failed) {
            result = storeResult::kReceiveFailed;
        } else {
            log("Socket Unexpectedly Closed while Storing Temp Data File");
            result = storeResult::kPeerGone;
        }
        break;
    }

    if (result == storeResult::kReceiveFailed || result == storeResult::kPeerGone)
        log("451 Log file \"" + storedPath + "\" failed to end in DOT");
    if (result != storeResult::kStored)
        return result;
    if (total > kMaxMailBytes) {
        log("StoreDataMessage : Message of " + std::to_string(total) + " bytes not stored, more than " +
            std::to_string(kMaxMailBytes) + " allowed");
        return storeResult::kTooLarge;
    }
    if (!spoolError.empty()) {
        log("StoreDataMessage : Unable to write temp data file (" + spoolError + ")");
        return storeResult::kNotStored;
    }
    return storeResult::kStored;
}

MailStore::Outcome MailStore::placeAndHandOver(const StoredMail& mail, const std::string& dateName, int lineLimit)
{
    SessionHost& host = context_.host;
    const std::string folder = host.dataFolder();
    const std::string incoming = incomingFolder();
    const bool autoStart = host.autoStart();
    const bool bySubject = !mail.subjectFileName.empty();

    Outcome outcome;
    outcome.lineLimit = lineLimit;
    CheckOutcome check;
    {
        std::lock_guard lock(namesMutex_);
        std::vector<std::string> queue = host.queueFileFields();
        // A mail on its way to the queue holds its name as a queue entry does.
        queue.insert(queue.end(), reserved_.begin(), reserved_.end());
        auto queued = [&](const std::string& name) {
            return std::find(queue.begin(), queue.end(), name) != queue.end();
        };
        if (bySubject) {
            outcome.name = mail.subjectFileName;
            for (int n = 2; isStationFile(outcome.name) || (autoStart && queued(outcome.name)); ++n)
                outcome.name = NameWithSuffix(mail.subjectFileName, n);
        } else {
            outcome.name = dateName;
            for (int n = 2; exists(folder + outcome.name) || queued(outcome.name); ++n)
                outcome.name = NameWithSuffix(dateName, n);
        }
        CheckSettings settings;
        settings.lineLimit = lineLimit;
        settings.bannedWords = host.bannedWords();
        settings.duplicateTest = !autoStart;
        settings.queueFileFields = std::move(queue);
        check = CheckMessage(mail.text, outcome.name, settings);
        if (check.result == storeResult::kStored)
            reserved_.insert(outcome.name);
    }

    if (check.result != storeResult::kStored) {
        outcome.result = check.result;
        log(check.report);
        const std::string bytes = textModeWrite(mail.text + CheckReportTrailer(check.report));
        if (platform::writeFileWholeVia(incoming, folder + "badwords/" + outcome.name, bytes) ==
            platform::WholeFileResult::Written) {
            log("Warning: File \"" + outcome.name + "\" moved to badwords directory");
        } else {
            // Kept in the data folder, never queued, rather than lost.
            log("ERROR - Moving of file failed");
            const std::string kept = placeUnderDateName(bytes, dateName);
            if (!kept.empty()) {
                release(kept);
                outcome.name = kept;
            }
        }
        return outcome;
    }

    const std::string bytes = textModeWrite(mail.text);
    bool placed = false;
    if (bySubject) {
        const std::string path = folder + outcome.name;
        placed = platform::writeFileWholeVia(incoming, path, bytes) == platform::WholeFileResult::Written;
        if (!placed) {
            if (exists(path))
                log("Error: Existing old file \"" + path + "\" could not be removed.");
            log("Error: Creating new file \"" + path + "\" failed, using \"" + folder + dateName + "\".");
        }
    } else {
        const platform::WholeFileOptions keep{platform::WholeFileMode::KeepExisting, -1};
        const auto result = platform::writeFileWholeVia(incoming, folder + outcome.name, bytes, keep);
        placed = result == platform::WholeFileResult::Written;
    }
    if (!placed) {
        release(outcome.name);
        outcome.name = placeUnderDateName(bytes, dateName);
        if (outcome.name.empty()) {
            outcome.name = dateName;
            log("Unable to write " + folder + dateName + " output file");
            outcome.result = storeResult::kNotStored;
            return outcome;
        }
    }

    log("StoreDataMessage : \"" + folder + outcome.name + "\" submitted to queue");
    outcome.result = handOver(outcome.name) == MailHandOver::Queued ? storeResult::kStored : storeResult::kNotStored;
    release(outcome.name);
    return outcome;
}

std::string MailStore::reserveDateName(const std::string& dateName)
{
    const std::string folder = context_.host.dataFolder();
    const std::vector<std::string> queue = context_.host.queueFileFields();
    std::lock_guard lock(namesMutex_);
    std::string name = dateName;
    for (int n = 2; exists(folder + name) || reserved_.count(name) ||
                    std::find(queue.begin(), queue.end(), name) != queue.end();
         ++n)
        name = NameWithSuffix(dateName, n);
    reserved_.insert(name);
    return name;
}

void MailStore::release(const std::string& name)
{
    std::lock_guard lock(namesMutex_);
    reserved_.erase(name);
}

std::string MailStore::placeUnderDateName(const std::string& bytes, const std::string& dateName)
{
    const std::string folder = context_.host.dataFolder();
    const platform::WholeFileOptions keep{platform::WholeFileMode::KeepExisting, -1};
    // Only a name that appeared meanwhile (another program's file) is passed
    // over; any other failure ends the attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = reserveDateName(dateName);
        const auto result = platform::writeFileWholeVia(incomingFolder(), folder + name, bytes, keep);
        if (result == platform::WholeFileResult::Written)
            return name;
        release(name);
        if (result != platform::WholeFileResult::Exists)
            break;
    }
    return {};
}

MailHandOver MailStore::handOver(const std::string& name)
{
    Waiting mine{name};
    std::unique_lock lock(handOverMutex_);
    waiting_.push_back(&mine);
    while (!mine.done) {
        if (handing_) {
            handedOver_.wait(lock);
            continue;
        }
        // Hand over every mail that waits now, this one among them.
        handing_ = true;
        std::vector<Waiting*> group;
        group.swap(waiting_);
        lock.unlock();
        std::vector<std::string> names;
        for (const Waiting* w : group)
            names.push_back(w->name);
        const std::vector<MailHandOver> outcomes = context_.host.handOverMails(names);
        lock.lock();
        for (std::size_t i = 0; i < group.size(); ++i) {
            group[i]->outcome = i < outcomes.size() ? outcomes[i] : MailHandOver::Refused;
            group[i]->done = true;
        }
        handing_ = false;
        handedOver_.notify_all();
    }
    return mine.outcome;
}

}  // namespace quorvel::servers
