// The desktop's file handler: its chatter never reaches the terminal, and a
// failure comes back as one line.
#include "platform/DesktopEditor.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// Runs `xdg-open` from a folder of the test's own, holding `script` (none
// when empty), and returns the failure line, if any.
std::optional<std::string> openWith(const std::string& script)
{
    const auto folder = std::filesystem::temp_directory_path() / ("quorvel-xdg-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (!script.empty()) {
        std::ofstream(folder / "xdg-open") << "#!/bin/sh\n" << script << "\n";
        std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    }
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", folder.c_str(), 1);

    std::optional<std::string> failure;
    quorvel::platform::openWithDesktop("/tmp/some file.txt", [&](const std::string& reason) { failure = reason; });
    setenv("PATH", oldPath.c_str(), 1);
    // The handler has ended, and the station has let go of it, once nothing
    // it started runs any more: a failure has been reported by then.
    EXPECT_TRUE(QTest::qWaitFor([] { return quorvel::platform::desktopProgramsRunning() == 0; }, 10000));
    std::filesystem::remove_all(folder);
    return failure;
}

}  // namespace

TEST(OpenWithDesktop, AFailingHandlerIsOneLineAndASucceedingOneIsSilent)
{
    EXPECT_EQ(openWith("echo >&2\necho 'xdg-open: no method available for opening' \"$1\" >&2\necho more >&2\nexit 3"),
              "xdg-open: no method available for opening /tmp/some file.txt");
    EXPECT_EQ(openWith("exit 4"), "xdg-open ended with status 4");
    EXPECT_EQ(openWith("echo opened \"$1\"\nexit 0"), std::nullopt);
    const auto missing = openWith("");
    ASSERT_TRUE(missing.has_value());
    EXPECT_NE(missing->find("xdg-open cannot be started"), std::string::npos) << *missing;
}
