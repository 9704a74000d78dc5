/*
 * Keeps the names of unsent mails in names_ and mirrors them in the record dataPath +
 * kUnsentMailsName: load reads the record, add appends only new names, remove rewrites the record
 * whole. stale_ marks a record that cannot be trusted to match names_, so the next add rewrites it
 * whole instead of appending. mutex_ guards names_ and stale_ in every method.
 */
#include "scheduler/UnsentMails.h"

#include <algorithm>
#include <unordered_set>

namespace quorvel {

namespace {

constexpr int kRecordMode = 0600;

}  // namespace

UnsentMails::UnsentMails(platform::DiskWrites disk) : disk_(std::move(disk)) {}

std::vector<std::string> UnsentMails::load(const std::string& dataPath, const Log& log)
{
    const std::string path = dataPath + kUnsentMailsName;
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        // Log lines are gathered under the lock and written only after it is released.
        NameRecord record = ReadNameRecord(path);
        names_.clear();
        stale_ = false;
        if (record.state == NameRecord::State::Bad)
            SetNameRecordAside(path, record.fault, "UnsentMails", [&lines](std::string_view l) { lines.emplace_back(l); });
        if (record.state == NameRecord::State::Names) {
            names_ = std::move(record.names);
            // A record not as the station writes it, or holding no names, is written anew from
            // names_; when that fails stale_ makes the next add rewrite rather than append.
            if (!record.asWritten || names_.empty())
                stale_ = !ReplaceNameRecord(path, names_, kRecordMode);
        }
    }
    for (const std::string& line : lines)
        log(line);
    return names();
}

bool UnsentMails::add(const std::string& dataPath, const std::vector<std::string>& names)
{
    std::lock_guard lock(mutex_);
    std::unordered_set<std::string_view> held(names_.begin(), names_.end());
    std::vector<std::string> fresh;
    for (const std::string& name : names) {
        // Skips names already held and repeats within the call: with names_ {a}, adding {a, b, b}
        // writes only b.
        if (held.insert(name).second)
            fresh.push_back(name);
    }
    if (fresh.empty())
        return true;
    // No more than a record may hold: the next start would set it aside.
    if (names_.size() + fresh.size() > kMaxRecordedNames)
        return false;
    // Made anew whole, never written through, when what stands at its name is
    // not the station's file (a link, a second name, a pipe) or lags behind.
    auto record = stale_ ? std::nullopt : OpenToAppend(dataPath + kUnsentMailsName, kRecordMode);
    if (!record) {
        // names_ grows first because rewriteLocked writes names_ whole; a failed rewrite shrinks
        // it back so that memory matches the last good record.
        const std::size_t before = names_.size();
        names_.insert(names_.end(), fresh.begin(), fresh.end());
        if (rewriteLocked(dataPath))
            return true;
        names_.resize(before);
        return false;
    }
    const bool created = record->created;
    if (!AppendWholeLines(disk_, dataPath, *record, JoinLines(fresh))) {
        if (created)
            ReplaceNameRecord(dataPath + kUnsentMailsName, {}, kRecordMode);  // no record without names
        return false;
    }
    // names_ grows only after the append has succeeded.
    names_.insert(names_.end(), fresh.begin(), fresh.end());
    return true;
}

void UnsentMails::remove(const std::string& dataPath, const std::vector<std::string>& names)
{
    std::lock_guard lock(mutex_);
    const std::unordered_set<std::string_view> leaving(names.begin(), names.end());
    const auto leaves = [&leaving](const std::string& name) { return leaving.count(name) != 0; };
    const auto gone = std::remove_if(names_.begin(), names_.end(), leaves);
    // When nothing matched the record is left as it is; a failed rewrite below only sets stale_,
    // the names staying removed in memory.
    if (gone == names_.end())
        return;
    names_.erase(gone, names_.end());
    rewriteLocked(dataPath);
}

bool UnsentMails::rewriteLocked(const std::string& dataPath)
{
    stale_ = !ReplaceNameRecord(dataPath + kUnsentMailsName, names_, kRecordMode);
    return !stale_;
}

std::vector<std::string> UnsentMails::names() const
{
    std::lock_guard lock(mutex_);
    return names_;
}

bool UnsentMails::holds(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

}  // namespace quorvel
