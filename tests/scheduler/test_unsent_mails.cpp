// The record of mails answered under Autostart and not yet sent: names in
// the order they were answered, on the disk before add() returns, the file
// the station's alone (0600, never written through what else stands at its
// name), made anew without a name that leaves, read line by line at start.

#include "scheduler/UnsentMails.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class UnsentMailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("quorvel_unsent_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        dataPath_ = dir_.string() + "/";
        record_ = dir_ / kUnsentMailsName;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string contents(const fs::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    UnsentMails::Log logger()
    {
        return [this](std::string_view line) { logs_.emplace_back(line); };
    }
    static unsigned modeOf(const fs::path& path)
    {
        struct stat info{};
        return ::lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0;
    }

    fs::path dir_;
    std::string dataPath_;
    fs::path record_;
    std::vector<std::string> logs_;
};

TEST_F(UnsentMailsTest, NamesAreKeptInOrderOnceAndLeaveWithTheRecordMadeAnew)
{
    UnsentMails unsent;
    ASSERT_TRUE(unsent.add(dataPath_, {"a.txt", "b.txt"}));
    ASSERT_TRUE(unsent.add(dataPath_, {"b.txt", "c.txt"}));
    EXPECT_EQ(contents(record_), "a.txt\nb.txt\nc.txt\n");
    EXPECT_EQ(modeOf(record_), 0600u);
    struct stat first{};
    ::stat(record_.c_str(), &first);

    unsent.remove(dataPath_, {"b.txt", "x.txt"});
    EXPECT_EQ(contents(record_), "a.txt\nc.txt\n");
    EXPECT_EQ(modeOf(record_), 0600u);
    struct stat second{};
    ::stat(record_.c_str(), &second);
    EXPECT_NE(first.st_ino, second.st_ino) << "made anew whole, not edited in place";

    // A new run reads what the last one kept.
    UnsentMails next;
    EXPECT_EQ(next.load(dataPath_, logger()), (std::vector<std::string>{"a.txt", "c.txt"}));
    next.remove(dataPath_, {"a.txt", "c.txt"});
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_TRUE(logs_.empty());
}

// What stands at the record's name is never written through: a link or a
// second name is replaced by the station's own file (what it pointed to
// keeps its text), and a record that does not hold names is set aside at
// start. Only where nothing can be made (a folder) is a name refused.
TEST_F(UnsentMailsTest, WhatStandsAtItsNameIsReplacedNeverWrittenThroughAndGarbageSetAside)
{
    const fs::path outside = dir_ / "outside.txt";
    std::ofstream(outside) << "keep\n";
    fs::create_symlink(outside, record_);
    UnsentMails unsent;
    ASSERT_TRUE(unsent.add(dataPath_, {"a.txt"}));
    EXPECT_EQ(contents(outside), "keep\n");
    EXPECT_EQ(contents(record_), "a.txt\n");
    EXPECT_FALSE(fs::is_symlink(record_));

    fs::remove(record_);
    fs::create_hard_link(outside, record_);
    ASSERT_TRUE(UnsentMails().add(dataPath_, {"b.txt"}));
    EXPECT_EQ(contents(outside), "keep\n");
    EXPECT_EQ(contents(record_), "b.txt\n");
    EXPECT_EQ(modeOf(record_), 0600u);

    std::ofstream(record_, std::ios::binary) << "a.txt\nb.txt\x01\n";
    EXPECT_TRUE(UnsentMails().load(dataPath_, logger()).empty());
    EXPECT_EQ(logs_, std::vector<std::string>{
                         "UnsentMails : .unsent_mails holds no names (line 2 is no mail's name), set aside as "
                         ".unsent_mails.bad"});
    EXPECT_TRUE(fs::exists(dir_ / ".unsent_mails.bad"));

    // A write cut short is no name; the record is made anew without it.
    std::ofstream(record_, std::ios::binary) << "a.txt\nb.t";
    UnsentMails cut;
    EXPECT_EQ(cut.load(dataPath_, logger()), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(contents(record_), "a.txt\n");
    ASSERT_TRUE(cut.add(dataPath_, {"c.txt"}));
    EXPECT_EQ(contents(record_), "a.txt\nc.txt\n");

    fs::remove(record_);
    fs::create_directory(record_);
    UnsentMails blocked;
    EXPECT_FALSE(blocked.add(dataPath_, {"d.txt"}));
    EXPECT_TRUE(blocked.names().empty());
}

// A record never takes more names than a start reads from it: the name past
// them is refused (its mail gets the 452), and the record stays as it was.
TEST_F(UnsentMailsTest, NoMoreNamesThanAStartReads)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kMaxRecordedNames; ++i)
        names.push_back("m" + std::to_string(i) + ".txt");
    UnsentMails unsent;
    ASSERT_TRUE(unsent.add(dataPath_, names));
    const auto size = fs::file_size(record_);
    EXPECT_FALSE(unsent.add(dataPath_, {"one_more.txt"}));
    EXPECT_EQ(fs::file_size(record_), size);
    EXPECT_EQ(UnsentMails().load(dataPath_, logger()).size(), kMaxRecordedNames);
    EXPECT_TRUE(logs_.empty());
}

}  // namespace
}  // namespace quorvel
