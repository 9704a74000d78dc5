// A folder held by one process: the second taker learns the holder's ID and
// gets nothing; the lock ends with its holder, and a program that the holder
// starts does not keep it.
#include "platform/files/FolderLock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class FolderLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("quorvel-lock-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string lockFileText() const
    {
        std::ifstream in(folder_ / kFolderLockName);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder_;
};

TEST_F(FolderLockTest, TheSecondTakerIsToldWhoHoldsTheFolderUntilTheHolderLetsGo)
{
    {
        const FolderLock first = FolderLock::take(folder_.string());
        ASSERT_TRUE(first.held()) << first.error();
        EXPECT_EQ(lockFileText(), std::to_string(::getpid()) + "\n");

        // Every take opens the file anew, so a second one conflicts even
        // within the same process, as a second station would.
        const FolderLock second = FolderLock::take(folder_.string());
        EXPECT_EQ(second.state(), FolderLock::State::HeldElsewhere);
        EXPECT_EQ(second.holderPid(), ::getpid());
        EXPECT_LT(second.fd(), 0);
    }
    EXPECT_TRUE(FolderLock::take(folder_.string()).held());
}

TEST_F(FolderLockTest, AProgramThatTheHolderStartsDoesNotKeepTheFolder)
{
    pid_t child = -1;
    {
        const FolderLock lock = FolderLock::take(folder_.string());
        ASSERT_TRUE(lock.held());
        char sleep[] = "sleep", seconds[] = "30";
        char* argv[] = {sleep, seconds, nullptr};
        ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    }
    // The child runs on; had it inherited the descriptor, the folder would stay held.
    const FolderLock again = FolderLock::take(folder_.string());
    EXPECT_TRUE(again.held());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(FolderLockTest, AFolderThatCannotHoldTheFileFailsWithTheReason)
{
    const FolderLock lock = FolderLock::take((folder_ / "missing").string());
    EXPECT_EQ(lock.state(), FolderLock::State::Failed);
    EXPECT_NE(lock.error(), "");
}

}  // namespace
}  // namespace quorvel::platform
