// `quorvel --set-admin-password` stores a hash that the ADMIN login accepts,
// readable by the user only, and leaves an existing one alone when no
// password comes.
#include "servers/AdminPassword.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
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
        folder_ = fs::temp_directory_path() / ("quorvel-setpw-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    int run(const std::string& input) const
    {
        const std::string command = "cd '" + folder_.string() + "' && printf '" + input + "' | '" +
                                    QUORVEL_PROGRAM + "' --set-admin-password >out.txt 2>&1";
        return std::system(command.c_str());
    }
    std::string output() const
    {
        std::ifstream file(folder_ / "out.txt");
        return {std::istreambuf_iterator<char>(file), {}};
    }
    std::string hashPath() const { return (folder_ / servers::kAdminHashFile).string(); }

    fs::path folder_;
};

TEST_F(SetAdminPassword, StoresAPrivateHashThatTheLoginAcceptsAndNeverThePassword)
{
    ASSERT_EQ(run("Sh4ck pass\\n"), 0) << output();
    EXPECT_EQ(output().find("Sh4ck"), std::string::npos);

    struct stat info {};
    ASSERT_EQ(::stat(hashPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto password = servers::AdminPassword::load(hashPath());
    ASSERT_TRUE(password.isSet());
    EXPECT_TRUE(password.verify("Sh4ck pass"));
    EXPECT_FALSE(password.verify("sh4ck pass"));

    // No password on the input: the stored one stays.
    EXPECT_NE(run(""), 0);
    EXPECT_NE(output().find("unchanged"), std::string::npos) << output();
    EXPECT_TRUE(servers::AdminPassword::load(hashPath()).verify("Sh4ck pass"));
}

}  // namespace
}  // namespace quorvel::e2e
