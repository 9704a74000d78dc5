/*
 * Acts as a serial device by passing every call to a shared SerialRecorder. open() asks the
 * recorder whether the port may be opened, and configuration, modem lines, break and bytes are
 * recorded there. While the recorder reports the device unplugged, line, break, byte and drain
 * calls fail with an I/O error naming the port. Otherwise every byte is taken at once and output
 * always reads Empty.
 */
#include "platform/serial/FakeSerialDevice.h"

#include "platform/serial/SerialPortNames.h"

namespace quorvel::platform {

FakeSerialDevice::FakeSerialDevice(std::shared_ptr<SerialRecorder> recorder)
    : recorder_(std::move(recorder))
{
}

FakeSerialDevice::~FakeSerialDevice()
{
    // close() records nothing when portNumber_ is 0, so destroying the device after an explicit
    // close adds no second close event.
    close();
}

bool FakeSerialDevice::pluggedIn(std::string& error) const
{
    if (!recorder_->unplugged())
        return true;
    error = serialPortName(portNumber_) + " (fake): Input/output error";
    return false;
}

bool FakeSerialDevice::open(int portNumber, std::string& error)
{
    // On refusal portNumber_ stays as it was, so a failed open leaves close() a no-op.
    if (!recorder_->tryOpen(portNumber, error))
        return false;
    portNumber_ = portNumber;
    return true;
}

bool FakeSerialDevice::configure(const SerialLineFormat& format, std::vector<std::string>&,
                                 std::string&)
{
    recorder_->recordConfigure(format);
    return true;
}

void FakeSerialDevice::close()
{
    if (portNumber_ == 0)
        return;
    recorder_->recordClose(portNumber_);
    portNumber_ = 0;
}

bool FakeSerialDevice::setModemLine(ModemLine line, bool on, std::string& error)
{
    if (!pluggedIn(error))
        return false;
    recorder_->recordLine(line == ModemLine::Rts ? SerialEventKind::Rts : SerialEventKind::Dtr,
                          on);
    return true;
}

bool FakeSerialDevice::setBreak(bool on, std::string& error)
{
    if (!pluggedIn(error))
        return false;
    recorder_->recordLine(SerialEventKind::Break, on);
    return true;
}

SerialDevice::PutResult FakeSerialDevice::putByte(std::uint8_t byte, std::string& error)
{
    if (!pluggedIn(error))
        return PutResult::Failed;
    recorder_->recordByte(byte);
    return PutResult::Taken;
}

SerialDevice::DrainState FakeSerialDevice::outputState(std::string& error)
{
    // Never reports Pending, because every byte was recorded when it was put.
    return pluggedIn(error) ? DrainState::Empty : DrainState::Failed;
}

bool FakeSerialDevice::probe(int portNumber)
{
    return recorder_->isAvailable(portNumber);
}

}  // namespace quorvel::platform
