/*
 * Keeps the chat user rows under one mutex. Each row gets a fresh id and starts unselected, and it
 * carries a kill action. Every change bumps version_ and then calls the change hook after
 * unlocking, so the hook may call back into the list without blocking on the mutex. kill() takes
 * the action out and runs it outside the lock.
 */
#include "station/ChatUserList.h"

#include <algorithm>

namespace quorvel {

std::uint64_t ChatUserList::add(ChatUserRow row, std::function<void()> kill)
{
    std::unique_lock lock(mutex_);
    // Ids only count up and are not reused, so remove or kill on an id already gone returns false.
    row.id = nextId_++;
    row.selected = false;
    const std::uint64_t id = row.id;
    entries_.push_back({std::move(row), std::move(kill)});
    changed(lock);
    return id;
}

bool ChatUserList::remove(std::uint64_t id)
{
    std::unique_lock lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.row.id == id; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    changed(lock);
    return true;
}

std::vector<ChatUserRow> ChatUserList::rows() const
{
    std::lock_guard lock(mutex_);
    std::vector<ChatUserRow> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_)
        out.push_back(e.row);
    return out;
}

std::size_t ChatUserList::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void ChatUserList::setEnabled(bool enabled)
{
    std::unique_lock lock(mutex_);
    enabled_ = enabled;
    changed(lock);
}

bool ChatUserList::enabled() const
{
    std::lock_guard lock(mutex_);
    return enabled_;
}

void ChatUserList::setSelected(std::uint64_t id, bool selected)
{
    std::unique_lock lock(mutex_);
    for (auto& e : entries_) {
        // Setting the value a row already has is no change: the version is not bumped and the hook
        // is not called.
        if (e.row.id == id && e.row.selected != selected) {
            e.row.selected = selected;
            changed(lock);
            return;
        }
    }
}

bool ChatUserList::kill(std::uint64_t id)
{
    std::function<void()> kill;
    {
        std::unique_lock lock(mutex_);
        const auto it =
            std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.row.id == id; });
        if (it == entries_.end())
            return false;
        kill = std::move(it->kill);
        entries_.erase(it);
        changed(lock);
    }
    // The row is already gone when the action runs, and the lock is free, so the action may use
    // the list.
    if (kill)
        kill();
    return true;
}

void ChatUserList::setChangeHook(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::uint64_t ChatUserList::version() const
{
    std::lock_guard lock(mutex_);
    return version_;
}

void ChatUserList::changed(std::unique_lock<std::mutex>& lock)
{
    ++version_;
    // A copy, so a setChangeHook call made after the unlock cannot replace the function while it
    // runs.
    const auto hook = hook_;
    lock.unlock();
    if (hook)
        hook();
}

}  // namespace quorvel
