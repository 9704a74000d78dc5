// `quorvel --set-admin-password` stores a hash that the ADMIN login accepts,
// readable by the user only, and leaves an existing one alone when no
// password comes.
#include "servers/AdminPassword.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel::e2e {
namespace {

namespace fs = std::filesystem;

class SetAdminPassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test runs going at the same time on one machine out of
        // each other's folders.
        folder_ = fs::temp_directory_path() / ("quorvel-setpw-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    int run(const std::string& input) const
    {
        // The program runs with this folder as its working folder, so the hash lands at hashPath()
        // and Quorvel.ini is looked for here. The input passes through printf, so the literal
        // "\\n" reaches it as backslash-n and becomes a newline.
        const std::string command = "cd '" + folder_.string() + "' && printf '" + input + "' | '" +
                                    QUORVEL_PROGRAM + "' --set-admin-password >out.txt 2>err.txt";
        // std::system returns the raw wait status: zero means a normal exit with code 0, and
        // WEXITSTATUS takes out the exit code.
        return std::system(command.c_str());
    }
    std::string read(const char* name) const
    {
        std::ifstream file(folder_ / name);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    // Joining both streams lets a failed assertion show everything the program printed, and lets
    // the password be checked absent from either.
    std::string output() const { return read("out.txt") + read("err.txt"); }
    std::string hashPath() const { return (folder_ / servers::kAdminHashFile).string(); }

    fs::path folder_;
};

TEST_F(SetAdminPassword, StoresAPrivateHashThatTheLoginAcceptsAndNeverThePassword)
{
    ASSERT_EQ(run("Sh4ck pass\\n"), 0) << output();
    EXPECT_EQ(output().find("Sh4ck"), std::string::npos);

    struct stat info {};
    ASSERT_EQ(::stat(hashPath().c_str(), &info), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto password = servers::AdminPassword::load(hashPath());
    ASSERT_TRUE(password.isSet());
    EXPECT_TRUE(password.verify("Sh4ck pass"));
    // Differs only in the case of one letter, so the check is case-sensitive.
    EXPECT_FALSE(password.verify("sh4ck pass"));

    // No password on the input: the stored one stays.
    EXPECT_NE(run(""), 0);
    EXPECT_NE(output().find("unchanged"), std::string::npos) << output();
    // The hash written by the first run still verifies after the refused run.
    EXPECT_TRUE(servers::AdminPassword::load(hashPath()).verify("Sh4ck pass"));
}

TEST_F(SetAdminPassword, NamesTheFileItWroteAndWarnsOutsideAStationsWorkingFolder)
{
    const std::string written = "Quorvel: ADMIN password set; its hash is in " + hashPath() + "\n";
    ASSERT_EQ(run("pass word\\n"), 0) << output();
    EXPECT_EQ(read("out.txt"), written);
    EXPECT_EQ(read("err.txt"), "Quorvel: warning: no Quorvel.ini in " + folder_.string() +
                                   ": probably not a station's working folder (a station reads "
                                   "QuorvelAdmin.hash in its own)\n");

    // A Quorvel.ini in the folder marks it as a station's working folder, and the next run warns
    // of nothing.
    std::ofstream(folder_ / "Quorvel.ini") << "QELTCOMMPORT=\"NULL\"\n";
    ASSERT_EQ(run("pass word\\n"), 0) << output();
    EXPECT_EQ(read("out.txt"), written);
    EXPECT_EQ(read("err.txt"), "");
}

TEST_F(SetAdminPassword, APasswordOfBlanksOnlyIsRefusedLikeAnEmptyOne)
{
    std::ofstream(folder_ / "Quorvel.ini") << "QELTCOMMPORT=\"NULL\"\n";
    // Each input holds only blanks before its newline. Since no hash existed before, its absence
    // shows nothing was written.
    for (const char* blanks : {"\\n", "   \\n", " \\t \\r\\n"}) {
        SCOPED_TRACE(blanks);
        EXPECT_EQ(WEXITSTATUS(run(blanks)), 1);
        EXPECT_EQ(read("err.txt"), "Quorvel: no password given; the ADMIN password is unchanged\n");
        EXPECT_FALSE(fs::exists(hashPath()));
    }
}

}  // namespace
}  // namespace quorvel::e2e
