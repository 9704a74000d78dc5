#pragma once
// Slows down whoever guesses the ADMIN password. Each wrong password from an
// address locks that address out: after the n-th wrong password in a row its
// connections are refused at once for min(2^(n-1), 60) seconds. An address
// is forgotten after a right password or an hour without a wrong one; the
// table holds at most 1,024 addresses and drops the one whose last wrong
// password is oldest. Times are on the station's clock.
//
// Checks are costly (much memory and time each), so they are rationed: one
// at a time per address (the lock-out test, the check and the recording of a
// wrong answer are one step, so an address that a check has just locked out
// has its waiting answers refused, not checked: many connections from one
// address gain a guesser nothing), and a number at a time over the station
// (by default one less than the cores this process may use, at least one). A
// waiting answer from an address with no wrong password in the table goes
// before those from addresses with one, and addresses with one take at most
// half of the turns (at least one), so a right password is neither queued
// behind guesses nor kept waiting for a guess's check to end, and its own
// check shares the cores with few others. Each check runs on its caller's
// thread, at its priority.
// Any thread.

#include "platform/Clock.h"

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

namespace quorvel::servers {

class AdminGuessLimit {
public:
    static constexpr std::size_t kCapacity = 1024;
    static constexpr int kLongestLockSeconds = 60;
    static constexpr platform::Nanos kMemory = 3600 * platform::kNanosPerSecond;

    // max(1, cores this process may run on - 1).
    static int defaultChecksAtOnce();

    explicit AdminGuessLimit(const platform::Clock& clock, int checksAtOnce = defaultChecksAtOnce())
        : clock_(clock), checksAtOnce_(checksAtOnce < 1 ? 1 : checksAtOnce)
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
        } verdict = Verdict::LockedOut;
        int lockSeconds = 0;  // Wrong: how long the address is now refused
    };
    // Judges an answer from `address` with `isRight` once it is the answer's
    // turn (run only when the address is not locked out) and records it;
    // `judged` (optional) is told a Right or Wrong verdict before the turn
    // ends, so that what it logs comes in the order of the judgements. The
    // wait for the turn ends early when a descriptor of `wake` is readable.
    Judgement judge(const std::string& address, const std::function<bool()>& isRight,
                    std::span<const int> wake = {}, const std::function<void(const Judgement&)>& judged = {});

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

    bool lockedOutLocked(const std::string& address, platform::Nanos now);
    // Gives free turns to the waiters that come first.
    void grantTurnsLocked();
    void endTurnLocked(const std::string& address);
    bool waitForTurn(Waiter& waiter, std::span<const int> wake);
    void forgetOld(platform::Nanos now);
    void forget(std::unordered_map<std::string, Entry>::iterator it);
    int recordWrongLocked(const std::string& address, platform::Nanos now);

    const platform::Clock& clock_;
    const int checksAtOnce_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> byAge_;  // oldest wrong password first
    std::list<Waiter*> waiting_;     // in order of arrival
    // Addresses whose answer has its turn, and whether they had a wrong
    // password recorded when it came.
    std::unordered_map<std::string, bool> checking_;
    int checkingGuessers_ = 0;  // turns of addresses with a wrong password
};

}  // namespace quorvel::servers
