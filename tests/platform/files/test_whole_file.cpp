// Files written whole: what a replaced name passes on to the new file.

#include "platform/files/WholeFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class WholeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("quorvel-whole-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static mode_t modeOf(const std::string& path)
    {
        struct stat info{};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
    }
    void writeWithMode(const std::string& path, mode_t mode) const
    {
        std::ofstream(path) << "old";
        ::chmod(path.c_str(), mode);
    }

    fs::path folder_;
};

// The new file keeps the permissions of a regular file it replaces, never its
// set-user-ID, set-group-ID or sticky bit, and never those of whatever a link
// points to (the link itself is replaced; its target stays as it was).
TEST_F(WholeFile, AReplacedNameLendsOnlyThePermissionBitsOfARegularFile)
{
    const std::string target = path("target");
    writeWithMode(target, 04755);
    const struct {
        const char* what;
        std::function<void(const std::string&)> plant;
        mode_t expected;
    } cases[] = {
        {"nothing", [](const std::string&) {}, 0644},
        {"regular 0640", [&](const std::string& p) { writeWithMode(p, 0640); }, 0640},
        {"regular 04755", [&](const std::string& p) { writeWithMode(p, 04755); }, 0755},
        {"regular 03777", [&](const std::string& p) { writeWithMode(p, 03777); }, 0777},
        {"link to a set-user-ID file", [&](const std::string& p) { fs::create_symlink(target, p); }, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = path("placed");
        fs::remove(name);
        c.plant(name);
        ASSERT_EQ(writeFileWhole(name, "new"), WholeFileResult::Written);
        EXPECT_EQ(modeOf(name), S_IFREG | c.expected);
        EXPECT_EQ(read(name), "new");
    }
    EXPECT_EQ(modeOf(target), S_IFREG | 04755);
    EXPECT_EQ(read(target), "old");
}

}  // namespace
}  // namespace quorvel::platform
