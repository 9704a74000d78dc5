/*
 * Sends codes one byte at a time on the serial port. When no port is open it paces the caller
 * instead. On the user-interface thread it waits in the pump; on other threads it writes directly.
 * A write error is logged, counted as a failure and closes the port.
 */
#include "air/SerialCarrier.h"

#include "platform/serial/SerialPortNames.h"

namespace quorvel {

SerialCarrier::SerialCarrier(const CarrierContext& context, const LockedText<10>& portName)
    : context_(context), portName_(portName)
{
    setLineFactory(platform::realSerialLineFactory(context_.pump.clock()));
}

void SerialCarrier::setLineFactory(platform::SerialLineFactory factory)
{
    port_ = factory();
    // Port events wake the pump so that its waits check their conditions again.
    port_->setWakeCallback([this] { context_.pump.notify(); });
}

void SerialCarrier::send(int code)
{
    platform::Pump& pump = context_.pump;
    platform::SerialLine* line = port_.get();
    if (!line->isOpen()) {
        paceOneCharacter(context_);
        return;
    }
    const auto byte = std::uint8_t(code & 0xFF);
    bool sent = false;
    if (pump.isUiThread()) {
        bool submitted = false;
        pump.waitUntil([&] {
            // submitted stays latched once true, so the byte is handed over only once however
            // often the pump re-checks.
            submitted = submitted || line->submitByte(byte);
            return submitted || !line->isOpen() || line->writeError() || context_.closing();
        });
        if (submitted)
            pump.waitUntil([&] { return !line->writeBusy() || context_.closing(); });
        // The byte counts as sent only if the port stayed open and raised no error while the write
        // drained.
        sent = submitted && line->isOpen() && !line->writeError();
    } else {
        platform::ThreadParticipant participant(pump.clock());
        sent = line->writeByte(byte);
    }
    if (sent)
        return;
    // A failure with no write error, such as a close request or a port closed meanwhile, is
    // neither logged nor counted.
    if (const auto error = line->writeError()) {
        // The adapter went away: say so, close, and carry on without a port.
        context_.log("SendChar : Write to \"" + portName_.get() + "\" failed: " + *error + "; port closed");
        ++failures_;
        // The port is closed on the user-interface thread, directly when already there and
        // otherwise posted to it.
        if (pump.isUiThread())
            line->close();
        else
            pump.post([line] { line->close(); });
    }
}

std::optional<CarrierGap> SerialCarrier::gap() const
{
    if (port_->isOpen())
        return std::nullopt;
    const std::string name = portName_.get();
    // A name that parses as a port number is a configured port that is missing, which fails the
    // send; any other name means there is no port, and the send is paced instead.
    if (platform::serialPortNumber(name))
        return CarrierGap{"port \"" + name + "\" is missing", true};
    return CarrierGap{"no port and no sound card", false};
}

std::string SerialCarrier::failedWhat() const
{
    return "Port \"" + portName_.get() + "\"";
}

}  // namespace quorvel
