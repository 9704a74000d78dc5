// The real termios2 line on a real pseudo-terminal: what reaches the far end,
// exclusive use, the settings left on the device, pacing on the clock, write
// errors and closing under a waiting writer.
#include "platform/serial/SerialLineFactory.h"
#include "platform/serial/TermiosSerialDevice.h"
#include "SerialTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace quorvel::platform;
using namespace quorvel::platform::test;

namespace {

const SerialLineFormat kAscii9600{9600, 8, 0};
const SerialLineFormat kBaudot45{45, 5, 1};

class PtyLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    std::unique_ptr<SerialLine> makeLine() { return realSerialLineFactory(clock)(); }

    VirtualClock clock;
    PtyPair pty;
    ScopedEnv com1{"QUORVEL_COM1", pty.slavePath()};
};

bool anyContains(const std::vector<std::string>& texts, const std::string& part)
{
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST_F(PtyLine, BytesReachTheFarEndUnchangedLineEndsIncluded)
{
    auto line = makeLine();
    const auto opened = line->open("COM1", kAscii9600);
    ASSERT_TRUE(opened.opened) << opened.error;
    EXPECT_TRUE(opened.warnings.empty());
    EXPECT_EQ(line->portName(), "COM1");

    const std::vector<std::uint8_t> bytes = {'R', 'Y', 10, 13, 10, 0, 27, 31, 0x7F, 0x80, 0xFF};
    EXPECT_EQ(sendPumped(clock, *line, bytes).size(), bytes.size());
    EXPECT_EQ(pty.read(bytes.size()), bytes);
    EXPECT_EQ(line->writeError(), std::nullopt);
}

TEST_F(PtyLine, APseudoTerminalKeepingItsFramingIsNotedOnce)
{
    // A pseudo-terminal always keeps 8 data bits: one note says why, not a
    // warning at every open, and the port is open all the same.
    auto line = makeLine();
    const auto opened = line->open("COM1", kBaudot45);
    ASSERT_TRUE(opened.opened) << opened.error;
    ASSERT_EQ(opened.warnings.size(), 1u);
    EXPECT_NE(opened.warnings[0].find("note: COM1 (" + pty.slavePath() + ") is a pseudo-terminal"),
              std::string::npos)
        << opened.warnings[0];
    EXPECT_FALSE(anyContains(opened.warnings, "data bits, not"));
    line->close();
    const auto again = line->open("COM1", kBaudot45);
    ASSERT_TRUE(again.opened) << again.error;
    EXPECT_TRUE(again.warnings.empty()) << again.warnings[0];
}

TEST_F(PtyLine, LeavesTheDeviceRawAndAtSpeedZeroWhenClosed)
{
    // Hold the device open ourselves, so that its settings outlive the line.
    const int held = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    auto line = makeLine();
    ASSERT_TRUE(line->open("COM1", kAscii9600).opened);

    termios t{};
    ASSERT_EQ(tcgetattr(held, &t), 0);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (CRTSCTS | PARENB | CSTOPB), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & HUPCL, 0u);

    line->close();
    ASSERT_EQ(tcgetattr(held, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B0));  // the next open raises no line
    EXPECT_NE(t.c_cflag & HUPCL, 0u);
    ::close(held);
}

TEST_F(PtyLine, PortIsOursAloneWhileOpenAndFreeAfterClose)
{
    auto first = makeLine();
    auto second = makeLine();
    ASSERT_TRUE(first->open("COM1", kAscii9600).opened);

    const auto refused = second->open("COM1", kAscii9600);
    EXPECT_FALSE(refused.opened);
    EXPECT_FALSE(second->isOpen());
    EXPECT_NE(refused.error.find("in use"), std::string::npos) << refused.error;
    EXPECT_FALSE(probeSerialPort(1));

    first->close();
    EXPECT_FALSE(first->isOpen());
    EXPECT_TRUE(probeSerialPort(1));
    EXPECT_TRUE(second->open("COM1", kAscii9600).opened);
}

TEST_F(PtyLine, ProbeFindsOnlyOpenableTerminals)
{
    char regular[] = "/tmp/quorvel-serial-XXXXXX";
    const int fd = mkstemp(regular);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ScopedEnv com2("QUORVEL_COM2", "/nonexistent/ttyX");
    ScopedEnv com3("QUORVEL_COM3", std::string(regular));
    ScopedEnv com4("QUORVEL_COM4", "/dev/null");  // a character device, not a terminal
    auto line = makeLine();

    EXPECT_TRUE(line->probe(1));
    EXPECT_FALSE(line->probe(2));
    EXPECT_FALSE(line->probe(3));
    EXPECT_FALSE(line->probe(4));
    EXPECT_FALSE(line->probe(0));
    EXPECT_FALSE(line->probe(9));

    const auto notTty = line->open("COM3", kAscii9600);
    EXPECT_FALSE(notTty.opened);
    EXPECT_NE(notTty.error.find("not a serial device"), std::string::npos) << notTty.error;
    EXPECT_FALSE(line->open("COM2", kAscii9600).opened);
    std::remove(regular);
}

TEST_F(PtyLine, NamesThatAreNoPortOpenNothing)
{
    auto line = makeLine();
    for (const char* name : {"NULL", "Disabled", "COM9", "com1", "COM1 "}) {
        SCOPED_TRACE(name);
        const auto r = line->open(name, kAscii9600);
        EXPECT_FALSE(r.opened);
        EXPECT_NE(r.error.find("is not a serial port"), std::string::npos) << r.error;
        EXPECT_FALSE(line->isOpen());
    }
    // Nothing held the device meanwhile.
    EXPECT_TRUE(probeSerialPort(1));
}

TEST_F(PtyLine, ByteAt45BaudTakesSevenAndAHalfBitsOnTheClock)
{
    auto line = makeLine();
    ASSERT_TRUE(line->open("COM1", kBaudot45).opened);
    std::atomic<int> wakes{0};
    line->setWakeCallback([&] { ++wakes; });
    const Nanos charNs = 166'666'667;  // 7.5 / 45 s
    ASSERT_EQ(line->characterTimeNs(), charNs);

    const Nanos start = clock.monotonicNs();
    ASSERT_TRUE(line->submitByte(0x1F));
    EXPECT_FALSE(line->submitByte(0x1F));  // one byte in flight at a time
    ASSERT_TRUE(clock.waitUntilParticipantsIdle(10 * kNanosPerSecond));
    EXPECT_EQ(clock.nextSleeperDeadline(), start + charNs);
    clock.advanceTo(start + charNs - 1);
    ASSERT_TRUE(clock.waitUntilParticipantsIdle(10 * kNanosPerSecond));
    EXPECT_TRUE(line->writeBusy());
    EXPECT_EQ(wakes.load(), 0);

    ASSERT_TRUE(runClockUntil(clock, [&] { return !line->writeBusy(); }));
    EXPECT_EQ(clock.monotonicNs(), start + charNs);
    EXPECT_EQ(wakes.load(), 1);

    // Back to back, each byte one character time after the one before.
    const auto doneAt = sendPumped(clock, *line, {3, 25, 8, 8});
    ASSERT_EQ(doneAt.size(), 4u);
    for (std::size_t i = 0; i < doneAt.size(); ++i)
        EXPECT_EQ(doneAt[i], start + Nanos(i + 2) * charNs);
    EXPECT_EQ(wakes.load(), 5);
}

TEST_F(PtyLine, BlockingWriteFromAWorkerIsPacedToo)
{
    auto line = makeLine();
    ASSERT_TRUE(line->open("COM1", kBaudot45).opened);
    std::atomic<bool> finished{false};
    std::vector<bool> results;
    clock.addParticipant();  // before the thread runs, so the clock waits for it
    std::thread worker([&] {
        for (std::uint8_t b : {1, 2, 3})
            results.push_back(line->writeByte(b));
        finished = true;
        clock.removeParticipant();
    });
    ASSERT_TRUE(runClockUntil(clock, [&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(results, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(clock.monotonicNs(), 3 * line->characterTimeNs());
    EXPECT_EQ(pty.read(3), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(PtyLine, HungUpDeviceIsReportedOnceNotRetriedForever)
{
    auto line = makeLine();
    ASSERT_TRUE(line->open("COM1", kAscii9600).opened);
    ASSERT_EQ(sendPumped(clock, *line, {'A'}).size(), 1u);
    pty.closeMaster();  // the far end is gone: writes now fail with EIO

    ASSERT_TRUE(line->submitByte('B'));
    ASSERT_TRUE(runClockUntil(clock, [&] { return !line->writeBusy(); }));
    const auto error = line->writeError();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("COM1"), std::string::npos) << *error;
    EXPECT_FALSE(line->submitByte('C'));
    EXPECT_FALSE(line->writeByte('C'));
    EXPECT_TRUE(line->isOpen());

    line->close();  // what the caller does after logging the error
    EXPECT_EQ(line->writeError(), std::nullopt);
    EXPECT_FALSE(line->isOpen());
}

TEST_F(PtyLine, CloseUnderAWaitingWriterLosesAndMisdirectsNothing)
{
    auto line = makeLine();
    ASSERT_TRUE(line->open("COM1", kBaudot45).opened);

    // 'A' is in flight; a worker waits in writeByte('B') behind it.
    ASSERT_TRUE(line->submitByte('A'));
    std::atomic<int> waiterResult{-1};
    clock.addParticipant();
    std::thread waiter([&] {
        waiterResult = line->writeByte('B') ? 1 : 0;
        clock.removeParticipant();
    });
    ASSERT_TRUE(clock.waitUntilParticipantsIdle(10 * kNanosPerSecond));
    EXPECT_EQ(waiterResult.load(), -1);

    // Close, and open the same name on another device at once: the new
    // descriptor may well reuse the old number.
    line->close();
    waiter.join();
    EXPECT_EQ(waiterResult.load(), 0);
    PtyPair other;
    ASSERT_TRUE(other.ok());
    ScopedEnv moved("QUORVEL_COM1", other.slavePath());
    ASSERT_TRUE(line->open("COM1", kAscii9600).opened);

    // 'A' finishes its character time; only then is the line free again.
    EXPECT_TRUE(line->writeBusy());
    EXPECT_FALSE(line->submitByte('C'));
    ASSERT_TRUE(runClockUntil(clock, [&] { return !line->writeBusy(); }));
    ASSERT_EQ(sendPumped(clock, *line, {'C'}).size(), 1u);

    // 'B' went nowhere; 'A' reached the old device unless the close purged it
    // in flight (it was never reported sent); the new device has 'C' alone.
    const auto old = pty.read(2, 200);
    EXPECT_TRUE(old.empty() || old == std::vector<std::uint8_t>{'A'});
    EXPECT_EQ(other.read(2, 200), (std::vector<std::uint8_t>{'C'}));
}

// On the real clock, a worker writing as fast as the line allows while the
// owner closes: the close returns, the worker stops, and the far end has
// exactly the bytes reported sent, plus at most the one in flight (which the
// close's purge may also have cut off).
TEST(PtyLineRealClock, CloseWhileAWorkerWritesEndsCleanly)
{
    RealClock clock;
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ScopedEnv com1("QUORVEL_COM1", pty.slavePath());
    auto line = realSerialLineFactory(clock)();
    ASSERT_TRUE(line->open("COM1", {4800, 8, 0}).opened);

    std::atomic<int> sent{0};
    std::thread worker([&] {
        while (line->writeByte(std::uint8_t('a' + sent % 26)))
            ++sent;
    });
    while (sent.load() < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    line->close();
    worker.join();

    const auto got = pty.read(10'000, 200);
    EXPECT_GE(got.size(), std::size_t(sent.load()));
    EXPECT_LE(got.size(), std::size_t(sent.load()) + 1);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], std::uint8_t('a' + i % 26)) << "at " << i;
}
