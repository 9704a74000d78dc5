#include "servers/AdminGuessLimit.h"
#include "servers/AdminPassword.h"
#include "platform/EventFd.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::servers {
namespace {

namespace fs = std::filesystem;

class AdminPasswordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("quorvel-admin-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        path_ = (folder_ / kAdminHashFile).string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    std::string path_;
};

TEST_F(AdminPasswordFile, AWrittenHashAcceptsItsPasswordOnlyAndIsPrivate)
{
    std::string error;
    ASSERT_TRUE(writeAdminPasswordHash(path_, "k3y of the shack", HashCost::Minimum, &error)) << error;

    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream file(path_);
    std::string contents((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(contents.find("k3y"), std::string::npos);

    const AdminPassword password = AdminPassword::load(path_);
    ASSERT_EQ(password.state(), AdminPassword::State::Set);
    EXPECT_TRUE(password.verify("k3y of the shack"));
    EXPECT_FALSE(password.verify("k3y of the shack "));
    EXPECT_FALSE(password.verify(""));
}

TEST_F(AdminPasswordFile, AMissingFileSetsNothingAndAForeignOneIsInvalid)
{
    EXPECT_EQ(AdminPassword::load(path_).state(), AdminPassword::State::NotSet);
    EXPECT_FALSE(AdminPassword().verify(""));

    std::ofstream(path_) << "secret\n";
    std::string problem;
    const AdminPassword password = AdminPassword::load(path_, &problem);
    EXPECT_EQ(password.state(), AdminPassword::State::Invalid);
    EXPECT_EQ(problem.find("secret"), std::string::npos);
    EXPECT_FALSE(password.verify("secret"));
}

TEST_F(AdminPasswordFile, AFileThatCannotBeReadIsInvalid)
{
    fs::create_directory(path_);
    std::string problem;
    EXPECT_EQ(AdminPassword::load(path_, &problem).state(), AdminPassword::State::Invalid);
    EXPECT_EQ(problem, "cannot be read");
}

class AdminGuesses : public ::testing::Test {
protected:
    static constexpr platform::Nanos kSecond = platform::kNanosPerSecond;

    // One answer from `address`; the seconds of lock-out a wrong one brought,
    // 0 for a right one, -1 when it was not judged.
    int answer(const std::string& address, bool right = false)
    {
        bool asked = false;
        const auto judgement = limit_.judge(address, [&] {
            asked = true;
            return right;
        });
        using Verdict = AdminGuessLimit::Judgement::Verdict;
        EXPECT_EQ(asked, judgement.verdict != Verdict::LockedOut);
        return judgement.verdict == Verdict::LockedOut ? -1 : judgement.lockSeconds;
    }

    platform::VirtualClock clock_;
    AdminGuessLimit limit_{clock_};
};

TEST_F(AdminGuesses, EachWrongPasswordInARowDoublesTheLockOutUpToAMinute)
{
    const std::string eve = "010.000.000.066";
    for (int seconds : {1, 2, 4, 8, 16, 32, 60, 60}) {
        SCOPED_TRACE(seconds);
        ASSERT_EQ(answer(eve), seconds);
        EXPECT_TRUE(limit_.lockedOut(eve));
        EXPECT_EQ(answer(eve, true), -1) << "not even a right password is judged meanwhile";
        clock_.advanceBy(seconds * kSecond - 1);
        EXPECT_TRUE(limit_.lockedOut(eve));
        clock_.advanceBy(1);
        EXPECT_FALSE(limit_.lockedOut(eve));
    }
    EXPECT_FALSE(limit_.lockedOut("010.000.000.067")) << "other addresses go on";
}

TEST_F(AdminGuesses, ARightPasswordOrAnHourWithoutAWrongOneForgetsTheAddress)
{
    const std::string ann = "192.168.001.002";
    answer(ann);
    clock_.advanceBy(kSecond);
    answer(ann);
    clock_.advanceBy(2 * kSecond);
    EXPECT_EQ(answer(ann, true), 0);
    EXPECT_EQ(limit_.size(), 0u);
    EXPECT_EQ(answer(ann), 1) << "counted from one again";

    clock_.advanceBy(kSecond);
    EXPECT_EQ(answer(ann), 2);
    clock_.advanceBy(AdminGuessLimit::kMemory - kSecond);
    EXPECT_EQ(answer(ann), 4) << "within the hour";
    clock_.advanceBy(AdminGuessLimit::kMemory);
    EXPECT_EQ(answer(ann), 1) << "an hour later";
}

TEST_F(AdminGuesses, TheTableDropsTheAddressWhoseLastWrongPasswordIsOldest)
{
    const auto address = [](std::size_t i) { return "010.000." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
    for (std::size_t i = 0; i < AdminGuessLimit::kCapacity; ++i)
        answer(address(i));
    clock_.advanceBy(kSecond);
    answer(address(0));  // now the newest, with two in a row
    answer(address(AdminGuessLimit::kCapacity));
    EXPECT_EQ(limit_.size(), AdminGuessLimit::kCapacity);
    clock_.advanceBy(2 * kSecond);
    EXPECT_EQ(answer(address(0)), 4) << "kept";
    EXPECT_EQ(answer(address(1)), 1) << "dropped, so counted from one again";
}

// An answer needs a descriptor to wait for its turn on: without one it is
// refused as when its place is taken, not taken for a stop of the station.
TEST_F(AdminGuesses, AnAnswerThatCannotGetItsDescriptorIsRefused)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // The lowest free descriptor becomes the limit: the next one cannot be had.
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit tight = before;
    tight.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    bool asked = false;
    const auto judgement = limit_.judge("010.000.000.066", [&] { return asked = true; });
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(judgement.verdict, AdminGuessLimit::Judgement::Verdict::Busy);
    EXPECT_FALSE(asked);
}

// Address `host` of network 010.000.`network`.
std::string guesser(int network, int host)
{
    char text[32];
    std::snprintf(text, sizeof text, "010.000.%03d.%03d", network, host);
    return text;
}

// Checks whose end the test decides: each answer's check waits, on its
// own thread, until the test lets it end.
class AdminTurns : public ::testing::Test {
protected:
    using Verdict = AdminGuessLimit::Judgement::Verdict;

    ~AdminTurns() override
    {
        {
            std::lock_guard lock(mutex_);
            releaseAll_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_)
            t.join();
    }
    // Answers from `address` on a thread of its own; `wake` ends its wait,
    // and its client's leaving too.
    void answer(const std::string& address, bool right = false, int wake = -1, AnsweringClient client = {})
    {
        threads_.emplace_back([this, address, right, wake, client] {
            const std::vector<int> wakeFds = wake >= 0 ? std::vector<int>{wake} : std::vector<int>{};
            const auto judgement = limit_.judge(
                address,
                [&] {
                    std::unique_lock lock(mutex_);
                    checked_.push_back(address);
                    changed_.notify_all();
                    changed_.wait(lock, [&] { return releaseAll_ || released_.contains(address); });
                    return right;
                },
                wakeFds, {}, client);
            std::lock_guard lock(mutex_);
            verdicts_.emplace_back(address, judgement.verdict);
            changed_.notify_all();
        });
    }
    void release(const std::string& address)
    {
        std::lock_guard lock(mutex_);
        released_.insert(address);
        changed_.notify_all();
    }
    // Later checks of every address wait for release() again.
    void holdAll()
    {
        std::lock_guard lock(mutex_);
        released_.clear();
    }
    // Waits until `done` holds for the checks begun and the verdicts given.
    bool until(const std::function<bool()>& done)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), done);
    }
    bool queued(int n)
    {
        return testing::eventually([&] { return limit_.waiting() == n; });
    }

    platform::VirtualClock clock_;
    AdminGuessLimit limit_{clock_, 2};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> checked_;  // in the order the checks began
    std::vector<std::pair<std::string, Verdict>> verdicts_;
    std::set<std::string> released_;
    bool releaseAll_ = false;
    std::vector<std::thread> threads_;
};

TEST_F(AdminTurns, AnswersFromDifferentNetworksAreCheckedSideBySideUpToTheLimit)
{
    for (const char* address : {"010.000.001.001", "010.000.002.001", "010.000.003.001"})
        answer(address);
    ASSERT_TRUE(until([&] { return checked_.size() == 2; })) << "two checks at once";
    ASSERT_TRUE(queued(1));
    EXPECT_EQ(limit_.checking(), 2);
    release(checked_[0]);
    ASSERT_TRUE(until([&] { return checked_.size() == 3; })) << "the third takes the freed turn";
    for (const char* address : {"010.000.001.001", "010.000.002.001", "010.000.003.001"})
        release(address);
    ASSERT_TRUE(until([&] { return verdicts_.size() == 3; }));
    EXPECT_EQ(limit_.checking(), 0);
}

// One turn at a time per address: its second answer waits for the first's
// verdict and is then refused unchecked, the address being locked out.
TEST_F(AdminTurns, AnAddressHasOneAnswerCheckedAtATime)
{
    const std::string eve = "010.000.000.066";
    answer(eve);
    ASSERT_TRUE(until([&] { return checked_.size() == 1; }));
    answer(eve, true);
    ASSERT_TRUE(queued(1));
    EXPECT_EQ(limit_.checking(), 1) << "a free turn is not given to the same address";
    release(eve);
    ASSERT_TRUE(until([&] { return verdicts_.size() == 2; }));
    EXPECT_EQ(checked_.size(), 1u);
    // Either thread may tell its verdict first.
    std::multiset<Verdict> verdicts{verdicts_[0].second, verdicts_[1].second};
    EXPECT_EQ(verdicts, (std::multiset<Verdict>{Verdict::Wrong, Verdict::LockedOut}));
}

// A fresh address goes before addresses that have guessed wrong, whatever
// the order they came in.
TEST_F(AdminTurns, AnAddressWithoutWrongPasswordsGoesFirst)
{
    for (const char* guesser : {"010.000.001.001", "010.000.002.001"}) {
        answer(guesser);
        release(guesser);
    }
    ASSERT_TRUE(until([&] { return verdicts_.size() == 2; }));
    holdAll();
    clock_.advanceBy(2 * platform::kNanosPerSecond);  // their lock-outs are over
    answer("010.000.009.001");
    answer("010.000.008.001");
    ASSERT_TRUE(until([&] { return checked_.size() == 4; }));  // both turns taken
    answer("010.000.001.001");
    ASSERT_TRUE(queued(1));
    answer("010.000.002.001");
    ASSERT_TRUE(queued(2));
    answer("192.168.000.001", true);
    ASSERT_TRUE(queued(3));
    release("010.000.009.001");
    ASSERT_TRUE(until([&] { return checked_.size() == 5; }));
    EXPECT_EQ(checked_[4], "192.168.000.001");
    release("010.000.008.001");
    ASSERT_TRUE(until([&] { return checked_.size() == 6; }));
    EXPECT_EQ(checked_[5], "010.000.001.001") << "then in the order they came";
}

// Networks that have guessed wrong take one turn at a time between them: a
// fresh address finds one free at once.
TEST_F(AdminTurns, GuessersLeaveATurnForFreshAddresses)
{
    for (const char* guesser : {"010.000.001.001", "010.000.002.001"}) {
        answer(guesser);
        release(guesser);
    }
    ASSERT_TRUE(until([&] { return verdicts_.size() == 2; }));
    holdAll();
    clock_.advanceBy(2 * platform::kNanosPerSecond);
    answer("010.000.001.001");
    answer("010.000.002.001");
    ASSERT_TRUE(until([&] { return checked_.size() == 3; }));
    ASSERT_TRUE(queued(1));
    EXPECT_EQ(limit_.checking(), 1);
    answer("192.168.000.001", true);
    ASSERT_TRUE(until([&] { return checked_.size() == 4; }));
    EXPECT_EQ(checked_[3], "192.168.000.001");
    release("192.168.000.001");
    ASSERT_TRUE(until([&] { return verdicts_.size() == 3; }));
    EXPECT_EQ(verdicts_[2], std::make_pair(std::string("192.168.000.001"), Verdict::Right));
    EXPECT_EQ(limit_.waiting(), 1) << "the freed turn is the fresh addresses' own";
}

// A network may guess from a new address each time: an address counts as
// fresh only while at most three others of its /24 have guessed wrong.
TEST_F(AdminTurns, AnAddressIsFreshWhileAtMostThreeOthersOfItsNetworkGuessedWrong)
{
    for (const char* guesser : {"010.000.001.001", "010.000.001.002", "010.000.001.003", "010.000.002.001",
                                "010.000.003.001"}) {
        answer(guesser);
        release(guesser);
    }
    ASSERT_TRUE(until([&] { return verdicts_.size() == 5; }));
    holdAll();
    clock_.advanceBy(2 * platform::kNanosPerSecond);
    answer("192.168.001.001");
    answer("192.168.002.001");
    ASSERT_TRUE(until([&] { return checked_.size() == 7; }));
    answer("010.000.002.001");
    ASSERT_TRUE(queued(1));
    answer("010.000.001.004");
    ASSERT_TRUE(queued(2));
    release("192.168.001.001");
    ASSERT_TRUE(until([&] { return checked_.size() == 8; }));
    EXPECT_EQ(checked_[7], "010.000.001.004") << "three others guessed wrong: still fresh";
    release("010.000.001.004");  // a fourth wrong answer in its network
    ASSERT_TRUE(until([&] { return checked_.size() == 9; }));
    EXPECT_EQ(checked_[8], "010.000.002.001");

    answer("010.000.003.001");
    ASSERT_TRUE(queued(1));
    answer("010.000.001.005");
    ASSERT_TRUE(queued(2));
    release("192.168.002.001");
    ASSERT_TRUE(until([&] { return verdicts_.size() == 8; }));
    EXPECT_EQ(limit_.waiting(), 2) << "a guess's check is under way: no other guess goes beside it";
    release("010.000.002.001");
    ASSERT_TRUE(until([&] { return checked_.size() == 10; }));
    EXPECT_EQ(checked_[9], "010.000.003.001") << "no longer fresh: in the order they came";
}

// A network has one answer checked at a time and two waiting: the next is
// refused unchecked, and another network is checked meanwhile.
TEST_F(AdminTurns, TurnsAndPlacesCountPerNetwork)
{
    answer("010.000.001.001");
    ASSERT_TRUE(until([&] { return checked_.size() == 1; }));
    answer("010.000.001.002");
    answer("010.000.001.003");
    ASSERT_TRUE(queued(2));
    EXPECT_EQ(limit_.checking(), 1) << "a free turn is not given to the same network";
    answer("010.000.001.004");
    ASSERT_TRUE(until([&] { return verdicts_.size() == 1; }));
    EXPECT_EQ(verdicts_[0], std::make_pair(std::string("010.000.001.004"), Verdict::Busy));
    answer("010.000.002.001");
    ASSERT_TRUE(until([&] { return checked_.size() == 2; }));
    EXPECT_EQ(checked_[1], "010.000.002.001");
    for (const char* address : {"010.000.001.001", "010.000.001.002", "010.000.001.003", "010.000.002.001"})
        release(address);
    ASSERT_TRUE(until([&] { return verdicts_.size() == 5; }));
    EXPECT_EQ(checked_.size(), 4u);
}

// Thirty-two answers wait at most. When all places are taken, an answer from
// a network that never guessed wrong takes the place of the newest from one
// that did; one from a network that did is refused.
TEST_F(AdminTurns, AllPlacesTakenAFreshNetworkTakesTheNewestGuessersPlace)
{
    for (int network = 1; network <= 17; ++network) {
        answer(guesser(network, 1));
        release(guesser(network, 1));
    }
    ASSERT_TRUE(until([&] { return verdicts_.size() == 17; }));
    holdAll();
    clock_.advanceBy(2 * platform::kNanosPerSecond);
    answer("192.168.005.001");
    answer(guesser(1, 1));
    ASSERT_TRUE(until([&] { return checked_.size() == 19; }));  // both turns taken
    for (int network = 2; network <= 17; ++network)
        for (int host : {1, 2}) {
            answer(guesser(network, host));
            ASSERT_TRUE(queued(2 * (network - 2) + host));  // in this order
        }
    answer(guesser(1, 2));
    ASSERT_TRUE(until([&] { return verdicts_.size() == 18; }));
    EXPECT_EQ(verdicts_.back(), std::make_pair(guesser(1, 2), Verdict::Busy));
    answer("192.168.000.001", true);
    ASSERT_TRUE(until([&] { return verdicts_.size() == 19; }));
    EXPECT_EQ(verdicts_.back(), std::make_pair(guesser(17, 2), Verdict::Busy)) << "the newest guess gave its place";
    EXPECT_EQ(limit_.waiting(), AdminGuessLimit::kWaiting);
    release("192.168.005.001");
    ASSERT_TRUE(until([&] { return checked_.size() == 20; }));
    EXPECT_EQ(checked_.back(), "192.168.000.001");
}

// An answer whose client has gone while it waited is not checked: a client
// that closed, or closed its sending side with nothing after its answer. One
// that sent more first, as a half-closed peer may, is still checked.
TEST_F(AdminTurns, AnAnswerWhoseClientLeftIsNotChecked)
{
    const struct {
        const char* what;
        std::function<void(int)> leave;
        bool textAfterAnswer;
        bool left;
    } cases[] = {
        {"closes", [](int peer) { ::close(peer); }, false, true},
        {"closes its sending side", [](int peer) { ::shutdown(peer, SHUT_WR); }, false, true},
        {"sends more, then closes its sending side",
         [](int peer) {
             ::send(peer, "x", 1, MSG_NOSIGNAL);
             ::shutdown(peer, SHUT_WR);
         },
         false, false},
        {"had sent more with its answer", [](int peer) { ::shutdown(peer, SHUT_WR); }, true, false},
    };
    int network = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t verdictsBefore = verdicts_.size();
        const std::size_t checkedBefore = checked_.size();
        const std::string first = guesser(++network, 1), second = guesser(++network, 1);
        answer(first);
        answer(second);
        ASSERT_TRUE(until([&] { return checked_.size() == checkedBefore + 2; }));  // both turns taken
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const std::string waiter = guesser(++network, 1);
        answer(waiter, false, -1, {pair[0], c.textAfterAnswer});
        ASSERT_TRUE(queued(1));
        c.leave(pair[1]);
        if (c.left) {
            ASSERT_TRUE(until([&] { return verdicts_.size() == verdictsBefore + 1; })) << "at once";
            EXPECT_EQ(verdicts_.back(), std::make_pair(waiter, Verdict::Left));
        }
        for (const std::string& address : {first, second, waiter})
            release(address);
        ASSERT_TRUE(until([&] { return verdicts_.size() == verdictsBefore + 3; }));
        EXPECT_EQ(std::count(checked_.begin(), checked_.end(), waiter), c.left ? 0 : 1);
        ::close(pair[0]);
        if (!c.left)
            ::close(pair[1]);
        holdAll();
    }
}

TEST(AdminPeer, OnlyTheLoopbackNetworkCountsAsThisMachine)
{
    const struct {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.000.000.001", true}, {"127.000.000.002", true}, {"127.0.0.1", true},
        {"010.001.002.003", false}, {"192.000.002.001", false}, {"000.000.000.000", false},
        {"1127.0.0.1", false},      {"", false},                 {"127", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLoopbackAddress(c.address), c.loopback) << c.address;
}

}  // namespace
}  // namespace quorvel::servers
