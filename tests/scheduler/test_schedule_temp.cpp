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

    // One name through a record of its own (no name waits in its memory):
    // whether it went into the list.
    bool append(std::string_view name)
    {
        return ScheduleTempRecord(clock_).append(dataPath_, {std::string(name)}, logger()).front() ==
               ScheduleTempName::Listed;
    }
    ScheduleTempRecord::Log logger()
    {
        return [this](std::string_view l) {
            std::lock_guard lock(logMutex_);
            logs_.emplace_back(l);
        };
    }

    std::string contents(const char* name = "schedule_temp.lst") const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string record() const { return contents(kScheduleTempLateName); }

    platform::VirtualClock clock_;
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

// Neither the list nor the record can take the name: it is lost (the mail
// is refused), and nothing is made.
TEST_F(ScheduleTempTest, ANameThatNeitherFileTakesIsLost)
{
    const std::function<void()> blocks[] = {
        [&] { dataPath_ = (dir_ / "missing").string() + "/"; },
        [&] {
            dataPath_ = dir_.string() + "/";
            fs::create_directory(dir_ / "schedule_temp.lst");
            fs::create_directory(dir_ / kScheduleTempLateName);
        },
    };
    for (const auto& block : blocks) {
        block();
        logs_.clear();
        EXPECT_EQ(ScheduleTempRecord(clock_).append(dataPath_, {"a.txt"}, logger()),
                  std::vector{ScheduleTempName::Lost});
        EXPECT_EQ(logs_, std::vector<std::string>{"Unable to open schedule_temp.lst file for a.txt"});
    }
    EXPECT_TRUE(fs::is_empty(dir_ / kScheduleTempLateName));
}

// Names go into the data folder's own file only: a link planted in its place
// (symbolic or hard) is not followed (the file it points to stays as it was), a
// pipe is not written to; the name goes into the station's record instead, and
// the failure is logged. A link or pipe at the record's name is refused the
// same way: the name is then lost, and nothing outside is written either.
TEST_F(ScheduleTempTest, ALinkOrPipeInPlaceOfTheFileIsNotWrittenThrough)
{
    const fs::path outside = dir_ / "outside.txt";
    std::ofstream(outside, std::ios::binary) << "keep\n";
    struct Plant {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } plants[] = {
        {"a symbolic link", [&](const fs::path& file) { fs::create_symlink(outside, file); }},
        {"a hard link", [&](const fs::path& file) { fs::create_hard_link(outside, file); }},
        {"a pipe", [&](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
    };
    const fs::path list = dir_ / "schedule_temp.lst";
    const fs::path late = dir_ / kScheduleTempLateName;
    for (const auto& p : plants) {
        SCOPED_TRACE(p.what);
        logs_.clear();
        p.plant(list);
        ScheduleTempRecord station(clock_);
        EXPECT_EQ(station.append(dataPath_, {"a.txt"}, logger()), std::vector{ScheduleTempName::Late});
        EXPECT_EQ(logs_, std::vector<std::string>{"Unable to open schedule_temp.lst file for a.txt"});
        EXPECT_EQ(record(), "a.txt\n");
        fs::remove(late);

        p.plant(late);
        EXPECT_EQ(station.append(dataPath_, {"b.txt"}, logger()), std::vector{ScheduleTempName::Lost});
        fs::remove(late);
        fs::remove(list);
    }
    std::ifstream in(outside, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "keep\n");
}

// The list cannot take names (a folder at its name): each name goes into the
// record, each failure logs its own name only, and the names that already
// wait are counted at most once a minute. Once the list can be written again,
// the next append puts the record's names into it first, in their order, and
// the record goes.
TEST_F(ScheduleTempTest, NamesWaitInTheRecordAndGoIntoTheListFirstOnceItCanBeWritten)
{
    const fs::path list = dir_ / "schedule_temp.lst";
    fs::create_directory(list);
    ScheduleTempRecord station(clock_);
    const auto late = std::vector{ScheduleTempName::Late};
    auto failed = [](const char* name) { return "Unable to open schedule_temp.lst file for " + std::string(name); };

    EXPECT_EQ(station.append(dataPath_, {"a.txt"}, logger()), late);
    EXPECT_EQ(logs_, std::vector{failed("a.txt")});
    logs_.clear();
    EXPECT_EQ(station.append(dataPath_, {"b.txt"}, logger()), late);
    EXPECT_EQ(logs_, (std::vector{failed("b.txt"), std::string("AppendScheduleTemp : 1 earlier names still wait")}));
    logs_.clear();
    clock_.advanceBy(59 * platform::kNanosPerSecond);
    EXPECT_EQ(station.append(dataPath_, {"c.txt"}, logger()), late);
    EXPECT_EQ(logs_, std::vector{failed("c.txt")}) << "counted again within the minute";
    logs_.clear();
    clock_.advanceBy(platform::kNanosPerSecond);
    EXPECT_EQ(station.append(dataPath_, {"d.txt", "e.txt"}, logger()), std::vector<ScheduleTempName>(2, ScheduleTempName::Late));
    EXPECT_EQ(logs_, (std::vector{failed("d.txt"), failed("e.txt"),
                                  std::string("AppendScheduleTemp : 3 earlier names still wait")}));
    EXPECT_EQ(record(), "a.txt\nb.txt\nc.txt\nd.txt\ne.txt\n");

    fs::remove(list);
    logs_.clear();
    EXPECT_EQ(station.append(dataPath_, {"f.txt"}, logger()), std::vector{ScheduleTempName::Listed});
    EXPECT_EQ(contents(), "a.txt\nb.txt\nc.txt\nd.txt\ne.txt\nf.txt\n");
    EXPECT_EQ(logs_, std::vector<std::string>{"AppendScheduleTemp : 5 names recorded late"});
    EXPECT_FALSE(fs::exists(dir_ / kScheduleTempLateName));
}

// A station that starts (or reloads) finds the record a crash left: its names
// that the list lacks go into it once, even those that were written to the
// list just before the crash removed the record. Those the list still cannot
// take are returned to be queued, and stay in the record.
TEST_F(ScheduleTempTest, ACatchUpListsTheRecordsNamesOnceOrReturnsThemToBeQueued)
{
    const fs::path list = dir_ / "schedule_temp.lst";
    std::ofstream(dir_ / kScheduleTempLateName, std::ios::binary) << "a.txt\nb.txt\n$RX\nb.txt\nc.txt";
    fs::create_directory(list);
    EXPECT_EQ(ScheduleTempRecord(clock_).catchUp(dataPath_, logger()),
              (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(logs_, std::vector<std::string>{"AppendScheduleTemp : 3 earlier names still wait"});
    EXPECT_TRUE(fs::exists(dir_ / kScheduleTempLateName));

    fs::remove(list);
    std::ofstream(list, std::ios::binary) << "old.txt\na.txt\n";
    logs_.clear();
    EXPECT_TRUE(ScheduleTempRecord(clock_).catchUp(dataPath_, logger()).empty());
    EXPECT_EQ(contents(), "old.txt\na.txt\nb.txt\nc.txt\n");
    EXPECT_EQ(logs_, std::vector<std::string>{"AppendScheduleTemp : 2 names recorded late"});
    EXPECT_FALSE(fs::exists(dir_ / kScheduleTempLateName));
    EXPECT_TRUE(ScheduleTempRecord(clock_).catchUp(dataPath_, logger()).empty());
    EXPECT_EQ(logs_.size(), 1u);
}

// A write that the file system takes only in part (here: at the file size
// limit) is cut back to the length before it: a reload never reads half a name.
TEST_F(ScheduleTempTest, AWriteTakenOnlyInPartIsCutBack)
{
    std::ofstream(dir_ / "schedule_temp.lst", std::ios::binary) << "old.txt";
    // In a process of its own: the limit would stop the test program too.
    // The record (a new file) cannot take the name either.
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
    EXPECT_FALSE(fs::exists(dir_ / kScheduleTempLateName));
}

// A write that the disk takes only in part, and a flush that fails after a
// whole write, are both cut back to the length before them: no half name, and
// no name left in the file that was reported as not written. The names go
// into the record instead, and once the disk takes writes to the list again,
// into the list first.
TEST_F(ScheduleTempTest, AShortWriteOrAFailedFlushIsCutBackAndItsNamesRecordedLate)
{
    bool failing = true;
    bool wroteInPart = false;
    const platform::DiskWrites system = platform::DiskWrites::system();
    // Only the list's writes fail: the record is written as usual.
    const auto isList = [](int fd) {
        char target[512] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        return ::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
               std::string_view(target).ends_with("/schedule_temp.lst");
    };
    struct Fault {
        const char* what;
        platform::DiskWrites disk;
    } faults[] = {
        {"a short write, then a full disk",
         {[&](int fd, const void* data, std::size_t size) -> ssize_t {
              if (!failing || !isList(fd))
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
              if (!failing || !isList(fd))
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
        ScheduleTempRecord station(clock_, fault.disk);
        EXPECT_EQ(station.append(dataPath_, {"a.txt", "b.txt"}, logger()), std::vector<ScheduleTempName>(2, ScheduleTempName::Late));
        EXPECT_EQ(contents(), "old.txt\n");
        EXPECT_EQ(record(), "a.txt\nb.txt\n");
        EXPECT_EQ(logs_, (std::vector<std::string>{"Unable to open schedule_temp.lst file for a.txt",
                                                   "Unable to open schedule_temp.lst file for b.txt"}));

        failing = false;  // the disk has room again
        logs_.clear();
        EXPECT_EQ(station.append(dataPath_, {"c.txt"}, logger()), std::vector{ScheduleTempName::Listed});
        EXPECT_EQ(contents(), "old.txt\na.txt\nb.txt\nc.txt\n");
        EXPECT_EQ(logs_, std::vector<std::string>{"AppendScheduleTemp : 2 names recorded late"});
        EXPECT_TRUE(station.catchUp(dataPath_, logger()).empty());  // nothing late any more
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
                EXPECT_TRUE(append("m" + std::to_string(t) + "_" + std::to_string(i) + ".txt"));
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
