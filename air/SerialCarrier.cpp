#include "air/SerialCarrier.h"

#include "resources/ResourceIds.h"
#include "station/Vocabulary.h"
#include "platform/serial/SerialPortNames.h"

namespace quorvel {

SerialCarrier::SerialCarrier(const CarrierContext& context, const LockedText<10>& portName)
    : context_(context), portName_(portName), keyedLine_(int(ids::ID_RS232CONTROL_DISABLED))
{
    keyer_.keyLock().setReleaseNotifier([this] { context_.pump.notify(); });
    setLineFactory(platform::realSerialLineFactory(context_.pump.clock()));
}

void SerialCarrier::setLineFactory(platform::SerialLineFactory factory)
{
    port_ = factory();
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
            submitted = submitted || line->submitByte(byte);
            return submitted || !line->isOpen() || line->writeError() || context_.closing();
        });
        if (submitted)
            pump.waitUntil([&] { return !line->writeBusy() || context_.closing(); });
        sent = submitted && line->isOpen() && !line->writeError();
    } else {
        platform::ThreadParticipant participant(pump.clock());
        sent = line->writeByte(byte);
    }
    if (sent)
        return;
    if (const auto error = line->writeError()) {
        // The adapter went away: say so, close, and carry on without a port.
        context_.log("SendChar : Write to \"" + portName_.get() + "\" failed: " + *error + "; port closed");
        ++failures_;
        if (pump.isUiThread())
            line->close();
        else
            pump.post([line] { line->close(); });
    }
}

std::optional<CarrierGap> SerialCarrier::gap() const
{
    const bool morse = context_.st.MODE == MODE_CW;
    const int txLine = context_.st.TxLine;
    const bool keyingLine = keysRts(txLine) || keysDtr(txLine);
    if (port_->isOpen()) {
        if (morse && !keyingLine)
            return CarrierGap{"CW without a keying line", true};
        return std::nullopt;
    }
    const std::string name = portName_.get();
    if (platform::serialPortNumber(name))
        return CarrierGap{"port \"" + name + "\" is missing", true};
    if (morse)
        return CarrierGap{"CW without a keying line", true};
    return CarrierGap{"no port and no sound card", false};
}

std::string SerialCarrier::failedWhat() const
{
    return "Port \"" + portName_.get() + "\"";
}

void SerialCarrier::setPortLine(bool rts, bool on)
{
    if (!port_->isOpen())
        return;
    // Once the station closes, lines only go down.
    if (on && context_.closing())
        return;
    if (rts)
        port_->setRts(on);
    else
        port_->setDtr(on);
}

void SerialCarrier::keyTransmitter(int txLine, bool on)
{
    if (keysRts(txLine))
        setPortLine(/*rts=*/true, on);
    else if (keysDtr(txLine))
        setPortLine(/*rts=*/false, on);
}

void SerialCarrier::keyOn()
{
    keyedLine_ = context_.st.TxLine.load();
    keyTransmitter(keyedLine_, true);
}

void SerialCarrier::keyOff()
{
    keyTransmitter(keyedLine_, false);
}

void SerialCarrier::raiseKeyingLineIfOn()
{
    if (context_.st.transmitOn == 1)
        keyTransmitter(keyedLine_.load(), true);
}

void SerialCarrier::dropKeyingLines()
{
    if (port_->isOpen()) {
        port_->setRts(false);
        port_->setDtr(false);
    }
}

void SerialCarrier::releaseLines()
{
    dropKeyingLines();
    if (port_->isOpen())
        port_->setBreak(false);
}

void SerialCarrier::setBreak(bool on)
{
    port_->setBreak(on);
}

void SerialCarrier::setDovetronTeletype(bool teletype)
{
    dovetronTeletype_ = teletype;
    setPortLine(/*rts=*/false, teletype);
}

void SerialCarrier::afterOpen()
{
    // The open left both lines low: a transmitter that is on stays keyed, and a
    // Dovetron on the teletype source keeps its DTR.
    if (dovetronTeletype_)
        port_->setDtr(true);
    raiseKeyingLineIfOn();
}

}  // namespace quorvel
