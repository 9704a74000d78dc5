#pragma once
// Slows down whoever guesses the ADMIN password. Each wrong password from an
// address locks that address out: after the n-th wrong password in a row its
// connections are refused at once for min(2^(n-1), 60) seconds. An address
// is forgotten after a right password or an hour without a wrong one; the
// table holds at most 1,024 addresses and drops the one whose last wrong
// password is oldest. Passwords are judged one at a time in the whole
// process, and an address that a judgement has just locked out has its
// waiting answers refused, not judged: many connections at once gain a
// guesser nothing. Times are on the station's clock. Any thread.

#include "platform/Clock.h"

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvel::servers {

class AdminGuessLimit {
public:
    static constexpr std::size_t kCapacity = 1024;
    static constexpr int kLongestLockSeconds = 60;
    static constexpr platform::Nanos kMemory = 3600 * platform::kNanosPerSecond;

    explicit AdminGuessLimit(const platform::Clock& clock) : clock_(clock) {}
    AdminGuessLimit(const AdminGuessLimit&) = delete;
    AdminGuessLimit& operator=(const AdminGuessLimit&) = delete;

    // Whether connections from `address` are refused now.
    bool lockedOut(const std::string& address);

    // What became of one answer.
    struct Judgement {
        enum class Verdict { Right, Wrong, LockedOut } verdict = Verdict::LockedOut;
        int lockSeconds = 0;  // Wrong: how long the address is now refused
    };
    // Judges an answer from `address` with `isRight` (run only when the
    // address is not locked out, one judgement at a time) and records it.
    Judgement judge(const std::string& address, const std::function<bool()>& isRight);

    // Addresses held (tests).
    std::size_t size() const;

private:
    struct Entry {
        int wrong = 0;               // wrong passwords in a row
        platform::Nanos lastWrong = 0;
        platform::Nanos lockedUntil = 0;
        std::list<std::string>::iterator age;
    };

    void forgetOld(platform::Nanos now);
    void forget(std::unordered_map<std::string, Entry>::iterator it);
    int recordWrong(const std::string& address, platform::Nanos now);

    const platform::Clock& clock_;
    std::mutex judging_;  // one judgement at a time
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> byAge_;  // oldest wrong password first
};

}  // namespace quorvel::servers
