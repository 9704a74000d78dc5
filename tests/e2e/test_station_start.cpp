// Starting a station: one station to a folder (a second start in a working
// folder that a station runs in, or in one configured with the same data
// folder, says who holds it and ends before it listens, reads the queue or
// writes anything; --help and --set-admin-password still work there
// meanwhile), and a display that cannot be opened makes a station without a
// window, not an abort.
#include "ProgramHarness.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

using namespace quorvel::e2e;

namespace {

const std::string kStarted = "***** Quorvel has been STARTED *****";
// The last line of the start-up of a station with every listener off: after it
// an idle station logs nothing more.
const std::string kStartUpDone = "Admin Telnet Port disabled";

class StationStart : public ProgramTest {
protected:
    // A station in `folder`: no port, no listeners, the data folder `data`.
    static void writeSettings(const fs::path& folder, const std::string& data)
    {
        std::ofstream(folder / "Quorvel.ini", std::ios::binary) << "QELTCOMMPORT=\"NULL\"\r\n"
                                                                   "QELTEMAILSMTPPORTS=0,0\r\n"
                                                                   "QELTTELNETPORTNUMBER=0\r\n"
                                                                   "QELTADMINPORTNUMBER=0\r\n"
                                                                   "QELTDATAPATH=\"" + data + "\"\r\n";
    }
    static std::vector<std::pair<std::string, std::string>> environment()
    {
        std::vector<std::pair<std::string, std::string>> env;
        for (int n = 1; n <= 8; ++n)
            env.emplace_back("QUORVEL_COM" + std::to_string(n), "/nonexistent/quorvel-no-such-port");
        return env;
    }
    // Starts a station in `folder` and waits until its start-up is over.
    static std::unique_ptr<Program> startStation(const fs::path& folder)
    {
        auto station = std::make_unique<Program>(folder, environment());
        EXPECT_TRUE(waitForLogLine(*station, folder, kStartUpDone, std::chrono::seconds(30)))
            << readAll(folder / "stdout.txt");
        return station;
    }
    // Starts a second station in `folder`, printing outside it, and expects it
    // to end at once with status 1 and `message` alone, leaving `folder` as it was.
    void expectRefused(const fs::path& folder, const std::string& message)
    {
        const std::string logBefore = dailyLogs(folder);
        const fs::path output = folder_ / "second-start.txt";
        Program second(folder, environment(), output);
        ASSERT_TRUE(second.started());
        const auto status = second.waitExit(std::chrono::seconds(20));
        ASSERT_TRUE(status) << "the second station runs on:\n" << readAll(output);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
        EXPECT_EQ(readAll(output), message);
        EXPECT_EQ(dailyLogs(folder), logBefore);
    }
};

TEST_F(StationStart, ASecondStartInTheWorkingFolderEndsAtOnceAndNamesTheStationThatRuns)
{
    writeSettings(folder_, "data/");
    write("data/schedule.lst", "");
    const auto first = startStation(folder_);
    ASSERT_FALSE(first->exited());
    const std::string lockFile = readAll(folder_ / ".quorvel.lock");
    EXPECT_EQ(lockFile, std::to_string(first->pid()) + "\n");
    EXPECT_EQ(readAll(folder_ / "data/.quorvel.lock"), lockFile);

    expectRefused(folder_, "quorvel: another station (PID " + std::to_string(first->pid()) + ") runs in " +
                               folder_.string() + "\n");

    // The commands that start no station take no lock.
    const std::string in = "cd '" + folder_.string() + "' && ";
    const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(QUORVEL_PROGRAM) + "' ";
    EXPECT_EQ(std::system((in + program + "--help >/dev/null").c_str()), 0);
    EXPECT_EQ(std::system((in + "printf 'pass word\\n' | " + program + "--set-admin-password >/dev/null").c_str()), 0);
    EXPECT_TRUE(fs::exists(folder_ / "QuorvelAdmin.hash"));

    // Once the first has ended, a station starts there again.
    first->signal(SIGTERM);
    ASSERT_TRUE(first->waitExit(std::chrono::seconds(20)));
    const auto again = startStation(folder_);
    EXPECT_FALSE(again->exited());
}

TEST_F(StationStart, TwoWorkingFoldersConfiguredWithOneDataFolderDoNotShareIt)
{
    const fs::path shared = folder_ / "shared";
    const fs::path one = folder_ / "one", two = folder_ / "two";
    fs::create_directories(shared);
    fs::create_directories(one);
    fs::create_directories(two);
    writeSettings(one, shared.string() + "/");
    writeSettings(two, "../shared");
    const auto first = startStation(one);
    ASSERT_FALSE(first->exited());

    expectRefused(two, "quorvel: another station (PID " + std::to_string(first->pid()) + ") runs in " +
                           shared.string() + "\n");
    EXPECT_FALSE(fs::exists(two / "log"));

    // The refused start held its own working folder only while it started.
    first->signal(SIGTERM);
    ASSERT_TRUE(first->waitExit(std::chrono::seconds(20)));
    const auto second = startStation(two);
    EXPECT_FALSE(second->exited());
}

// What was planted at the lock files' names (a folder, a hard link to a file
// outside) is made anew: the second start is kept out, and the file outside
// keeps its text. Before, folders at both names let two stations run on one
// data folder, and the hard link got the station's ID written over its text.
TEST_F(StationStart, ThingsPlantedAtTheLockNamesDoNotLetASecondStationIn)
{
    writeSettings(folder_, "data/");
    write("data/schedule.lst", "");
    const fs::path outside = folder_.string() + "-outside.txt";
    std::ofstream(outside, std::ios::binary) << "precious line\n";
    fs::create_hard_link(outside, folder_ / ".quorvel.lock");
    fs::create_directory(folder_ / "data/.quorvel.lock");
    const auto first = startStation(folder_);
    ASSERT_FALSE(first->exited());
    EXPECT_EQ(readAll(folder_ / ".quorvel.lock"), std::to_string(first->pid()) + "\n");
    EXPECT_EQ(readAll(folder_ / "data/.quorvel.lock"), std::to_string(first->pid()) + "\n");
    EXPECT_EQ(readAll(outside), "precious line\n");
    expectRefused(folder_, "quorvel: another station (PID " + std::to_string(first->pid()) + ") runs in " +
                               folder_.string() + "\n");
    first->signal(SIGTERM);
    ASSERT_TRUE(first->waitExit(std::chrono::seconds(20)));
    fs::remove(outside);
}

// A folder with something in it at a lock file's name is someone's: the
// station does not start there, and says why.
TEST_F(StationStart, AFolderThatIsNotEmptyAtALockNameKeepsTheStationFromStarting)
{
    writeSettings(folder_, "data/");
    fs::create_directories(folder_ / "data/.quorvel.lock");
    write("data/.quorvel.lock/notes.txt", "mine\n");
    expectRefused(folder_, "quorvel: " + folder_.string() +
                               "/data/.quorvel.lock is a folder that is not empty; remove it to start a station "
                               "here\n");
    EXPECT_EQ(readAll(folder_ / "data/.quorvel.lock/notes.txt"), "mine\n");
}

TEST_F(StationStart, ADisplayThatCannotBeOpenedGivesAStationWithoutAWindow)
{
    const std::string display = deadXDisplay();
    ASSERT_FALSE(display.empty());
    writeSettings(folder_, "data/");
    auto env = environment();
    env.emplace_back("DISPLAY", display);
    Program station(folder_, env);
    ASSERT_TRUE(waitForLogLine(station, folder_, kStarted, std::chrono::seconds(30)))
        << readAll(folder_ / "stdout.txt");
    const std::string printed = readAll(folder_ / "stdout.txt");
    EXPECT_NE(printed.find("quorvel: cannot open the display \"" + display + "\"; running without a window\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("; no display: running without a window\n"), std::string::npos) << printed;

    station.signal(SIGTERM);
    const auto status = station.waitExit(std::chrono::seconds(20));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

}  // namespace
