#include "servers/AdminGuessLimit.h"

namespace quorvel::servers {

bool AdminGuessLimit::lockedOut(const std::string& address)
{
    const platform::Nanos now = clock_.monotonicNs();
    std::lock_guard lock(mutex_);
    forgetOld(now);
    const auto it = entries_.find(address);
    return it != entries_.end() && now < it->second.lockedUntil;
}

AdminGuessLimit::Judgement AdminGuessLimit::judge(const std::string& address, const std::function<bool()>& isRight)
{
    std::lock_guard turn(judging_);
    Judgement judgement;
    if (lockedOut(address))
        return judgement;
    if (isRight()) {
        std::lock_guard lock(mutex_);
        if (const auto it = entries_.find(address); it != entries_.end())
            forget(it);
        judgement.verdict = Judgement::Verdict::Right;
        return judgement;
    }
    judgement.verdict = Judgement::Verdict::Wrong;
    judgement.lockSeconds = recordWrong(address, clock_.monotonicNs());
    return judgement;
}

int AdminGuessLimit::recordWrong(const std::string& address, platform::Nanos now)
{
    std::lock_guard lock(mutex_);
    forgetOld(now);
    auto it = entries_.find(address);
    if (it == entries_.end()) {
        if (entries_.size() >= kCapacity)
            forget(entries_.find(byAge_.front()));
        it = entries_.emplace(address, Entry{}).first;
        it->second.age = byAge_.insert(byAge_.end(), address);
    } else {
        byAge_.splice(byAge_.end(), byAge_, it->second.age);
    }
    Entry& entry = it->second;
    ++entry.wrong;
    const int seconds = entry.wrong > 6 ? kLongestLockSeconds : 1 << (entry.wrong - 1);  // 2^6 passes 60
    entry.lastWrong = now;
    entry.lockedUntil = now + seconds * platform::kNanosPerSecond;
    return seconds;
}

void AdminGuessLimit::forgetOld(platform::Nanos now)
{
    while (!byAge_.empty()) {
        const auto it = entries_.find(byAge_.front());
        if (now - it->second.lastWrong < kMemory)
            return;
        forget(it);
    }
}

void AdminGuessLimit::forget(std::unordered_map<std::string, Entry>::iterator it)
{
    byAge_.erase(it->second.age);
    entries_.erase(it);
}

std::size_t AdminGuessLimit::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace quorvel::servers
