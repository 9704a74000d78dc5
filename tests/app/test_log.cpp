#include "StationFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

using quorvel::testing::StationTest;

class Log : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        std::filesystem::create_directories("log");
    }
};

TEST_F(Log, LinesFromManyThreadsAreEachWrittenWhole)
{
    constexpr int kThreads = 8, kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                dlg_->AddLog("Worker : thread " + std::to_string(t) + " line " + std::to_string(i) +
                             std::string(100, 'x'));
        });
    for (auto& t : threads)
        t.join();
    std::istringstream file(readFile("log/20260715.log"));
    const std::regex whole(R"(^12:00:00 > Worker : thread \d line \d+x{100}$)");
    int count = 0;
    for (std::string line; std::getline(file, line); ++count)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(Log, The501stLineDropsTheFirstAndTheNewestIsSelected)
{
    for (int i = 1; i <= 501; ++i)
        dlg_->AddLog("line " + std::to_string(i));
    const auto lines = dlg_->m_logList.lines();
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines.front(), "12:00:00 > line 2");
    EXPECT_EQ(lines.back(), "12:00:00 > line 501");
    EXPECT_EQ(dlg_->m_logList.current(), 499);
}

TEST_F(Log, TextIsCutToItsFirstLineAndToTheLineLimit)
{
    struct Case {
        std::string text;
        std::string logged;
    } cases[] = {
        {"first\nsecond", "12:00:00 > first"},
        {"first\rsecond", "12:00:00 > first"},
        {"\nall after the break", "12:00:00 > "},
        {std::string(2000, 'a'), "12:00:00 > " + std::string(1023 - 11, 'a')},
    };
    for (const auto& c : cases) {
        dlg_->AddLog(c.text);
        EXPECT_EQ(dlg_->m_logList.lines().back(), c.logged);
    }
}

TEST_F(Log, TimeOfDayHasTwoDigitsEachAndMidnightStartsANewFile)
{
    clock_->advanceBy((9 * 3600 + 5 * 60 + 3) * quorvel::platform::kNanosPerSecond);  // 21:05:03
    dlg_->AddLog("evening");
    EXPECT_EQ(dlg_->m_logList.lines().back(), "21:05:03 > evening");
    clock_->advanceBy((3 * 3600) * quorvel::platform::kNanosPerSecond);  // 00:05:03 next day
    dlg_->AddLog("morning");
    EXPECT_EQ(dlg_->m_logList.lines().back(), "00:05:03 > morning");
    EXPECT_NE(readFile("log/20260716.log").find("00:05:03 > morning\n"), std::string::npos);
    EXPECT_EQ(readFile("log/20260715.log").find("morning"), std::string::npos);
}

TEST_F(Log, AMissingLogFolderShowsOneBoxAndLosesNoOtherWork)
{
    std::filesystem::remove_all("log");
    dlg_->AddLog("lost");
    ASSERT_EQ(asker_.asked.size(), 1u);
    EXPECT_EQ(asker_.asked[0], "Log Create Error: Cannot open LOG file,check for LOG directory.");
    EXPECT_TRUE(dlg_->m_logList.lines().empty());
}

// The day's file is kept open only while its name still names it: a log that
// the operator moved or deleted is made anew at the next line, and one whose
// folder has gone brings the box.
TEST_F(Log, AMovedOrDeletedLogIsMadeAnewAtTheNextLine)
{
    const std::string today = "log/20260715.log";
    const std::function<void()> takeAway[] = {
        [&] { std::filesystem::rename(today, "log/moved.log"); },
        [&] { std::filesystem::remove(today); },
    };
    for (const auto& away : takeAway) {
        dlg_->AddLog("before");
        away();
        dlg_->AddLog("after");
        EXPECT_EQ(readFile(today), "12:00:00 > after\n");
        std::filesystem::remove(today);
    }
    EXPECT_EQ(readFile("log/moved.log"), "12:00:00 > before\n");
    EXPECT_TRUE(asker_.asked.empty());

    dlg_->AddLog("listed");
    std::filesystem::remove_all("log");
    dlg_->AddLog("lost");
    ASSERT_EQ(asker_.asked.size(), 1u);
    EXPECT_EQ(asker_.asked[0], "Log Create Error: Cannot open LOG file,check for LOG directory.");
    EXPECT_EQ(dlg_->m_logList.lines().back(), "12:00:00 > listed");
}

// Only a regular file of the day's name is written: a link planted there is
// not followed (the file it points to stays as it was), a pipe is not waited
// on and a folder is no log. Each is taken away and the file made anew; its
// first line and standard error say so. A folder with something in it is left
// as it is: the log then fails as a log that cannot be opened does.
TEST_F(Log, ALinkPipeOrFolderAtTheDaysNameIsTakenAwayAndTheFileMadeAnew)
{
    namespace fs = std::filesystem;
    const std::string today = "log/20260715.log";
    writeFile("outside.txt", "keep\n");
    const std::string notice = "12:00:00 > StationLog : log/20260715.log was not a regular file, made anew";
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to a file outside", [&] { fs::create_symlink("../outside.txt", today); }},
        {"a link to nothing", [&] { fs::create_symlink("../nowhere.txt", today); }},
        {"a link to itself", [&] { fs::create_symlink("20260715.log", today); }},
        {"a hard link to a file outside", [&] { fs::create_hard_link("outside.txt", today); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(today.c_str(), 0644), 0); }},
        {"an empty folder", [&] { fs::create_directory(today); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        ::testing::internal::CaptureStderr();
        // Today's name is opened on this thread, so a wait for a reader of the
        // pipe would stop the test: it runs apart, and a reader frees it.
        std::atomic<bool> logged{false};
        std::thread writer([&] {
            dlg_->AddLog("after");
            logged = true;
        });
        const bool inTime = quorvel::testing::eventually([&] { return logged.load(); });
        if (!inTime) {
            const int reader = ::open(today.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer.join();
            ::close(reader);
        } else {
            writer.join();
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(inTime) << "the log waited for a reader of the pipe";
        EXPECT_EQ(err, notice + "\n");
        EXPECT_EQ(fs::symlink_status(today).type(), fs::file_type::regular);
        EXPECT_EQ(readFile(today), notice + "\n12:00:00 > after\n");
        const auto lines = dlg_->m_logList.lines();
        const std::vector<std::string> lastTwo(lines.end() - std::min<std::ptrdiff_t>(2, lines.size()), lines.end());
        EXPECT_EQ(lastTwo, (std::vector<std::string>{notice, "12:00:00 > after"}));
        EXPECT_EQ(readFile("outside.txt"), "keep\n");
        EXPECT_FALSE(fs::exists("nowhere.txt"));
        fs::remove(today);
    }
    EXPECT_TRUE(asker_.asked.empty());

    fs::create_directory(today);
    writeFile(today + "/kept.txt", "mine\n");
    dlg_->AddLog("lost");
    ASSERT_EQ(asker_.asked.size(), 1u);
    EXPECT_EQ(asker_.asked[0], "Log Create Error: Cannot open LOG file,check for LOG directory.");
    EXPECT_EQ(readFile(today + "/kept.txt"), "mine\n");
}

// A second name given to the day's file while the station writes it (a copy
// of the working folder made with hard links, cp -al) is a link too: the copy
// keeps the lines it has, and the log goes on in a file made anew, which says
// so, rather than writing into the copy as well.
TEST_F(Log, ACopyMadeWithHardLinksKeepsItsLinesAndTheLogGoesOnAnew)
{
    namespace fs = std::filesystem;
    const std::string today = "log/20260715.log";
    dlg_->AddLog("before the copy");
    fs::create_directory("snapshot");
    fs::create_hard_link(today, "snapshot/20260715.log");
    ::testing::internal::CaptureStderr();
    dlg_->AddLog("after the copy");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile("snapshot/20260715.log"), "12:00:00 > before the copy\n");
    EXPECT_EQ(readFile(today),
              "12:00:00 > StationLog : log/20260715.log was not a regular file, made anew\n"
              "12:00:00 > after the copy\n");
    EXPECT_EQ(fs::hard_link_count(today), 1u);
}

// The log folder may be a link (the log kept on another disk): the day's
// file is made where it points.
TEST_F(Log, ALogFolderThatIsALinkIsUsed)
{
    namespace fs = std::filesystem;
    fs::remove_all("log");
    fs::create_directory("disk2");
    fs::create_directory_symlink("disk2", "log");
    dlg_->AddLog("on another disk");
    EXPECT_EQ(readFile("disk2/20260715.log"), "12:00:00 > on another disk\n");
    EXPECT_TRUE(asker_.asked.empty());
}
