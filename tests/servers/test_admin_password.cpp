#include "servers/AdminGuessLimit.h"
#include "servers/AdminPassword.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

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
