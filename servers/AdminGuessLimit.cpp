#include "servers/AdminGuessLimit.h"

#include "platform/EventFd.h"

#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

namespace quorvel::servers {

// An answer waiting for its turn; its descriptor becomes readable once it has
// one.
struct AdminGuessLimit::Waiter {
    std::string address;
    platform::EventFd turn;
    bool granted = false;
};

int AdminGuessLimit::defaultChecksAtOnce()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (cores <= 0)
        cores = int(std::thread::hardware_concurrency());
    return std::max(1, cores - 1);
}

bool AdminGuessLimit::lockedOut(const std::string& address)
{
    const platform::Nanos now = clock_.monotonicNs();
    std::lock_guard lock(mutex_);
    return lockedOutLocked(address, now);
}

bool AdminGuessLimit::lockedOutLocked(const std::string& address, platform::Nanos now)
{
    forgetOld(now);
    const auto it = entries_.find(address);
    return it != entries_.end() && now < it->second.lockedUntil;
}

AdminGuessLimit::Judgement AdminGuessLimit::judge(const std::string& address, const std::function<bool()>& isRight,
                                                  std::span<const int> wake,
                                                  const std::function<void(const Judgement&)>& judged)
{
    Judgement judgement;
    Waiter waiter{address, {}, false};
    if (!waiter.turn.valid()) {
        // No descriptor to wait on: the answer cannot wait its turn.
        judgement.verdict = Judgement::Verdict::Stopped;
        return judgement;
    }
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(&waiter);
        grantTurnsLocked();
    }
    if (!waitForTurn(waiter, wake)) {
        judgement.verdict = Judgement::Verdict::Stopped;
        return judgement;
    }
    {
        std::lock_guard lock(mutex_);
        if (lockedOutLocked(address, clock_.monotonicNs())) {
            endTurnLocked(address);
            return judgement;
        }
    }
    const bool right = isRight();
    {
        std::lock_guard lock(mutex_);
        if (right) {
            if (const auto it = entries_.find(address); it != entries_.end())
                forget(it);
            judgement.verdict = Judgement::Verdict::Right;
        } else {
            judgement.verdict = Judgement::Verdict::Wrong;
            judgement.lockSeconds = recordWrongLocked(address, clock_.monotonicNs());
        }
    }
    if (judged)
        judged(judgement);
    std::lock_guard lock(mutex_);
    endTurnLocked(address);
    return judgement;
}

bool AdminGuessLimit::waitForTurn(Waiter& waiter, std::span<const int> wake)
{
    std::vector<pollfd> fds;
    fds.push_back({waiter.turn.fd(), POLLIN, 0});
    for (int w : wake)
        fds.push_back({w, POLLIN, 0});
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (waiter.granted)
                return true;
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (std::any_of(fds.begin() + 1, fds.end(), [](const pollfd& p) { return p.revents != 0; }))
            break;
    }
    // Stopped: give the turn back if it came meanwhile, else leave the queue.
    std::lock_guard lock(mutex_);
    if (waiter.granted)
        endTurnLocked(waiter.address);
    else
        waiting_.remove(&waiter);
    return false;
}

void AdminGuessLimit::grantTurnsLocked()
{
    forgetOld(clock_.monotonicNs());
    // Addresses with a wrong password take at most half of the turns (one
    // when there is only one): the rest stay free for the others, and a check
    // that runs beside fewer others ends sooner (each keeps a core and much
    // memory busy).
    const int guesserTurns = std::max(1, checksAtOnce_ / 2);
    while (int(checking_.size()) < checksAtOnce_) {
        // The first waiter whose address has no wrong password recorded, else
        // the first waiter while guessers have turns left; never one whose
        // address has its turn already.
        auto chosen = waiting_.end();
        bool guesser = false;
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (checking_.contains((*it)->address))
                continue;
            if (!entries_.contains((*it)->address)) {
                chosen = it;
                guesser = false;
                break;
            }
            if (chosen == waiting_.end() && checkingGuessers_ < guesserTurns) {
                chosen = it;
                guesser = true;
            }
        }
        if (chosen == waiting_.end())
            return;
        Waiter& waiter = **chosen;
        waiting_.erase(chosen);
        checking_.emplace(waiter.address, guesser);
        checkingGuessers_ += guesser;
        waiter.granted = true;
        waiter.turn.signal();
    }
}

void AdminGuessLimit::endTurnLocked(const std::string& address)
{
    if (const auto it = checking_.find(address); it != checking_.end()) {
        checkingGuessers_ -= it->second;
        checking_.erase(it);
    }
    grantTurnsLocked();
}

int AdminGuessLimit::recordWrongLocked(const std::string& address, platform::Nanos now)
{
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

int AdminGuessLimit::checking() const
{
    std::lock_guard lock(mutex_);
    return int(checking_.size());
}

int AdminGuessLimit::waiting() const
{
    std::lock_guard lock(mutex_);
    return int(waiting_.size());
}

}  // namespace quorvel::servers
