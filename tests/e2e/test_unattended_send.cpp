// The real program, unattended: started without a display in a working folder
// whose settings file names COM1, enables the scheduler at start-up and turns
// No Timer on, and whose schedule.lst names one small file. COM1 is a
// pseudo-terminal; the test reads the five-bit codes at its other end, finds
// the log lines of the send in the day's log file, and ends the program with
// SIGTERM. Every wait is bounded: a program that hangs fails the test quickly.
#include "ProgramHarness.h"

#include <functional>
#include <memory>

using namespace quorvel::e2e;

namespace {

class UnattendedSend : public ProgramTest {
protected:
    // The station of these tests: COM1 is `pty`, no listeners, the scheduler on
    // at start under No Timer, and schedule.lst naming `file`.
    std::unique_ptr<Program> startStation(const Pty& pty, const std::string& file)
    {
        write("Quorvel.ini",
              "// End-to-end station: one port, no listeners, scheduler on at start\r\n"
              "QELTCALLSIGN=\"e2etest\"\r\n"
              "QELTCOMMPORT=\"COM1\"\r\n"
              "MODE=\"MILITARY\"\r\n"
              "BAUD=\"B45\"\r\n"
              "QELTEMAILSMTPPORTS=0,0\r\n"
              "QELTTELNETPORTNUMBER=0\r\n"
              "QELTADMINPORTNUMBER=0\r\n"
              "QELTSCHEDULERENABLE=1\r\n"
              "QELTSCHEDULERSTARTENABLED=1\r\n"
              "QELTNOTIMER=1\r\n");
        write("data/schedule.lst", file + "\r\n");
        return std::make_unique<Program>(folder_, stationEnvironment(pty));
    }
};

}  // namespace

TEST_F(UnattendedSend, TheScheduledFileGoesOutOnTheSerialPortAndTheProgramEndsCleanlyOnSigterm)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";

    write("data/rtty.txt", "RYRYRY CQ DE TEST\n");
    const auto station = startStation(pty, "rtty.txt");
    Program& program = *station;
    ASSERT_TRUE(program.started());

    // Read the line until the send is complete in the log, the program ends,
    // or the deadline passes (the send itself takes about 20 s).
    const std::string completed = "Completed sending <rtty.txt>.";
    std::vector<std::uint8_t> bytes;
    const bool done = readAirUntilLogged(pty, program, folder_, completed, std::chrono::seconds(120), bytes);
    ASSERT_FALSE(program.exited()) << "the program ended by itself:\n" << readAll(folder_ / "stdout.txt");
    ASSERT_TRUE(done) << "no \"" << completed << "\" within the deadline; log:\n" << dailyLogs(folder_);

    // Idle LTRS, the file's codes (Military column), idle LTRS again. The line
    // end goes out as CR CR LF LTRS, that LTRS joining the idle after it; a
    // LTRS before the first letter would join the idle before it.
    const std::vector<std::uint8_t> file = {
        10, 21, 10, 21, 10, 21,  // R Y R Y R Y
        4, 14, 23,               // space C Q
        4, 9, 1,                 // space D E
        4, 16, 1, 5, 16,         // space T E S T
        8, 8, 2,                 // CR CR LF
    };
    std::size_t lead = 0;
    while (lead < bytes.size() && bytes[lead] == kLtrs)
        ++lead;
    std::size_t tail = 0;
    while (tail < bytes.size() - lead && bytes[bytes.size() - 1 - tail] == kLtrs)
        ++tail;
    const std::vector<std::uint8_t> payload(bytes.begin() + std::ptrdiff_t(lead),
                                            bytes.end() - std::ptrdiff_t(tail));
    EXPECT_EQ(payload, file);
    // 7 s of idle before the file and 5 s after it, at 45 baud (1/6 s a code).
    EXPECT_GE(lead, 30u);
    EXPECT_GE(tail, 20u);
    for (std::uint8_t b : bytes)
        ASSERT_LT(b, 32) << "a code wider than five bits";

    program.signal(SIGTERM);
    const auto status = program.waitExit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the program did not end within 20 s of SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    if (WIFEXITED(*status)) {
        EXPECT_EQ(WEXITSTATUS(*status), 0) << readAll(folder_ / "stdout.txt");
    }

    const std::string log = dailyLogs(folder_);
    std::size_t at = 0;
    for (const char* line : {"> ***** Quorvel has been STARTED *****\n", "> CmEnable : Scheduler ENABLED\n",
                             "> File <rtty.txt> in TRANSMIT Queue.\n", "> CmTX : Transmitter ON\n",
                             "> TXFile : Sending file <rtty.txt>.\n", "> Completed sending <rtty.txt>.\n",
                             "> ***** Quorvel has been TERMINATED *****\n"}) {
        const std::size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "log:\n" << log;
        if (found != std::string::npos)
            at = found;
    }
}

// SIGTERM ten seconds into the text of a 2,000-character file (about five and a
// half minutes at 45 baud): the send ends at its next character as CANCEL would
// end it, and the program is gone within five seconds, with status 0, having
// written its last byte before it went.
TEST_F(UnattendedSend, SigtermInTheMiddleOfALongSendEndsTheSendAndTheProgramWithinFiveSeconds)
{
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    std::string text;
    while (text.size() < 2000)
        text += "RYRYRYRYRY THE QUICK BROWN FOX 0123456789\n";
    text.resize(2000);
    write("data/long.txt", text);
    const auto station = startStation(pty, "long.txt");
    Program& program = *station;
    ASSERT_TRUE(program.started());

    std::vector<std::uint8_t> bytes;
    auto readFor = [&](Clock::time_point until, const std::function<bool()>& done) {
        while (!done() && Clock::now() < until) {
            pollfd p[2] = {{pty.master(), POLLIN, 0}, {program.pidFd(), POLLIN, 0}};
            ::poll(p, 2, 200);
            pty.drainInto(bytes);
            if (program.exited())
                return;
        }
    };
    const std::string started = "TXFile : Sending file <long.txt>.";
    readFor(Clock::now() + std::chrono::seconds(60),
            [&] { return dailyLogs(folder_).find(started) != std::string::npos; });
    ASSERT_FALSE(program.exited()) << readAll(folder_ / "stdout.txt");
    ASSERT_NE(dailyLogs(folder_).find(started), std::string::npos) << dailyLogs(folder_);
    readFor(Clock::now() + std::chrono::seconds(10), [] { return false; });
    ASSERT_FALSE(program.exited()) << readAll(folder_ / "stdout.txt");

    program.signal(SIGTERM);
    const auto signalled = Clock::now();
    std::optional<int> status;
    while (!status && Clock::now() < signalled + std::chrono::seconds(20)) {
        status = program.waitExit(std::chrono::milliseconds(100));
        pty.drainInto(bytes);
    }
    const auto took = Clock::now() - signalled;
    ASSERT_TRUE(status.has_value()) << "still running 20 s after SIGTERM";
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    if (WIFEXITED(*status)) {
        EXPECT_EQ(WEXITSTATUS(*status), 0) << readAll(folder_ / "stdout.txt");
    }

    // Whatever was written is at the master by now; nothing comes after.
    pty.drainInto(bytes);
    const std::size_t atExit = bytes.size();
    pollfd p{pty.master(), POLLIN, 0};
    ::poll(&p, 1, 500);
    pty.drainInto(bytes);
    EXPECT_EQ(bytes.size(), atExit) << "bytes on the line after the exit";
    // Ten seconds of text at six characters a second: far from the whole file.
    std::size_t textCodes = 0;
    for (std::uint8_t b : bytes)
        textCodes += b != kLtrs;
    EXPECT_GT(textCodes, 20u);
    EXPECT_LT(textCodes, 200u);

    const std::string log = dailyLogs(folder_);
    std::size_t at = 0;
    for (const char* line : {"> TXFile : Sending file <long.txt>.\n", "> Quorvel : Termination requested\n",
                             "> ABORTED sending <long.txt>.\n", "> ***** Quorvel has been TERMINATED *****\n"}) {
        const std::size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "log:\n" << log;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(log.find("Completed sending <long.txt>."), std::string::npos) << log;
}
