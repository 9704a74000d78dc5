#include "servers/AdminPassword.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace quorvel::servers {
namespace {

namespace fs = std::filesystem;

class AdminPasswordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("quorvel-admin-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        path_ = (folder_ / kAdminHashFile).string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    std::string path_;
};

TEST_F(AdminPasswordFile, AWrittenHashAcceptsItsPasswordOnlyAndIsPrivate)
{
    std::string error;
    ASSERT_TRUE(writeAdminPasswordHash(path_, "k3y of the shack", HashCost::Minimum, &error)) << error;

    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream file(path_);
    std::string contents((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(contents.find("k3y"), std::string::npos);

    const AdminPassword password = AdminPassword::load(path_);
    ASSERT_EQ(password.state(), AdminPassword::State::Set);
    EXPECT_TRUE(password.verify("k3y of the shack"));
    EXPECT_FALSE(password.verify("k3y of the shack "));
    EXPECT_FALSE(password.verify(""));
}

TEST_F(AdminPasswordFile, AMissingFileSetsNothingAndAForeignOneIsInvalid)
{
    EXPECT_EQ(AdminPassword::load(path_).state(), AdminPassword::State::NotSet);
    EXPECT_FALSE(AdminPassword().verify(""));

    std::ofstream(path_) << "secret\n";
    std::string problem;
    const AdminPassword password = AdminPassword::load(path_, &problem);
    EXPECT_EQ(password.state(), AdminPassword::State::Invalid);
    EXPECT_EQ(problem.find("secret"), std::string::npos);
    EXPECT_FALSE(password.verify("secret"));
}

TEST(AdminPeer, OnlyTheLoopbackNetworkCountsAsThisMachine)
{
    const struct {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.000.000.001", true}, {"127.000.000.002", true}, {"127.0.0.1", true},
        {"010.001.002.003", false}, {"192.000.002.001", false}, {"000.000.000.000", false},
        {"1127.0.0.1", false},      {"", false},                 {"127", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLoopbackAddress(c.address), c.loopback) << c.address;
}

}  // namespace
}  // namespace quorvel::servers
