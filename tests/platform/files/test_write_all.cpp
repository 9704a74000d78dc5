// Writing a whole buffer: short writes, signals in the middle, positioned
// writes and failures.

#include "platform/files/WriteAll.h"

#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace quorvel::platform {
namespace {

std::atomic<int> gSignals{0};

void countSignal(int) { ++gSignals; }

std::string pattern(std::size_t n)
{
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        text[i] = char('a' + (i * 7 + i / 251) % 26);
    return text;
}

TEST(WriteAll, GoesOnAfterShortWritesAndSignals)
{
    // A handler without SA_RESTART: a signal that comes while the writer
    // waits for room in the pipe ends its write early, with what it wrote so
    // far or with EINTR.
    struct sigaction action{};
    struct sigaction old{};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    ASSERT_GE(::fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096), 0);

    const std::string data = pattern(256 * 1024);
    std::atomic<bool> done{false};
    bool ok = false;
    gSignals = 0;
    std::thread writer([&] {
        ok = writeAll(writeEnd.get(), data);
        done = true;
    });
    std::string got;
    char buffer[700];
    while (got.size() < data.size()) {
        if (!done)
            ::pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        ASSERT_GT(n, 0);
        got.append(buffer, std::size_t(n));
    }
    writer.join();
    ::sigaction(SIGUSR1, &old, nullptr);

    EXPECT_TRUE(ok);
    EXPECT_GT(gSignals.load(), 0);
    EXPECT_TRUE(got == data) << "the bytes arrived changed, lost or repeated";
}

TEST(WriteAll, AtAnOffsetLeavesTheFilePositionAlone)
{
    char path[] = "/tmp/quorvel-write-all-XXXXXX";
    UniqueFd fd(::mkostemp(path, O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    ::unlink(path);

    ASSERT_TRUE(writeAll(fd.get(), "hello world"));
    ASSERT_TRUE(writeAll(fd.get(), "WORLD!", off_t(6)));
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 11);
    ASSERT_TRUE(writeAll(fd.get(), "."));

    std::string text(32, '\0');
    const ssize_t n = ::pread(fd.get(), text.data(), text.size(), 0);
    ASSERT_GE(n, 0);
    text.resize(std::size_t(n));
    // The positioned write grew the file to 12 bytes; the plain one went on
    // at 11, where the position had stayed.
    EXPECT_EQ(text, "hello WORLD.");
}

TEST(WriteAll, AFailedWriteReportsItsErrno)
{
    const struct {
        const char* path;
        int flags;
        int error;
    } cases[] = {
        {"/dev/full", O_WRONLY, ENOSPC},
        {"/dev/null", O_RDONLY, EBADF},
    };
    for (const auto& c : cases) {
        UniqueFd fd(::open(c.path, c.flags | O_CLOEXEC));
        ASSERT_TRUE(fd.valid()) << c.path;
        errno = 0;
        EXPECT_FALSE(writeAll(fd.get(), std::string(10000, 'x'))) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        errno = 0;
        EXPECT_FALSE(writeAll(fd.get(), "x", off_t(0))) << c.path;
        EXPECT_NE(errno, 0) << c.path;
    }
}

}  // namespace
}  // namespace quorvel::platform
