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
    // Names that the mail store never makes: commands, hidden names, blanks,
    // control and other bytes, folders, names without ".txt", names longer
    // than a queue entry holds.
    const std::string refused[] = {"$RX", "$B45.txt", ".", "..", ".hidden.txt", "a b.txt", "a\tb.txt", "a/b.txt",
                                   "../x.txt", "a\\b.txt", "", std::string("a\x01z.txt", 7), "a\x7f.txt",
                                   "a\xc3\xa9.txt", "a|b.txt", "news", "news.TXT", ".txt",
                                   std::string(232, 'n') + ".txt"};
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

// The record never takes more names than a catch-up reads from it: past
// them a name is lost (its mail gets the 452), and what waits stays whole.
TEST_F(ScheduleTempTest, TheRecordTakesNoMoreNamesThanACatchUpReads)
{
    fs::create_directory(dir_ / "schedule_temp.lst");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kMaxRecordedNames; ++i)
        names.push_back("m" + std::to_string(i) + ".txt");
    ScheduleTempRecord station(clock_);
    ASSERT_EQ(station.append(dataPath_, names, logger()).back(), ScheduleTempName::Late);
    EXPECT_EQ(station.append(dataPath_, {"one_more.txt"}, logger()), std::vector{ScheduleTempName::Lost});
    EXPECT_EQ(ScheduleTempRecord(clock_).catchUp(dataPath_, logger()).size(), kMaxRecordedNames);
}

// A station that starts (or reloads) finds the record a crash left: its names
// that the list lacks go into it once, even those that were written to the
// list just before the crash removed the record. Those the list still cannot
// take are returned to be queued, and stay in the record. A last line without
// its end is a write that the crash cut short: no name. A record with a second
// name (a `cp -al` copy of the folder) is read, never written through: made
// anew while it keeps names, and the copy keeps its text.
TEST_F(ScheduleTempTest, ACatchUpListsTheRecordsNamesOnceOrReturnsThemToBeQueued)
{
    const fs::path list = dir_ / "schedule_temp.lst";
    const fs::path record = dir_ / kScheduleTempLateName;
    const fs::path copy = dir_ / "copy.late";
    const std::string written = "a.txt\nb.txt\nb.txt\nc.txt\nd.t";
    std::ofstream(record, std::ios::binary) << written;
    fs::create_hard_link(record, copy);
    fs::create_directory(list);
    EXPECT_EQ(ScheduleTempRecord(clock_).catchUp(dataPath_, logger()),
              (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(logs_, std::vector<std::string>{"AppendScheduleTemp : 3 earlier names still wait"});
    EXPECT_EQ(this->record(), "a.txt\nb.txt\nc.txt\n");
    EXPECT_EQ(fs::hard_link_count(record), 1u);
    EXPECT_EQ(contents("copy.late"), written);

    fs::remove(list);
    std::ofstream(list, std::ios::binary) << "old.txt\na.txt\n";
    logs_.clear();
    EXPECT_TRUE(ScheduleTempRecord(clock_).catchUp(dataPath_, logger()).empty());
    EXPECT_EQ(contents(), "old.txt\na.txt\nb.txt\nc.txt\n");
    EXPECT_EQ(logs_, std::vector<std::string>{"AppendScheduleTemp : 2 names recorded late"});
    EXPECT_EQ(contents("copy.late"), written);
    EXPECT_FALSE(fs::exists(dir_ / kScheduleTempLateName));
    EXPECT_TRUE(ScheduleTempRecord(clock_).catchUp(dataPath_, logger()).empty());
    EXPECT_EQ(logs_.size(), 1u);
}

// A record that does not hold names (garbage, a name the mail store never
// makes, more lines than a record holds, a huge file) is found at its first
// such line, set aside whole with one log line, and nothing of it is listed
// or queued; however large it is, reading it takes no time.
TEST_F(ScheduleTempTest, ARecordThatHoldsNoNamesIsSetAsideWithOneLineAndNothingListed)
{
    const fs::path record = dir_ / kScheduleTempLateName;
    const fs::path bad = dir_ / (std::string(kScheduleTempLateName) + ".bad");
    std::string random(1 << 20, '\0');
    std::uint32_t seed = 42;
    for (char& c : random) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    std::string many;
    for (std::size_t i = 0; i <= kMaxRecordedNames; ++i)
        many += "m" + std::to_string(i) + ".txt\n";
    struct Case {
        const char* what;
        std::function<void()> write;
        std::string fault;
    } cases[] = {
        {"a line longer than a name", [&] { std::ofstream(record) << "a.txt\n" << std::string(236, 'x') << "\n"; },
         "line 2 is longer than 235 characters"},
        {"a control byte", [&] { std::ofstream(record) << "a.txt\nb\x01.txt\n"; }, "line 2 is no mail's name"},
        {"a hidden name", [&] { std::ofstream(record) << ".hidden.txt\n"; }, "line 1 is no mail's name"},
        {"a command", [&] { std::ofstream(record) << "a.txt\n$RX\n"; }, "line 2 is no mail's name"},
        {"random bytes", [&] { std::ofstream(record, std::ios::binary) << random; }, ""},
        {"more lines than a record holds", [&] { std::ofstream(record) << many; }, "more than 100000 lines"},
        {"30 GB of nothing", [&] {
             std::ofstream(record).close();
             fs::resize_file(record, std::uintmax_t(30) << 30);
         }, "line 1 is longer than 235 characters"},
    };
    std::ofstream(dir_ / "schedule_temp.lst", std::ios::binary) << "op.txt\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        const auto size = fs::file_size(record);
        logs_.clear();
        EXPECT_TRUE(ScheduleTempRecord(clock_).catchUp(dataPath_, logger()).empty());
        EXPECT_EQ(contents(), "op.txt\n");
        EXPECT_FALSE(fs::exists(record));
        ASSERT_TRUE(fs::exists(bad));
        EXPECT_EQ(fs::file_size(bad), size);
        ASSERT_EQ(logs_.size(), 1u);
        const std::string prefix = "AppendScheduleTemp : .schedule_temp.late holds no names (";
        EXPECT_EQ(logs_[0].rfind(prefix, 0), 0u) << logs_[0];
        EXPECT_TRUE(logs_[0].ends_with("), set aside as .schedule_temp.late.bad")) << logs_[0];
        if (!c.fault.empty()) {
            EXPECT_EQ(logs_[0], prefix + c.fault + "), set aside as .schedule_temp.late.bad");
        }
        fs::remove(bad);
    }
}

// A write that the station's catch-up had under way when the process was
// killed (here: killed by its own write, half done) leaves a line without its
// end in the list; the next catch-up cuts the list back to its last whole line
// after where the write began, and lists the names whole. The operator's own
// last line without an end, before that place, stays as the operator wrote it;
// and a list that the operator wrote anew meanwhile is not cut at all.
TEST_F(ScheduleTempTest, AWriteCutShortByAKillLeavesNoHalfNameInTheList)
{
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i)
        names.push_back("E_20260715_1200" + std::to_string(10000 + i) + ".txt");
    const fs::path list = dir_ / "schedule_temp.lst";
    const std::string cut = "AppendScheduleTemp : a line cut short by a kill taken out of schedule_temp.lst";
    for (const bool rewrittenMeanwhile : {false, true}) {
        SCOPED_TRACE(rewrittenMeanwhile ? "the operator wrote the list anew" : "the list as the kill left it");
        std::ofstream(list, std::ios::binary) << "op.txt";
        std::ofstream(dir_ / kScheduleTempLateName, std::ios::binary) << JoinLines(names);
        auto killedHalfWay = [this] {
            const platform::DiskWrites system = platform::DiskWrites::system();
            platform::DiskWrites killed{[&](int fd, const void* data, std::size_t size) -> ssize_t {
                                            system.write(fd, data, size / 2);
                                            ::raise(SIGKILL);
                                            return -1;
                                        },
                                        system.fdatasync};
            ScheduleTempRecord(clock_, killed).catchUp(dataPath_, logger());
        };
        EXPECT_EXIT(killedHalfWay(), ::testing::KilledBySignal(SIGKILL), "");
        const std::string left = contents();
        ASSERT_NE(left.back(), '\n') << "the write was not cut";
        if (rewrittenMeanwhile) {
            std::ofstream(dir_ / "edited", std::ios::binary) << left;
            fs::rename(dir_ / "edited", list);
        }

        logs_.clear();
        EXPECT_TRUE(ScheduleTempRecord(clock_).catchUp(dataPath_, logger()).empty());
        const std::string text = contents();
        if (rewrittenMeanwhile) {
            EXPECT_EQ(text.substr(0, left.size()), left);
            EXPECT_EQ(std::count(logs_.begin(), logs_.end(), cut), 0);
        } else {
            EXPECT_EQ(text, "op.txt\n" + JoinLines(names));
            ASSERT_EQ(logs_.size(), 2u);
            EXPECT_EQ(logs_[0], cut);
        }
        EXPECT_FALSE(fs::exists(dir_ / kScheduleTempWritingName));
        EXPECT_FALSE(fs::exists(dir_ / kScheduleTempLateName));
    }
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
