// The recording fake: keying order against the bytes, what open, reopen and
// close do to the lines, and one check of the fake against the real
// pseudo-terminal line.
#include "platform/serial/SerialLineFactory.h"
#include "SerialTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel::platform;
using namespace quorvel::platform::test;

namespace {

// 45 baud, 5 data bits and stop code 1 make 7.5 bits a character, which is 166,666,667 ns.
const SerialLineFormat kBaudot45{45, 5, 1};
using Kind = SerialEventKind;

// The recorder and the factory share one virtual clock starting at 0. Every line the factory makes
// records into the same recorder, which is how a second line sees the first line's port as busy.
class FakeLine : public ::testing::Test {
protected:
    VirtualClock clock;
    std::shared_ptr<SerialRecorder> recorder = std::make_shared<SerialRecorder>(clock);
    SerialLineFactory factory = fakeSerialLineFactory(clock, recorder);
};

// Times are dropped so that only the order of kinds and values is compared.
std::vector<std::pair<Kind, int>> kindsAndValues(const std::vector<SerialEvent>& events)
{
    std::vector<std::pair<Kind, int>> out;
    for (const auto& e : events)
        out.emplace_back(e.kind, e.value);
    return out;
}

// Whether `line` went up before the first byte was handed over and came down
// only after the last byte had left. Empty when it did, else what went wrong.
std::string keyingCoversBytes(const std::vector<SerialEvent>& events, Kind line)
{
    // upAt is the first rise of the line. downAt is overwritten by each later fall, so it ends as
    // the last fall. Any byte seen before the rise or after a fall fails at once.
    Nanos upAt = -1, downAt = -1, firstByte = -1, lastLeft = -1;
    for (const auto& e : events) {
        if (e.kind == line && e.value == 1 && upAt < 0)
            upAt = e.atNs;
        if (e.kind == line && e.value == 0 && upAt >= 0)
            downAt = e.atNs;
        if (e.kind == Kind::Byte) {
            if (firstByte < 0)
                firstByte = e.atNs;
            lastLeft = e.leftAtNs;
            if (upAt < 0 || downAt >= 0)
                return "a byte went out with the line down";
        }
    }
    if (firstByte < 0)
        return "no byte";
    if (downAt < 0)
        return "the line never came down";
    // Worked case: a byte handed over at 0 leaves at 166,666,667 ns at 45 baud. A fall recorded at
    // 0 gives "the line came down 166666667 ns before the last byte had left".
    if (downAt < lastLeft)
        return "the line came down " + std::to_string(lastLeft - downAt) +
               " ns before the last byte had left";
    return {};
}

}  // namespace

TEST_F(FakeLine, KeyingLineSpansTheBytesWhenTheCallerWaitsForTheLastOne)
{
    auto line = factory();
    ASSERT_TRUE(line->open("COM2", kBaudot45).opened);
    const Nanos charNs = line->characterTimeNs();

    ASSERT_TRUE(line->setRts(true));
    // sendPumped waits until each byte has left before submitting the next. So the bytes start at
    // 0, charNs and 2 × charNs, and each leaves one character time after it starts.
    const auto doneAt = sendPumped(clock, *line, {10, 21, 31});
    ASSERT_EQ(doneAt.size(), 3u);
    // RTS drops only after the last byte's done time, so the keying check passes.
    ASSERT_TRUE(line->setRts(false));

    const auto events = recorder->events();
    EXPECT_EQ(keyingCoversBytes(events, Kind::Rts), "");
    std::vector<Nanos> byteTimes;
    for (const auto& e : events) {
        if (e.kind == Kind::Byte) {
            byteTimes.push_back(e.atNs);
            EXPECT_EQ(e.leftAtNs, e.atNs + charNs);
            EXPECT_EQ(e.format, kBaudot45);
        }
    }
    EXPECT_EQ(byteTimes, (std::vector<Nanos>{0, charNs, 2 * charNs}));
    EXPECT_EQ(recorder->bytes(), (std::vector<std::uint8_t>{10, 21, 31}));
    EXPECT_FALSE(recorder->rts());
}

TEST_F(FakeLine, KeyingCheckCatchesALineDroppedUnderTheLastByte)
{
    auto line = factory();
    ASSERT_TRUE(line->open("COM2", kBaudot45).opened);
    ASSERT_TRUE(line->setDtr(true));
    ASSERT_TRUE(line->submitByte(31));
    // Waiting for idle lets the submission be recorded without moving time. The DTR fall below is
    // then stamped at 0, while the byte is still in flight.
    ASSERT_TRUE(clock.waitUntilParticipantsIdle(10 * kNanosPerSecond));
    ASSERT_TRUE(line->setDtr(false));  // not waiting for the byte to leave
    ASSERT_TRUE(runClockUntil(clock, [&] { return !line->writeBusy(); }));

    // The check must return a complaint here, proving that it catches a line dropped before the
    // last byte has left.
    EXPECT_NE(keyingCoversBytes(recorder->events(), Kind::Dtr), "");
}

TEST_F(FakeLine, OpenReopenAndCloseLeaveBothLinesLow)
{
    auto line = factory();
    ASSERT_TRUE(line->open("COM2", kBaudot45).opened);
    ASSERT_TRUE(line->setRts(true));
    ASSERT_TRUE(line->setDtr(true));
    // The same port again (a baud or mode change): reconfigured in place.
    ASSERT_TRUE(line->open("COM2", {45, 8, 0}).opened);
    ASSERT_TRUE(line->setRts(true));
    // Another port: the first is closed before the second opens.
    ASSERT_TRUE(line->open("COM3", {50, 5, 1}).opened);
    ASSERT_TRUE(line->setBreak(true));
    line->close();

    using P = std::pair<Kind, int>;
    // Opening records the port number and then a Configure carrying the baud, followed by DTR and
    // RTS lowered. Reopening the same port reconfigures and lowers both without a Close. Switching
    // ports lowers both, closes 2 and opens 3. The final close lowers both again before Close 3.
    EXPECT_EQ(kindsAndValues(recorder->events()),
              (std::vector<P>{{Kind::Open, 2}, {Kind::Configure, 45}, {Kind::Dtr, 0}, {Kind::Rts, 0},
                              {Kind::Rts, 1}, {Kind::Dtr, 1},
                              {Kind::Configure, 45}, {Kind::Dtr, 0}, {Kind::Rts, 0},
                              {Kind::Rts, 1},
                              {Kind::Dtr, 0}, {Kind::Rts, 0}, {Kind::Close, 2},
                              {Kind::Open, 3}, {Kind::Configure, 50}, {Kind::Dtr, 0}, {Kind::Rts, 0},
                              {Kind::Break, 1},
                              {Kind::Dtr, 0}, {Kind::Rts, 0}, {Kind::Close, 3}}));
    EXPECT_FALSE(recorder->rts());
    EXPECT_FALSE(recorder->dtr());
    // Zero means no port is open.
    EXPECT_EQ(recorder->openPort(), 0);
    EXPECT_FALSE(line->setRts(true));  // nothing keys a closed port
}

// An unavailable port fails both probe and open. Once one line holds COM5, a second line from the
// same factory finds it busy, with "in use" in the error.
TEST_F(FakeLine, MissingOrBusyPortsFailProbeAndOpen)
{
    recorder->setPortAvailable(4, false);
    auto line = factory();
    auto other = factory();
    EXPECT_FALSE(line->probe(4));
    EXPECT_FALSE(line->open("COM4", kBaudot45).opened);
    EXPECT_TRUE(line->probe(5));
    ASSERT_TRUE(line->open("COM5", kBaudot45).opened);
    EXPECT_FALSE(other->probe(5));
    const auto busy = other->open("COM5", kBaudot45);
    EXPECT_FALSE(busy.opened);
    EXPECT_NE(busy.error.find("in use"), std::string::npos);
}

// While the adapter is unplugged, a submitted byte is accepted but fails when the clock runs, and
// nothing is recorded. The error then blocks further submits until close. After replugging,
// reopening works again.
TEST_F(FakeLine, UnpluggedAdapterStopsWritingWithAnError)
{
    auto line = factory();
    ASSERT_TRUE(line->open("COM1", kBaudot45).opened);
    recorder->setUnplugged(true);
    ASSERT_TRUE(line->submitByte(3));
    ASSERT_TRUE(runClockUntil(clock, [&] { return !line->writeBusy(); }));
    ASSERT_TRUE(line->writeError().has_value());
    EXPECT_FALSE(line->submitByte(3));
    EXPECT_TRUE(recorder->bytes().empty());
    line->close();
    recorder->setUnplugged(false);
    ASSERT_TRUE(line->open("COM1", kBaudot45).opened);
    EXPECT_TRUE(line->submitByte(3));
    ASSERT_TRUE(runClockUntil(clock, [&] { return !line->writeBusy(); }));
}

// The fake stands in for the real line in the window's tests: the same bytes
// in the same format give the same stream, done at the same clock times.
TEST(FakeAgainstPty, SameBytesSameTimes)
{
    // The pseudo-terminal's slave device stands in for COM1 through QUORVEL_COM1.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ScopedEnv com1("QUORVEL_COM1", pty.slavePath());
    const std::vector<std::uint8_t> bytes = {'C', 'Q', ' ', 'D', 'E', 13, 10, 0, 0xFF};
    const SerialLineFormat ascii110{110, 8, 0};

    // Each line gets its own virtual clock starting at 0, so the two lists of done times compare
    // directly. At 110 baud with 8 data bits and stop code 0, each step is 90,909,091 ns.
    VirtualClock realClock;
    auto real = realSerialLineFactory(realClock)();
    ASSERT_TRUE(real->open("COM1", ascii110).opened);
    const auto realDone = sendPumped(realClock, *real, bytes);

    VirtualClock fakeClock;
    auto recorder = std::make_shared<SerialRecorder>(fakeClock);
    auto fake = fakeSerialLineFactory(fakeClock, recorder)();
    ASSERT_TRUE(fake->open("COM1", ascii110).opened);
    const auto fakeDone = sendPumped(fakeClock, *fake, bytes);

    ASSERT_EQ(realDone.size(), bytes.size());
    EXPECT_EQ(fakeDone, realDone);
    // The far end must receive the bytes unchanged, including 0 and 0xFF.
    EXPECT_EQ(pty.read(bytes.size()), bytes);
    EXPECT_EQ(recorder->bytes(), bytes);
    const auto events = recorder->events();
    // Each byte the fake recorded must leave exactly when the real line reported the same byte
    // done.
    std::size_t i = 0;
    for (const auto& e : events) {
        if (e.kind == Kind::Byte) {
            EXPECT_EQ(e.leftAtNs, realDone[i++]);
        }
    }
}
