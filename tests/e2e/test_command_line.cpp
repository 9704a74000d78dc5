// The program's arguments: --help and -h print the usage and end; any other
// argument that Qt does not take is refused with the usage. Either way nothing
// is made in the working folder and nothing listens.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel::e2e {
namespace {

namespace fs = std::filesystem;

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string base = "quorvel-args-" + std::to_string(::getpid());
        folder_ = fs::temp_directory_path() / base;
        outside_ = fs::temp_directory_path() / (base + "-out");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::create_directories(outside_);
    }
    void TearDown() override
    {
        fs::remove_all(folder_);
        fs::remove_all(outside_);
    }

    struct Result {
        int status = -1;
        std::string out, err;
    };

    // Runs the program in the empty working folder, without a display (or on
    // the `display` given, Qt left to choose its platform); what it prints
    // goes to files outside that folder.
    Result run(const std::string& arguments, const std::string& display = "") const
    {
        const std::string environment = display.empty()
                                            ? "env -u DISPLAY -u WAYLAND_DISPLAY "
                                            : "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY='" + display + "' ";
        const std::string command = "cd '" + folder_.string() + "' && " + environment +
                                    "timeout -s KILL 15 '" + QUORVEL_PROGRAM + "' " + arguments + " >'" +
                                    (outside_ / "out").string() + "' 2>'" + (outside_ / "err").string() +
                                    "' </dev/null";
        const int status = std::system(command.c_str());
        Result result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read(outside_ / "out");
        result.err = read(outside_ / "err");
        return result;
    }
    static std::string read(const fs::path& path)
    {
        std::ifstream file(path);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    bool folderEmpty() const { return fs::is_empty(folder_); }

    fs::path folder_, outside_;
};

TEST_F(CommandLine, HelpPrintsTheUsageAndStartsNothing)
{
    const Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* part : {"working folder", "QUORVEL_COM", "QUORVEL_AUDIO_FILE", "--set-admin-password"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << " in\n" << help.out;
    EXPECT_TRUE(folderEmpty());

    // The short form, and Qt's own options beside it, which Qt takes.
    for (const char* arguments : {"-h", "-platform offscreen --help", "-reverse -h"}) {
        SCOPED_TRACE(arguments);
        const Result same = run(arguments);
        EXPECT_EQ(same.status, 0);
        EXPECT_EQ(same.out, help.out);
        EXPECT_EQ(same.err, "");
        EXPECT_TRUE(folderEmpty());
    }
}

TEST_F(CommandLine, AnyOtherArgumentIsRefusedWithTheUsage)
{
    const std::string usage = run("--help").out;
    ASSERT_FALSE(usage.empty());
    for (const char* arguments : {"--bogus", "data", "--help extra", "-platform offscreen -x", "--set-admin-password now"}) {
        SCOPED_TRACE(arguments);
        const Result refused = run(arguments);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find(usage), std::string::npos) << refused.err;
        EXPECT_TRUE(folderEmpty());
    }
}

TEST_F(CommandLine, ADisplayThatCannotBeOpenedIsReportedAndTheArgumentsAreStillJudged)
{
    const std::string display = deadXDisplay();
    ASSERT_FALSE(display.empty());
    const std::string usage = run("--help").out;
    const std::string reported = "quorvel: cannot open the display \"" + display + "\"; running without a window\n";

    const Result refused = run("--bogus", display);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, reported + "quorvel: arguments not understood: --bogus\n\n" + usage);

    // Qt's options still count: its own -display, and a -platform that names xcb.
    for (const char* arguments : {"-reverse --help", "-platform xcb --help"}) {
        SCOPED_TRACE(arguments);
        const Result help = run(arguments, display);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, usage);
        EXPECT_EQ(help.err, reported);
    }
    const Result named = run("-display " + display + " --help", ":0.0");
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.err, reported);
    EXPECT_TRUE(folderEmpty());
}

}  // namespace
}  // namespace quorvel::e2e
