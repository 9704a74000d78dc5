#include "scheduler/ScheduleTempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class ScheduleTempTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("quorvel_temp_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        dataPath_ = dir_.string() + "/";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // One name through a record of its own: no name is kept from an earlier failure.
    bool append(std::string_view name)
    {
        return ScheduleTempRecord()
            .append(dataPath_, {std::string(name)},
                    [this](std::string_view l) {
                        std::lock_guard lock(logMutex_);
                        logs_.emplace_back(l);
                    })
            .front();
    }

    std::string contents() const
    {
        std::ifstream in(dir_ / "schedule_temp.lst", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    std::string dataPath_;
    std::mutex logMutex_;
    std::vector<std::string> logs_;
};

TEST_F(ScheduleTempTest, AppendsOneNamePerLine)
{
    EXPECT_TRUE(append("E_20260715_140500.123.txt"));
    EXPECT_TRUE(append("news..txt"));
    EXPECT_EQ(contents(), "E_20260715_140500.123.txt\nnews..txt\n");
    EXPECT_TRUE(logs_.empty());
}

TEST_F(ScheduleTempTest, LastLineWithoutLineEndIsClosedFirst)
{
    std::ofstream(dir_ / "schedule_temp.lst", std::ios::binary) << "old.txt";
    ::chmod((dir_ / "schedule_temp.lst").c_str(), 0640);
    EXPECT_TRUE(append("new.txt"));
    EXPECT_EQ(contents(), "old.txt\nnew.txt\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "schedule_temp.lst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the operator's file keeps its permissions
}

TEST_F(ScheduleTempTest, RefusesNamesThatAreNoPlainDataFile)
{
    const std::string refused[] = {"$RX", "$B45", ".", "..", "a b", "a\tb", "a/b", "../x",
                                   "a\\b", "", std::string("a\x01z", 3), "a\x7f"};
    for (const std::string& name : refused) {
        logs_.clear();
        EXPECT_FALSE(append(name)) << name;
        ASSERT_EQ(logs_.size(), 1u) << name;
        EXPECT_EQ(logs_[0].rfind("AppendScheduleTemp : Refused file name \"", 0), 0u) << logs_[0];
        for (const char c : logs_[0])
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "control character in the log line";
    }
    EXPECT_FALSE(fs::exists(dir_ / "schedule_temp.lst"));
}

TEST_F(ScheduleTempTest, FolderThatCannotBeWrittenIsLogged)
{
    dataPath_ = (dir_ / "missing").string() + "/";
    EXPECT_FALSE(append("a.txt"));
    EXPECT_EQ(logs_, std::vector<std::string>{"Unable to open schedule_temp.lst file for a.txt"});
}

// Names go into the data folder's own file only: a link planted in its place
// is not followed (the file it points to stays as it was), a pipe is not
// written to; the mail stays queued and the failure is logged.
TEST_F(ScheduleTempTest, ALinkOrPipeInPlaceOfTheFileIsNotWrittenThrough)
{
    const fs::path outside = dir_ / "outside.txt";
    std::ofstream(outside, std::ios::binary) << "keep\n";
    const std::function<void(const fs::path&)> plants[] = {
        [&](const fs::path& file) { fs::create_symlink(outside, file); },
        [&](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
    };
    for (const auto& plant : plants) {
        logs_.clear();
        plant(dir_ / "schedule_temp.lst");
        EXPECT_FALSE(append("a.txt"));
        EXPECT_EQ(logs_, std::vector<std::string>{"Unable to open schedule_temp.lst file for a.txt"});
        fs::remove(dir_ / "schedule_temp.lst");
    }
    std::ifstream in(outside, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "keep\n");
}

// A write that the file system takes only in part (here: at the file size
// limit) is cut back to the length before it: a reload never reads half a name.
TEST_F(ScheduleTempTest, AWriteTakenOnlyInPartIsCutBack)
{
    std::ofstream(dir_ / "schedule_temp.lst", std::ios::binary) << "old.txt";
    // In a process of its own: the limit would stop the test program too.
    auto appendAtTheLimit = [this] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{12, 12};  // "old.txt\n" and four bytes of the name
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool added = append("a_long_name.txt");
        const std::vector<std::string> expected{"Unable to open schedule_temp.lst file for a_long_name.txt"};
        std::exit(!added && logs_ == expected ? 0 : 1);
    };
    EXPECT_EXIT(appendAtTheLimit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(contents(), "old.txt");
}

// A write that the disk takes only in part, and a flush that fails after a
// whole write, are both cut back to the length before them: no half name, and
// no name left in the file that was reported as not written. Once the disk
// takes writes again, the station's record appends those names first.
TEST_F(ScheduleTempTest, AShortWriteOrAFailedFlushIsCutBackAndItsNamesRecordedLate)
{
    bool failing = true;
    bool wroteInPart = false;
    const platform::DiskWrites system = platform::DiskWrites::system();
    struct Fault {
        const char* what;
        platform::DiskWrites disk;
    } faults[] = {
        {"a short write, then a full disk",
         {[&](int fd, const void* data, std::size_t size) -> ssize_t {
              if (!failing)
                  return system.write(fd, data, size);
              if (wroteInPart) {
                  errno = ENOSPC;
                  return -1;
              }
              wroteInPart = true;
              return system.write(fd, data, std::min<std::size_t>(size, 4));
          },
          system.fdatasync}},
        {"a flush that fails",
         {system.write, [&](int fd) {
              if (!failing)
                  return system.fdatasync(fd);
              errno = EIO;
              return -1;
          }}},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.what);
        std::ofstream(dir_ / "schedule_temp.lst", std::ios::binary) << "old.txt\n";
        logs_.clear();
        failing = true;
        wroteInPart = false;
        ScheduleTempRecord record(fault.disk);
        const auto log = [this](std::string_view line) { logs_.emplace_back(line); };
        EXPECT_EQ(record.append(dataPath_, {"a.txt", "b.txt"}, log), (std::vector<bool>{false, false}));
        EXPECT_EQ(contents(), "old.txt\n");
        EXPECT_EQ(logs_, (std::vector<std::string>{"Unable to open schedule_temp.lst file for a.txt",
                                                   "Unable to open schedule_temp.lst file for b.txt"}));

        failing = false;  // the disk has room again
        logs_.clear();
        EXPECT_EQ(record.append(dataPath_, {"c.txt"}, log), std::vector<bool>{true});
        EXPECT_EQ(contents(), "old.txt\na.txt\nb.txt\nc.txt\n");
        EXPECT_EQ(logs_, std::vector<std::string>{"AppendScheduleTemp : 2 names recorded late"});
        record.catchUp(dataPath_, log);  // nothing late any more
        EXPECT_EQ(contents(), "old.txt\na.txt\nb.txt\nc.txt\n");
        EXPECT_EQ(logs_.size(), 1u);
    }
}

// Mail sessions append at the same time while a reload reads the file: no name is
// lost, and every read sees whole lines.
TEST_F(ScheduleTempTest, ConcurrentAppendsLoseNothingAndReadersSeeWholeLines)
{
    constexpr int kThreads = 6;
    constexpr int kNamesEach = 40;
    std::atomic<bool> done{false};
    std::atomic<int> partialReads{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string text = contents();
            if (!text.empty() && text.back() != '\n')
                ++partialReads;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kNamesEach; ++i)
                EXPECT_TRUE(append(std::string("m").append(std::to_string(t)).append("_").append(std::to_string(i)).append(".txt")));
        });
    }
    for (auto& w : writers)
        w.join();
    done = true;
    reader.join();

    std::istringstream lines(contents());
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);)
        names.insert(line);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kNamesEach));
    EXPECT_EQ(partialReads.load(), 0);
    EXPECT_TRUE(logs_.empty());
}

}  // namespace
}  // namespace quorvel
