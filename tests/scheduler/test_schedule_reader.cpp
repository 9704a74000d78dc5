/*
 * Checks how ScheduleScriptReader turns a schedule script into timed queue entries. The fixture
 * makes a data folder holding files of 1000, 2000 and 500 bytes, and their sizes set each file's
 * time on the air. Reads go through one shared reader_ running on a virtual clock fixed at kNow,
 * and each read collects the reader's log lines. The tests cover character timing per mode, speed
 * prefixes, time tags and expiry, skipped and overlong lines, and scripts that cannot be opened.
 */
#include "station/Vocabulary.h"
#include "scheduler/QueueTime.h"
#include "scheduler/ScheduleScriptReader.h"

#include "support/Eventually.h"
#include "tests/scheduler/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// 15 July 2026 14:05:00 CEST.
constexpr std::int64_t kNow = 1784117100;

class ScheduleReaderTest : public ::testing::Test {
protected:
    static fs::path testDir()
    {
        // The process id and the test name keep parallel runs and separate tests from sharing a
        // folder.
        return fs::temp_directory_path() /
               ("quorvel_sched_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    void SetUp() override
    {
        test::UseBerlinTime();
        // Clears out a folder that an earlier aborted run may have left, before the data files are
        // made.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data");
        writeSized("a.txt", 1000);
        writeSized("b.txt", 2000);
        writeSized("c.txt", 500);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void writeSized(const std::string& name, std::size_t bytes)
    {
        std::ofstream(dir_ / "data" / name, std::ios::binary) << std::string(bytes, 'R');
    }

    std::string script(const std::string& name, const std::string& content)
    {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

    std::vector<std::string> read(const std::string& path, int mode = MODE_MILITARY)
    {
        // Log lines are kept in order in logs_. reader_ is shared by every read in a test, so a
        // speed set by one read carries into the next.
        return reader_.read(path, mode, [this](std::string_view l) { logs_.emplace_back(l); });
    }

    static std::string at(std::int64_t offset, const std::string& field)
    {
        // Gives the expected entry for a name queued offset seconds after kNow.
        return FormatQueueEntry(kNow + offset, field);
    }

    // dir_ is declared before reader_ because members initialize in declaration order, and
    // reader_'s initializer uses dir_ and clock_. The data path it is given ends in a slash.
    fs::path dir_ = testDir();
    platform::VirtualClock clock_{kNow * 1000};
    ScheduleScriptReader reader_{clock_, (dir_ / "data").string() + "/"};
    std::vector<std::string> logs_;
};

TEST_F(ScheduleReaderTest, UntimedNamesFollowThePreviousFileTimeOnTheAir)
{
    // 7.5 / 45.45 s per character, truncated per step: 1000 -> 165 s, 2000 -> 330 s.
    const auto entries = read(script("s.lst", "a.txt\nb.txt\nc.txt\n"));
    // The first name starts 10 s after kNow, and each later name adds the previous file's time:
    // 10+165=175, then 175+330=505.
    EXPECT_EQ(entries, (std::vector<std::string>{at(10, "a.txt"), at(175, "b.txt"), at(505, "c.txt")}));
    EXPECT_TRUE(logs_.empty());
}

TEST_F(ScheduleReaderTest, SpeedPrefixAppliesToItsOwnLineAndTheLinesAfterIt)
{
    const auto entries = read(script("s.lst", "$B100\na.txt\nb.txt\nc.txt\n"));
    // At $B100 a character takes 0.075 s, so a.txt adds 75 s (85) and b.txt adds 150 s (235). The
    // speed line itself takes no time, which is why it and a.txt share offset 10.
    EXPECT_EQ(entries, (std::vector<std::string>{at(10, "$B100"), at(10, "a.txt"), at(85, "b.txt"),
                                                 at(235, "c.txt")}));
    EXPECT_FLOAT_EQ(reader_.scheduleBaud(), 100.0f);
}

TEST_F(ScheduleReaderTest, CharacterTimeFollowsTheModeInForce)
{
    const std::string path = script("s.lst", "a.txt\nb.txt\n");
    // ASCII: 10 / 45.45 s, 1000 characters -> 220 s; PSK31: 0.25 s -> 250 s at any speed.
    EXPECT_EQ(read(path, MODE_ASCII), (std::vector<std::string>{at(10, "a.txt"), at(230, "b.txt")}));
    EXPECT_EQ(read(path, MODE_PSK31), (std::vector<std::string>{at(10, "a.txt"), at(260, "b.txt")}));
    // CW gives the same 175 as the default military mode does here.
    EXPECT_EQ(read(path, MODE_CW), (std::vector<std::string>{at(10, "a.txt"), at(175, "b.txt")}));
}

TEST_F(ScheduleReaderTest, SpeedPrefixesCompareOverTheirWholeLength)
{
    struct Case {
        const char* word;
        float baud;
    };
    const Case cases[] = {{"$B56000", 56000.0f}, {"$B5600", 56.9f}, {"$b56", 56.9f},
                          {"$B19200", 19200.0f}, {"$B1920", 45.45f}, {"$B45//", 45.45f}};
    for (const Case& c : cases) {
        // Each case uses a fresh reader, so only the $B100 in the same script stands before the
        // word. "$b56" shows that lower case is accepted.
        ScheduleScriptReader reader(clock_);
        reader.read(script("s.lst", "$B100\n" + std::string(c.word) + "\n"), MODE_MILITARY,
                    [](std::string_view) {});
        // "$B1920" names no speed: the $B100 before it stays.
        EXPECT_FLOAT_EQ(reader.scheduleBaud(), std::string(c.word) == "$B1920" ? 100.0f : c.baud)
            << c.word;
    }
}

TEST_F(ScheduleReaderTest, SpeedIsKeptAcrossScriptsAndReloads)
{
    // This read only sets the speed on reader_. The main script then times a.txt at 100 baud
    // (10+75=85), and a second read gives the same result.
    read(script("schedule_temp.lst", "$B100\n"));
    const std::string main = script("schedule.lst", "a.txt\nb.txt\n");
    EXPECT_EQ(read(main), (std::vector<std::string>{at(10, "a.txt"), at(85, "b.txt")}));
    EXPECT_EQ(read(main), (std::vector<std::string>{at(10, "a.txt"), at(85, "b.txt")}));
}

TEST_F(ScheduleReaderTest, TimedLineSetsTheClockForTheNamesAfterIt)
{
    const std::string tagged = FormatQueueEntry(kNow + 3600, "a.txt");
    // A TAB-separated line as the schedule editor writes it, with Windows line ends.
    std::string tabbed = tagged;
    // Indexes 10 and 19 are the blanks after the ten-character date and after the eight-character
    // time. The entry comes back with blanks again and without the carriage returns.
    tabbed[10] = '\t';
    tabbed[19] = '\t';
    const auto entries = read(script("s.lst", tabbed + "\r\nb.txt\r\nc.txt\r\n"));
    // b.txt adds 165 s and c.txt adds 330 s more: 3600+165+330 = 3600+495.
    EXPECT_EQ(entries, (std::vector<std::string>{tagged, at(3600 + 165, "b.txt"), at(3600 + 495, "c.txt")}));
}

TEST_F(ScheduleReaderTest, PastTimedLineExpiresTheNamesAfterItUntilAFutureOne)
{
    const std::string past = FormatQueueEntry(kNow - 60, "a.txt");
    const std::string future = FormatQueueEntry(kNow + 600, "b.txt");
    const auto entries = read(script("s.lst", past + "\nb.txt\nc.txt\n" + future + "\nc.txt\n"));
    // The future line's own file, b.txt, places the following c.txt at 600+330. The c.txt before
    // that line is expired, not queued.
    EXPECT_EQ(entries, (std::vector<std::string>{future, at(600 + 330, "c.txt")}));
    // The past timed line is logged whole, while the untimed names after it are logged by name
    // alone.
    EXPECT_EQ(logs_, (std::vector<std::string>{"GetSchedule : Expired time tag " + past,
                                               "GetSchedule : Expired time tag b.txt",
                                               "GetSchedule : Expired time tag c.txt"}));
}

TEST_F(ScheduleReaderTest, UnreadableDateIsLoggedAsExpired)
{
    const auto entries = read(script("s.lst", "xx/yy/2026 10:00:00 a.txt\n"));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(logs_, std::vector<std::string>{"GetSchedule : Expired time tag xx/yy/2026 10:00:00 a.txt"});
}

TEST_F(ScheduleReaderTest, LinesOfNoOrTwoWordsAreSkippedSilently)
{
    // Only "  c.txt  " and "  a.txt" are one-word lines. c.txt's 500 characters give 82.5 s, which
    // is truncated to 82.
    const auto entries = read(script("s.lst", "\n   \n\t\na.txt b.txt\n  c.txt  \n  a.txt"));
    // Blanks around a name do not count; the last line has no line end.
    EXPECT_EQ(entries, (std::vector<std::string>{at(10, "c.txt"), at(10 + 82, "a.txt")}));
    EXPECT_TRUE(logs_.empty());
}

TEST_F(ScheduleReaderTest, MissingFileCountsAsOneCharacter)
{
    const auto entries = read(script("s.lst", "missing.txt\n$RELOAD\na.txt\n"));
    // A missing file counts as one character, 0.165 s, which truncates to 0, so all three entries
    // share offset 10.
    EXPECT_EQ(entries, (std::vector<std::string>{at(10, "missing.txt"), at(10, "$RELOAD"), at(10, "a.txt")}));
}

TEST_F(ScheduleReaderTest, LongLinesAreReadWholeAndOverlongEntriesRefused)
{
    const std::string longest(235, 'n');  // makes an entry of exactly 255 characters
    const std::string tooLong(236, 'n');
    const std::string padded = "a.txt" + std::string(400, ' ');  // one word on a long line
    const std::string longTimed = FormatQueueEntry(kNow + 60, "b.txt") + " //" + std::string(300, 'x');
    const auto entries = read(script("s.lst", longest + "\n" + tooLong + "\n" + padded + "\n" + longTimed + "\n"));
    ASSERT_EQ(entries.size(), 2u);
    // An entry is a 20-character time prefix plus the name: 20+235=255, while 20+236 is refused.
    // a.txt also lands at 10, because the missing file before it adds 0 s.
    EXPECT_EQ(entries[0], at(10, longest));
    EXPECT_EQ(entries[0].size(), 255u);
    EXPECT_EQ(entries[1], at(10, "a.txt"));
    ASSERT_EQ(logs_.size(), 2u);
    EXPECT_EQ(logs_[0], "GetSchedule : Entry longer than 255 characters refused: " + tooLong);
    // The long timed line is refused for its length, not skipped silently for having extra words.
    EXPECT_EQ(logs_[1], "GetSchedule : Entry longer than 255 characters refused: " + longTimed);
}

// A missing script, a folder and a pipe at its name: each is logged as a
// script that cannot be opened, and the pipe is not waited on (a reload on the
// user-interface thread would stop the station until something wrote to it).
TEST_F(ScheduleReaderTest, ScriptThatCannotBeOpenedIsLogged)
{
    const std::string path = (dir_ / "none.lst").string();
    const std::function<void()> plants[] = {
        [] {},
        [&] { fs::create_directory(path); },
        [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
    };
    for (const auto& plant : plants) {
        plant();
        logs_.clear();
        std::atomic<bool> done{false};
        // Starts non-empty so that a list no read ever replaced cannot pass as an empty result.
        std::vector<std::string> entries{"?"};
        std::thread reload([&] {
            entries = read(path);
            done = true;
        });
        const bool inTime = testing::eventually([&] { return done.load(); });
        // The thread must be joined before ASSERT_TRUE can leave the test, because destroying a
        // joinable std::thread calls std::terminate. Opening the pipe for writing first frees a
        // read blocked on it.
        if (!inTime) {
            // A writer that comes and goes frees the reader with an empty read.
            ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            reload.join();
        } else {
            reload.join();
        }
        ASSERT_TRUE(inTime) << "the reload waited for a writer of the pipe";
        EXPECT_TRUE(entries.empty());
        EXPECT_EQ(logs_, std::vector<std::string>{"GetSchedule : Cannot open " + path + " input file."});
        // Removes the folder or pipe so the next case starts with nothing at the path.
        fs::remove(path);
    }
}

}  // namespace
}  // namespace quorvel
