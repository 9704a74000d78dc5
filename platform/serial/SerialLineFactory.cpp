/*
 * Builds the two SerialLine factories; each call of a returned factory makes a new line with its
 * own new device.
 */
#include "platform/serial/SerialLineFactory.h"

#include "platform/serial/FakeSerialDevice.h"
#include "platform/serial/TermiosSerialDevice.h"

namespace quorvel::platform {

SerialLineFactory realSerialLineFactory(Clock& clock)
{
    return [&clock] {
        return std::make_unique<SerialLine>(clock, std::make_unique<TermiosSerialDevice>());
    };
}

SerialLineFactory fakeSerialLineFactory(Clock& clock, std::shared_ptr<SerialRecorder> recorder)
{
    // The recorder is captured by value, so the factory shares ownership of it and every line it
    // makes records into the same one.
    return [&clock, recorder] {
        return std::make_unique<SerialLine>(clock, std::make_unique<FakeSerialDevice>(recorder));
    };
}

}  // namespace quorvel::platform
