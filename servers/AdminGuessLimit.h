#pragma once
// Slows down whoever guesses the ADMIN password. Each wrong password from an
// address locks that address out: after the n-th wrong password in a row its
// connections are refused at once for min(2^(n-1), 60) seconds. An address
// is forgotten after a right password or an hour without a wrong one; the
// table holds at most 1,024 addresses and drops the one whose last wrong
// password is oldest. Times are on the station's clock.
//
// Checks are costly (much memory and time each), so they are rationed by
// network (the address's /24), since a guesser can take a new address of its
// network for every guess:
// - one check at a time per network, so the lock-out test, the check and the
//   recording of a wrong answer are one step for each address (an address
//   that a check has just locked out has its waiting answers refused, not
//   checked: many connections from one address gain a guesser nothing);
// - a number at a time over the station (by default one less than the cores
//   this process may use, at least one), and of those one at a time for all
//   networks with a wrong password on record, so a right password's check
//   shares the machine with at most one guess's;
// - a fresh address goes first: one with no wrong password on record whose
//   network has at most kFreshNeighbours other addresses with one;
// - at most kWaitingPerNetwork answers wait per network and kWaiting in all.
//   When all places are taken, an answer from a network with no wrong
//   password on record takes the place of the newest answer waiting from a
//   network with one; otherwise the answer is refused (Busy), as is one that
//   cannot get the descriptor that it waits on;
// - an answer whose client has left (closed, or half-closed with nothing
//   unread after its answer) is not checked: its wait ends (Left).
// Each check runs on its caller's thread, at its priority.
// Any thread.

#include "platform/Clock.h"
#include "servers/RefusalLog.h"

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

namespace quorvel::servers {

// The client whose ADMIN answer is judged, watched while the answer waits.
struct AnsweringClient {
    int socket = -1;               // none: never counts as left
    bool textAfterAnswer = false;  // it sent more than its answer: a close of its sending side is no leaving
};

class AdminGuessLimit {
public:
    static constexpr std::size_t kCapacity = 1024;
    static constexpr int kLongestLockSeconds = 60;
    static constexpr platform::Nanos kMemory = 3600 * platform::kNanosPerSecond;
    static constexpr int kWaitingPerNetwork = 2;
    static constexpr int kWaiting = 32;
    static constexpr int kFreshNeighbours = 3;

    // max(1, cores this process may run on - 1).
    static int defaultChecksAtOnce();

    explicit AdminGuessLimit(const platform::Clock& clock, int checksAtOnce = defaultChecksAtOnce())
        : clock_(clock), checksAtOnce_(checksAtOnce < 1 ? 1 : checksAtOnce), refusals_(clock)
    {
    }
    AdminGuessLimit(const AdminGuessLimit&) = delete;
    AdminGuessLimit& operator=(const AdminGuessLimit&) = delete;

    // Whether connections from `address` are refused now.
    bool lockedOut(const std::string& address);

    // What became of one answer.
    struct Judgement {
        enum class Verdict {
            Right,
            Wrong,
            LockedOut,
            Stopped,  // a wake-up descriptor became readable while the answer waited its turn
            Left,     // the client left while its answer waited: not checked
            Busy,     // no place or no descriptor to wait in: not checked
        } verdict = Verdict::LockedOut;
        int lockSeconds = 0;  // Wrong: how long the address is now refused
    };
    using Client = AnsweringClient;
    // Judges an answer from `address` with `isRight` once it is the answer's
    // turn (run only when the address is not locked out) and records it;
    // `judged` (optional) is told a Right or Wrong verdict before the turn
    // ends, so that what it logs comes in the order of the judgements. The
    // wait for the turn ends early when a descriptor of `wake` is readable or
    // `client` leaves.
    Judgement judge(const std::string& address, const std::function<bool()>& isRight,
                    std::span<const int> wake = {}, const std::function<void(const Judgement&)>& judged = {},
                    Client client = {});

    // Whether a Busy refusal of `address` is to be logged now (once a minute
    // per network).
    bool logBusyRefusal(const std::string& address);

    // Addresses held (tests).
    std::size_t size() const;
    // Answers that have their turn now, and answers waiting for one (tests).
    int checking() const;
    int waiting() const;

private:
    struct Entry {
        int wrong = 0;               // wrong passwords in a row
        platform::Nanos lastWrong = 0;
        platform::Nanos lockedUntil = 0;
        std::list<std::string>::iterator age;
    };
    struct Waiter;
    enum class WaitEnd { Turn, Refused, Stopped, Left };

    bool lockedOutLocked(const std::string& address, platform::Nanos now);
    // Addresses of `network` with a wrong password on record.
    int guessersIn(const std::string& network) const;
    bool freshLocked(const Waiter& waiter) const;
    // Gives `waiter` its turn, or a place in the queue (in the place of
    // another when it must); false when it gets neither.
    bool enqueueLocked(Waiter& waiter);
    // Gives free turns to the waiters that come first.
    void grantTurnsLocked();
    void endTurnLocked(const std::string& network);
    WaitEnd waitForTurn(Waiter& waiter, std::span<const int> wake, Client client);
    void forgetOld(platform::Nanos now);
    void forget(std::unordered_map<std::string, Entry>::iterator it);
    int recordWrongLocked(const std::string& address, platform::Nanos now);

    const platform::Clock& clock_;
    const int checksAtOnce_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> byAge_;                    // oldest wrong password first
    std::unordered_map<std::string, int> guessers_;  // entries by network
    std::list<Waiter*> waiting_;                      // in order of arrival
    // Networks whose answer has its turn, and whether they had a wrong
    // password on record when it came.
    std::unordered_map<std::string, bool> checking_;
    int checkingGuessers_ = 0;  // turns of networks with a wrong password
    RefusalLog refusals_;
};

}  // namespace quorvel::servers
