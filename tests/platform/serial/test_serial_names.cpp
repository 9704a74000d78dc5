/*
 * Checks which port names map to a device, and the arithmetic and limits of the line format. Only
 * the exact names COM1 to COM8 are ports, mapped by default to /dev/ttyS0 to /dev/ttyS7. A
 * non-empty QUORVEL_COMn variable replaces the device of an existing port but never creates a
 * port. NoPortOverrides clears those variables for one test, and ScopedEnv puts them back when it
 * is destroyed, so the defaults show without affecting other tests.
 */
#include "platform/serial/SerialLineFormat.h"
#include "platform/serial/SerialPortNames.h"
#include "SerialTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel::platform;
using quorvel::platform::test::ScopedEnv;

namespace {

// Clears QUORVEL_COM1..8 for the test, so the defaults show.
struct NoPortOverrides {
    // Each ScopedEnv is held by pointer so it is never copied. ScopedEnv declares a destructor and
    // no move, so a temporary copy would restore the variable early when it was destroyed.
    std::vector<std::unique_ptr<ScopedEnv>> vars;
    NoPortOverrides()
    {
        for (int n = 1; n <= kSerialPortCount; ++n)
            vars.push_back(std::make_unique<ScopedEnv>(
                ("QUORVEL_COM" + std::to_string(n)).c_str(), std::nullopt));
    }
};

}  // namespace

TEST(SerialPortNames, OnlyComOneToEightNameADevice)
{
    NoPortOverrides clean;
    const struct {
        const char* name;
        std::optional<std::string> device;
    } cases[] = {
        {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}, {"COM3", "/dev/ttyS2"},
        {"COM4", "/dev/ttyS3"}, {"COM5", "/dev/ttyS4"}, {"COM6", "/dev/ttyS5"},
        {"COM7", "/dev/ttyS6"}, {"COM8", "/dev/ttyS7"},
        {"COM9", std::nullopt}, {"COM0", std::nullopt}, {"COM10", std::nullopt},
        {"COM1x", std::nullopt}, {"COM1 ", std::nullopt}, {" COM1", std::nullopt},
        {"com1", std::nullopt}, {"Com1", std::nullopt}, {"COM", std::nullopt},
        {"NULL", std::nullopt}, {"Disabled", std::nullopt}, {"", std::nullopt},
        {"/dev/ttyS0", std::nullopt},
    };
    // Both lookups must agree on every name: serialPortNumber has a value exactly when
    // serialDeviceForPort does, so case, spaces, extra digits and device paths are refused by
    // both.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("name \"") + c.name + "\"");
        EXPECT_EQ(serialDeviceForPort(c.name), c.device);
        EXPECT_EQ(serialPortNumber(c.name).has_value(), c.device.has_value());
    }
}

TEST(SerialPortNames, EnvironmentNamesAnotherDeviceForOnePort)
{
    NoPortOverrides clean;
    ScopedEnv com3("QUORVEL_COM3", "/dev/ttyUSB0");
    // The empty value falls back to the default, so COM4 below still gives /dev/ttyS3.
    ScopedEnv com4("QUORVEL_COM4", "");  // empty counts as unset
    EXPECT_EQ(serialDeviceForPort("COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(serialDeviceForPort("COM4"), "/dev/ttyS3");
    EXPECT_EQ(serialDeviceForPort("COM2"), "/dev/ttyS1");
    // A variable for COM9 is ignored, because the name is refused before the environment is read.
    ScopedEnv com9("QUORVEL_COM9", "/dev/ttyUSB1");
    EXPECT_EQ(serialDeviceForPort("COM9"), std::nullopt);
}

// The character time is the bits of one character divided by the baud, rounded up to a whole
// nanosecond. For example, 45 baud with 5 data bits and stop code 1 gives 1 + 5 + 1.5 = 7.5 bits,
// and 7.5 / 45 s is 166,666,666.7 ns, given as 166,666,667. With 8 data bits, code 1 gives 11
// bits, which is 244,444,444.4 ns, given as 245 ns higher rather than lower.
TEST(SerialLineFormat, CharacterTimeIsStartDataAndStopBitsOverWholeBaud)
{
    const struct {
        SerialLineFormat format;
        Nanos expected;
    } cases[] = {
        {{45, 5, 1}, 166'666'667},    // 7.5 bits at 45 baud (45.45 runs at 45)
        {{50, 5, 1}, 150'000'000},
        {{75, 5, 1}, 100'000'000},
        {{45, 5, 0}, 155'555'556},    // 7 bits
        {{45, 8, 1}, 244'444'445},    // 8 data bits with code 1: two stop bits
        {{110, 8, 0}, 90'909'091},    // 10 bits
        {{9600, 8, 0}, 1'041'667},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format.baud) + " baud, " + std::to_string(c.format.dataBits) +
                     " bits, stop code " + std::to_string(c.format.stopBitsCode));
        // Every format in the table must first pass validation, so the timing is only checked on
        // formats a port accepts.
        EXPECT_EQ(lineFormatError(c.format), std::nullopt);
        EXPECT_EQ(characterTimeNs(c.format), c.expected);
    }
    EXPECT_EQ(stopBitsText({45, 5, 1}), "1.5");
    EXPECT_EQ(stopBitsText({45, 8, 1}), "2");
    EXPECT_EQ(stopBitsText({45, 8, 0}), "1");
}

// The refused formats are a baud of zero, a negative baud or one above the maximum, 4 or 9 data
// bits, and stop codes 2 or -1. The two limits themselves, kMinLineBaud and kMaxLineBaud, are
// accepted, as the last two checks show.
TEST(SerialLineFormat, RefusesFormatsNoPortCanRun)
{
    const SerialLineFormat bad[] = {
        {0, 5, 1}, {-45, 5, 1}, {kMaxLineBaud + 1, 8, 0},
        {45, 4, 1}, {45, 9, 0}, {45, 5, 2}, {45, 5, -1},
    };
    for (const auto& f : bad) {
        SCOPED_TRACE(std::to_string(f.baud) + "/" + std::to_string(f.dataBits) + "/" +
                     std::to_string(f.stopBitsCode));
        EXPECT_NE(lineFormatError(f), std::nullopt);
    }
    EXPECT_EQ(lineFormatError({kMinLineBaud, 5, 0}), std::nullopt);
    EXPECT_EQ(lineFormatError({kMaxLineBaud, 8, 1}), std::nullopt);
}
