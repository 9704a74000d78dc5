// The user's protection for stored secrets, with keys in the test's own folder.
#include "platform/secrets/UserSecrets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder under the temporary directory, named by process id and test name,
// so tests and parallel runs never share a key. HOME is saved here and put back in TearDown, and
// XDG_CONFIG_HOME is unset there, because tests change both.
class UserSecretsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("quorvel-secrets-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing the folder first clears whatever an earlier aborted run left behind, so a key
        // made on first use really is new.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const char* home = std::getenv("HOME");
        // When getenv returns null, because HOME is unset, the value is saved as an empty string.
        savedHome_ = home ? home : "";
    }
    void TearDown() override
    {
        setenv("HOME", savedHome_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(folder_);
    }
    // Each name is a separate pretend user's configuration root. For example, keyPath("b") is
    // folder_/b/quorvel/config.key, so "a", "b" and "c" never see each other's key.
    std::string keyPath(const std::string& name = "a") { return (folder_ / name / "quorvel/config.key").string(); }
    static int modeOf(const fs::path& path)
    {
        struct stat info{};
        // Masking with 07777 keeps the permission bits and drops the file type, so a file compares
        // directly with 0600. A failed stat, such as for a missing path, gives -1, which matches
        // no expected mode.
        return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    }
    static std::string readAll(const std::string& path)
    {
        // The file is read in binary so the length counts raw key bytes. A missing file reads as
        // an empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder_;
    std::string savedHome_;
};

// HOME stays fixed while XDG_CONFIG_HOME changes per case. Only an absolute value is used, and a
// trailing slash adds no extra separator. Relative, empty and unset values all fall back to
// HOME/.config.
TEST_F(UserSecretsTest, TheKeyFileFollowsTheUsersConfigurationFolder)
{
    setenv("HOME", "/home/op", 1);
    struct Case {
        const char* xdg;  // null: unset
        const char* path;
    } cases[] = {
        {"/srv/cfg", "/srv/cfg/quorvel/config.key"},
        {"/srv/cfg/", "/srv/cfg/quorvel/config.key"},
        {"relative/cfg", "/home/op/.config/quorvel/config.key"},  // not absolute: ignored
        {"", "/home/op/.config/quorvel/config.key"},
        {nullptr, "/home/op/.config/quorvel/config.key"},
    };
    for (const auto& c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(userKeyFilePath(), c.path) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(UserSecretsTest, ProtectsIntoOnePrintableWordThatOnlyItsKeyOpens)
{
    const UserSecrets secrets(keyPath());
    const std::string clear = "link password with blanks, \t and \xe9";
    const auto word = secrets.protect(clear);
    ASSERT_TRUE(word);
    EXPECT_TRUE(UserSecrets::isProtected(*word));
    // Offset 5 skips the "ENC1:" prefix used in the failing cases below. Every later character
    // must be a letter, a digit, '-' or '_'.
    EXPECT_TRUE(std::all_of(word->begin() + 5, word->end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    })) << *word;
    EXPECT_EQ(word->find("password"), std::string::npos);
    EXPECT_NE(*secrets.protect(clear), *word);  // a fresh nonce every time
    EXPECT_EQ(secrets.unprotect(*word), clear);
    // Empty text still protects to a word and opens back to empty.
    EXPECT_EQ(secrets.unprotect(*secrets.protect("")), "");

    // The key, made on first use, is the user's alone.
    EXPECT_EQ(modeOf(keyPath()), 0600);
    // Both the quorvel folder and the per-user folder above it are created 0700.
    EXPECT_EQ(modeOf(fs::path(keyPath()).parent_path()), 0700);
    EXPECT_EQ(modeOf(fs::path(keyPath()).parent_path().parent_path()), 0700);
    // A good key file holds exactly 32 bytes, which is the length the damaged-key test below
    // violates.
    EXPECT_EQ(readAll(keyPath()).size(), 32u);

    // Another user's key, a damaged word, no key at all: nothing opens, and the
    // reason never repeats the word.
    const UserSecrets other(keyPath("b"));
    ASSERT_TRUE(other.protect("x"));
    std::string tampered = *word;
    // Character 10 lies past the prefix. Replacing it with 'A', or with 'B' if it already was 'A',
    // changes the word in every case.
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
    struct Case {
        const UserSecrets* secrets;
        std::string word;
    } failing[] = {
        {&other, *word},
        {&secrets, tampered},
        {&secrets, "ENC1:"},
        {&secrets, "ENC1:not base64!"},
        {&secrets, "plain"},
    };
    // Each failure must give a non-empty reason that never contains the word itself.
    for (const auto& c : failing) {
        std::string error;
        EXPECT_FALSE(c.secrets->unprotect(c.word, &error)) << c.word;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find(c.word), std::string::npos);
    }
    const UserSecrets none(keyPath("c"));
    std::string error;
    EXPECT_FALSE(none.unprotect(*word, &error));
    EXPECT_NE(error.find("no key file"), std::string::npos);
    // Unprotecting with a missing key reports "no key file" and leaves the path absent. Only
    // protect creates a key.
    EXPECT_FALSE(fs::exists(keyPath("c")));  // opening never makes a key
}

// A 5-byte key file is refused as damaged, and it is left byte for byte as it was rather than
// being overwritten with a fresh key.
TEST_F(UserSecretsTest, ADamagedKeyFileIsNeverReplaced)
{
    fs::create_directories(fs::path(keyPath()).parent_path());
    std::ofstream(keyPath(), std::ios::binary) << "short";
    std::string error;
    EXPECT_FALSE(UserSecrets(keyPath()).protect("x", &error));
    EXPECT_NE(error.find("is damaged"), std::string::npos);
    EXPECT_EQ(readAll(keyPath()), "short");
}

}  // namespace
}  // namespace quorvel::platform
