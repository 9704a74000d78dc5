// A folder held by one process: the second taker learns the holder's ID and
// gets nothing; the lock ends with its holder, and a program that the holder
// starts does not keep it.
#include "platform/files/FolderLock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

// Whatever is planted at the lock file's name and is no regular file with one
// name is taken away (never what a link points to) and the lock file made
// anew; it then keeps a second taker out as any lock file does. Before, a
// folder or a link there made the take fail (and a station run unguarded),
// and a hard link had the holder's ID written over the file it shares.
TEST_F(FolderLockTest, WhatIsPlantedAtTheNameIsTakenAwayAndTheLockFileMadeAnew)
{
    const fs::path name = folder_ / kFolderLockName;
    const fs::path outside = folder_.string() + "-outside.txt";
    struct Plant {
        const char* what;
        std::function<void()> plant;
    } plants[] = {
        {"an empty folder", [&] { fs::create_directory(name); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); }},
        {"a link to a file outside", [&] { fs::create_symlink(outside, name); }},
        {"a link to nothing", [&] { fs::create_symlink(folder_ / "nowhere", name); }},
        {"a hard link to a file outside", [&] { fs::create_hard_link(outside, name); }},
    };
    for (const auto& p : plants) {
        SCOPED_TRACE(p.what);
        std::ofstream(outside, std::ios::binary) << "precious line\n";
        p.plant();
        {
            const FolderLock lock = FolderLock::take(folder_.string());
            ASSERT_TRUE(lock.held()) << lock.error();
            struct stat info{};
            ASSERT_EQ(::lstat(name.c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_nlink, 1u);
            EXPECT_EQ(lockFileText(), std::to_string(::getpid()) + "\n");
            EXPECT_EQ(FolderLock::take(folder_.string()).state(), FolderLock::State::HeldElsewhere);
        }
        std::ifstream in(outside, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "precious line\n");
        EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
        fs::remove(name);
    }
    fs::remove(outside);
}

// A folder with something in it at the name is someone's: it stays, and the
// take says so.
TEST_F(FolderLockTest, AFolderWithSomethingInItAtTheNameIsLeftAndSaidSo)
{
    fs::create_directory(folder_ / kFolderLockName);
    std::ofstream(folder_ / kFolderLockName / "mine.txt") << "mine\n";
    EXPECT_EQ(FolderLock::take(folder_.string()).state(), FolderLock::State::NotEmptyFolder);
    EXPECT_TRUE(fs::exists(folder_ / kFolderLockName / "mine.txt"));
}

// A copy of the folder made with hard links (cp -al) while a holder runs
// gives its lock file a second name: that does not let a second taker in.
TEST_F(FolderLockTest, AHeldLockFileWithASecondNameStillKeepsOthersOut)
{
    const FolderLock first = FolderLock::take(folder_.string());
    ASSERT_TRUE(first.held());
    const fs::path copy = folder_ / "copy.lock";
    fs::create_hard_link(folder_ / kFolderLockName, copy);
    const FolderLock second = FolderLock::take(folder_.string());
    EXPECT_EQ(second.state(), FolderLock::State::HeldElsewhere);
    EXPECT_EQ(second.holderPid(), ::getpid());
    EXPECT_EQ(fs::hard_link_count(folder_ / kFolderLockName), 2u);
}

TEST_F(FolderLockTest, AFolderThatCannotHoldTheFileFailsWithTheReason)
{
    const FolderLock lock = FolderLock::take((folder_ / "missing").string());
    EXPECT_EQ(lock.state(), FolderLock::State::Failed);
    EXPECT_NE(lock.error(), "");
}

}  // namespace
}  // namespace quorvel::platform
