/*
 * Rations ADMIN password checks and records wrong guesses per address. judge places a Waiter that
 * lives on its own stack in waiting_, blocks in waitForTurn on the waiter's descriptor, the wake
 * descriptors and the client's socket, and then runs the check while its network holds a turn in
 * checking_. grantTurnsLocked hands out turns each time an answer arrives or a turn ends.
 * entries_, byAge_ and guessers_ describe the same wrong passwords (by address, by age, counted by
 * network) and change together only in recordWrongLocked and forget. All of this state is under
 * mutex_, but isRight and judged run outside it.
 */
#include "servers/AdminGuessLimit.h"

#include "platform/EventFd.h"
#include "servers/ConnectionLimit.h"

#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <thread>
#include <vector>

namespace quorvel::servers {

namespace {

// What a client's socket says of it: still there; gone (closed, failed, or
// its sending side closed with nothing after its answer); or its sending side
// closed after more text, so that it stays and is no longer watched.
enum class Presence { Here, Left, Stays };

// Hang-up, error or a bad descriptor means gone. A read hang-up alone means gone only when nothing
// is left unread after the answer. For example, a client that half-closes right after its answer
// has 0 bytes pending and counts as Left.
Presence presenceOf(int socket, short revents, bool textAfterAnswer)
{
    if (revents & (POLLHUP | POLLERR | POLLNVAL))
        return Presence::Left;
    if (!(revents & POLLRDHUP))
        return Presence::Here;
    if (textAfterAnswer)
        return Presence::Stays;
    int unread = 0;
    // When the unread count cannot be read, the client counts as gone.
    if (::ioctl(socket, FIONREAD, &unread) != 0)
        return Presence::Left;
    return unread == 0 ? Presence::Left : Presence::Stays;
}

// The client's presence now, without waiting.
Presence presenceNow(int socket, bool textAfterAnswer)
{
    pollfd p{socket, POLLRDHUP, 0};
    // Neither an idle socket (poll returns 0) nor a failed poll ends a wait: both count as still
    // here.
    if (::poll(&p, 1, 0) <= 0)
        return Presence::Here;
    return presenceOf(socket, p.revents, textAfterAnswer);
}

}  // namespace

// An answer waiting for its turn; its descriptor becomes readable once it has
// one, or once another answer has taken its place.
struct AdminGuessLimit::Waiter {
    std::string address;
    std::string network;
    platform::EventFd turn;
    enum class State { Waiting, Granted, Refused } state = State::Waiting;
};

// sched_getaffinity counts the cores this process may run on. hardware_concurrency is the fallback
// and may itself be 0, which the max turns into 1. For example, 8 cores allow 7 checks at once,
// and 1 core allows 1.
int AdminGuessLimit::defaultChecksAtOnce()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (cores <= 0)
        cores = int(std::thread::hardware_concurrency());
    return std::max(1, cores - 1);
}

bool AdminGuessLimit::logBusyRefusal(const std::string& address)
{
    // Keyed by the address's network, so refusals from neighbouring addresses share one log limit.
    return refusals_.due(ConnectionLimit::networkOf(address));
}

bool AdminGuessLimit::lockedOut(const std::string& address)
{
    const platform::Nanos now = clock_.monotonicNs();
    std::lock_guard lock(mutex_);
    return lockedOutLocked(address, now);
}

bool AdminGuessLimit::lockedOutLocked(const std::string& address, platform::Nanos now)
{
    // Expired entries are dropped first, so an address whose last wrong password is an hour old is
    // no longer locked out.
    forgetOld(now);
    const auto it = entries_.find(address);
    return it != entries_.end() && now < it->second.lockedUntil;
}

int AdminGuessLimit::guessersIn(const std::string& network) const
{
    const auto it = guessers_.find(network);
    return it == guessers_.end() ? 0 : it->second;
}

bool AdminGuessLimit::freshLocked(const Waiter& waiter) const
{
    // The address itself has no entry here, so the count is of other addresses. A network with 3
    // guessing addresses still counts as fresh; one with 4 does not.
    return !entries_.contains(waiter.address) && guessersIn(waiter.network) <= kFreshNeighbours;
}

AdminGuessLimit::Judgement AdminGuessLimit::judge(const std::string& address, const std::function<bool()>& isRight,
                                                  std::span<const int> wake,
                                                  const std::function<void(const Judgement&)>& judged, Client client)
{
    using Verdict = Judgement::Verdict;
    Judgement judgement;
    Waiter waiter{address, ConnectionLimit::networkOf(address), {}};
    // The eventfd could not be made; without it the waiter could never be woken.
    if (!waiter.turn.valid()) {
        // No descriptor to wait on: the answer cannot wait its turn.
        judgement.verdict = Verdict::Busy;
        return judgement;
    }
    {
        std::lock_guard lock(mutex_);
        if (!enqueueLocked(waiter)) {
            judgement.verdict = Verdict::Busy;
            return judgement;
        }
    }
    switch (waitForTurn(waiter, wake, client)) {
    case WaitEnd::Turn:
        break;
    case WaitEnd::Refused:
        judgement.verdict = Verdict::Busy;
        return judgement;
    case WaitEnd::Stopped:
        judgement.verdict = Verdict::Stopped;
        return judgement;
    case WaitEnd::Left:
        judgement.verdict = Verdict::Left;
        return judgement;
    }
    {
        std::lock_guard lock(mutex_);
        // Another answer from the same address may have locked it out while this one waited. The
        // default verdict LockedOut is returned and isRight is never called.
        if (lockedOutLocked(address, clock_.monotonicNs())) {
            endTurnLocked(waiter.network);
            return judgement;
        }
    }
    // The check runs without the mutex so that other networks can queue and take turns meanwhile.
    // This network stays out because it still appears in checking_.
    const bool right = isRight();
    {
        std::lock_guard lock(mutex_);
        if (right) {
            // A right password clears the address, which also lowers its network's guesser count.
            if (const auto it = entries_.find(address); it != entries_.end())
                forget(it);
            judgement.verdict = Verdict::Right;
        } else {
            judgement.verdict = Verdict::Wrong;
            judgement.lockSeconds = recordWrongLocked(address, clock_.monotonicNs());
        }
    }
    // Called while the turn is still held, so the next answer from this network cannot be judged
    // before this one is logged.
    if (judged)
        judged(judgement);
    std::lock_guard lock(mutex_);
    endTurnLocked(waiter.network);
    return judgement;
}

bool AdminGuessLimit::enqueueLocked(Waiter& waiter)
{
    waiting_.push_back(&waiter);
    // Granting may hand a free turn straight to this waiter, which takes it back out of waiting_.
    grantTurnsLocked();
    if (waiter.state == Waiter::State::Granted)
        return true;
    // The count includes the waiter just pushed.
    const auto sameNetwork = std::count_if(waiting_.begin(), waiting_.end(),
                                           [&](const Waiter* w) { return w->network == waiter.network; });
    if (sameNetwork <= kWaitingPerNetwork && int(waiting_.size()) <= kWaiting)
        return true;
    waiting_.pop_back();
    // An answer over its network's limit, or from a network that has guessed wrong, never takes
    // another's place.
    if (sameNetwork > kWaitingPerNetwork || guessersIn(waiter.network) > 0)
        return false;
    // All places are taken: the newest answer from a network that has
    // guessed wrong gives up its place.
    const auto newestGuess = std::find_if(waiting_.rbegin(), waiting_.rend(),
                                          [&](const Waiter* w) { return guessersIn(w->network) > 0; });
    if (newestGuess == waiting_.rend())
        return false;
    Waiter& refused = **newestGuess;
    // next(...).base() turns the reverse iterator into a forward one naming the same element.
    waiting_.erase(std::next(newestGuess).base());
    refused.state = Waiter::State::Refused;
    refused.turn.signal();
    waiting_.push_back(&waiter);
    return true;
}

AdminGuessLimit::WaitEnd AdminGuessLimit::waitForTurn(Waiter& waiter, std::span<const int> wake, Client client)
{
    std::vector<pollfd> fds;
    // Layout: the turn descriptor first, then the wake descriptors, then the client's socket last.
    // The any_of below relies on these positions.
    fds.push_back({waiter.turn.fd(), POLLIN, 0});
    for (int w : wake)
        fds.push_back({w, POLLIN, 0});
    // The client's socket last: watched for its leaving, not for its data.
    fds.push_back({client.socket, POLLRDHUP, 0});
    // fds is not resized after this, so the reference stays valid.
    pollfd& socket = fds.back();
    WaitEnd end = WaitEnd::Stopped;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (waiter.state == Waiter::State::Refused)
                return WaitEnd::Refused;
            if (waiter.state == Waiter::State::Granted) {
                // Checked only while its client is still there.
                if (socket.fd < 0 || presenceNow(socket.fd, client.textAfterAnswer) != Presence::Left)
                    return WaitEnd::Turn;
                end = WaitEnd::Left;
                break;
            }
        }
        // Any poll failure other than EINTR ends the wait with end still Stopped.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        // Only the wake descriptors are looked at here; the turn descriptor's readiness is seen
        // through state on the next pass.
        if (std::any_of(fds.begin() + 1, fds.end() - 1, [](const pollfd& p) { return p.revents != 0; }))
            break;
        if (socket.fd >= 0 && socket.revents != 0) {
            const Presence presence = presenceOf(socket.fd, socket.revents, client.textAfterAnswer);
            if (presence == Presence::Left) {
                end = WaitEnd::Left;
                break;
            }
            if (presence == Presence::Stays)
                socket.fd = -1;
        }
    }
    // Ended early: give the turn back if it came meanwhile, else leave the
    // queue.
    std::lock_guard lock(mutex_);
    // The state may have changed between poll and taking the lock. A turn that came meanwhile is
    // given back. An evicted waiter was already erased by enqueueLocked, so it is only reported.
    switch (waiter.state) {
    case Waiter::State::Granted:
        endTurnLocked(waiter.network);
        break;
    case Waiter::State::Waiting:
        waiting_.remove(&waiter);
        break;
    case Waiter::State::Refused:
        return WaitEnd::Refused;
    }
    return end;
}

void AdminGuessLimit::grantTurnsLocked()
{
    forgetOld(clock_.monotonicNs());
    // Runs until every slot is taken or no waiter may start. For example, with checksAtOnce_ 3 and
    // one turn held, up to two waiters start.
    while (int(checking_.size()) < checksAtOnce_) {
        // The first waiter with a fresh address, else the first waiter; never
        // one whose network has its turn already, nor one whose network has
        // guessed wrong while such a network has its turn.
        auto chosen = waiting_.end();
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            const Waiter& waiter = **it;
            if (checking_.contains(waiter.network))
                continue;
            // Holding checkingGuessers_ to at most one turn at a time keeps at most one guessing
            // network checking at once.
            if (checkingGuessers_ > 0 && guessersIn(waiter.network) > 0)
                continue;
            if (freshLocked(waiter)) {
                chosen = it;
                break;
            }
            if (chosen == waiting_.end())
                chosen = it;
        }
        if (chosen == waiting_.end())
            return;
        Waiter& waiter = **chosen;
        waiting_.erase(chosen);
        // Whether the network guesses is recorded at grant time, so endTurnLocked subtracts the
        // same amount even if guessers_ changed during the check.
        const bool guesser = guessersIn(waiter.network) > 0;
        checking_.emplace(waiter.network, guesser);
        checkingGuessers_ += guesser;
        waiter.state = Waiter::State::Granted;
        waiter.turn.signal();
    }
}

void AdminGuessLimit::endTurnLocked(const std::string& network)
{
    // Frees the network's slot, then lets the queue fill it.
    if (const auto it = checking_.find(network); it != checking_.end()) {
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
        // A table holding 1,024 addresses drops the one with the oldest wrong password; forgetOld
        // above has already removed expired ones.
        if (entries_.size() >= kCapacity)
            forget(entries_.find(byAge_.front()));
        it = entries_.emplace(address, Entry{}).first;
        it->second.age = byAge_.insert(byAge_.end(), address);
        ++guessers_[ConnectionLimit::networkOf(address)];
    } else {
        // The newest wrong password moves this address to the back, which keeps byAge_ in order of
        // lastWrong.
        byAge_.splice(byAge_.end(), byAge_, it->second.age);
    }
    Entry& entry = it->second;
    ++entry.wrong;
    // The 1st through 6th wrong passwords give 1, 2, 4, 8, 16 and 32 seconds; the 7th and later
    // give 60.
    const int seconds = entry.wrong > 6 ? kLongestLockSeconds : 1 << (entry.wrong - 1);  // 2^6 passes 60
    entry.lastWrong = now;
    entry.lockedUntil = now + seconds * platform::kNanosPerSecond;
    return seconds;
}

void AdminGuessLimit::forgetOld(platform::Nanos now)
{
    // byAge_ is ordered by lastWrong on a monotonic clock, so the scan stops at the first entry
    // younger than kMemory.
    while (!byAge_.empty()) {
        const auto it = entries_.find(byAge_.front());
        if (now - it->second.lastWrong < kMemory)
            return;
        forget(it);
    }
}

void AdminGuessLimit::forget(std::unordered_map<std::string, Entry>::iterator it)
{
    // The address's network must be in guessers_. A count that reaches zero is erased, so
    // guessersIn returns 0 for it and the map does not grow.
    const auto network = guessers_.find(ConnectionLimit::networkOf(it->first));
    if (--network->second == 0)
        guessers_.erase(network);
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
