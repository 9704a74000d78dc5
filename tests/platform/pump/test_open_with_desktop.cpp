// The desktop's file handler: its chatter never reaches the terminal, and a
// failure comes back as one line.
#include "platform/DesktopEditor.h"

#include <QCoreApplication>
#include <QElapsedTimer>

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
    bool done = false;
    quorvel::platform::openWithDesktop("/tmp/some file.txt", [&](const std::string& reason) {
        failure = reason;
        done = true;
    });
    setenv("PATH", oldPath.c_str(), 1);
    QElapsedTimer timer;
    timer.start();
    // A handler that succeeds reports nothing: wait a little for a report that
    // would be wrong, longer for one that must come.
    const int limitMs = script.find("exit 0") != std::string::npos ? 500 : 10000;
    while (!done && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
