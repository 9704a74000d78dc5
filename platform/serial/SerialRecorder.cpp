/*
 * Keeps the fake ports' state and an event log under one mutex: tests set availability and
 * unplugging and read the log, while the device-side calls update the state and append events
 * stamped with the clock and the last configured format.
 */
#include "platform/serial/SerialRecorder.h"

#include "platform/serial/SerialPortNames.h"

namespace quorvel::platform {

SerialRecorder::SerialRecorder(Clock& clock) : clock_(clock) {}

void SerialRecorder::setPortAvailable(int portNumber, bool available)
{
    std::lock_guard lock(mutex_);
    // Numbers outside 1 to 8 are ignored; index 0 of the arrays is never used.
    if (portNumber >= 1 && portNumber <= kSerialPortCount)
        available_[portNumber] = available;
}

void SerialRecorder::setUnplugged(bool unplugged)
{
    std::lock_guard lock(mutex_);
    unplugged_ = unplugged;
}

std::vector<SerialEvent> SerialRecorder::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::uint8_t> SerialRecorder::bytes() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> out;
    // Rebuilt from the log at each call, so clearEvents() empties it too; bytes keep their order
    // of arrival.
    for (const auto& e : events_)
        if (e.kind == SerialEventKind::Byte)
            out.push_back(std::uint8_t(e.value));
    return out;
}

bool SerialRecorder::rts() const
{
    std::lock_guard lock(mutex_);
    return rts_;
}

bool SerialRecorder::dtr() const
{
    std::lock_guard lock(mutex_);
    return dtr_;
}

bool SerialRecorder::breakOn() const
{
    std::lock_guard lock(mutex_);
    return break_;
}

int SerialRecorder::openPort() const
{
    std::lock_guard lock(mutex_);
    for (int n = 1; n <= kSerialPortCount; ++n)
        if (open_[n])
            return n;
    return 0;
}

void SerialRecorder::clearEvents()
{
    std::lock_guard lock(mutex_);
    events_.clear();
}

bool SerialRecorder::tryOpen(int portNumber, std::string& error)
{
    std::lock_guard lock(mutex_);
    const std::string label = serialPortName(portNumber) + " (fake)";
    // Existence is checked before use, so a port that is unavailable and also open reports as
    // missing.
    if (portNumber < 1 || portNumber > kSerialPortCount || !available_[portNumber]) {
        error = label + ": No such file or directory";
        return false;
    }
    if (open_[portNumber]) {
        error = label + ": in use by another program";
        return false;
    }
    open_[portNumber] = true;
    // The Open event carries the last configured format, which may still be that of a previous
    // port.
    push(SerialEventKind::Open, portNumber, clock_.monotonicNs(), 0);
    return true;
}

bool SerialRecorder::isAvailable(int portNumber) const
{
    std::lock_guard lock(mutex_);
    return portNumber >= 1 && portNumber <= kSerialPortCount && available_[portNumber] &&
           !open_[portNumber];
}

bool SerialRecorder::unplugged() const
{
    std::lock_guard lock(mutex_);
    return unplugged_;
}

void SerialRecorder::recordConfigure(const SerialLineFormat& format)
{
    std::lock_guard lock(mutex_);
    format_ = format;
    push(SerialEventKind::Configure, format.baud, clock_.monotonicNs(), 0);
}

void SerialRecorder::recordClose(int portNumber)
{
    std::lock_guard lock(mutex_);
    if (portNumber >= 1 && portNumber <= kSerialPortCount)
        open_[portNumber] = false;
    // All three states are cleared whichever port closes.
    rts_ = dtr_ = break_ = false;  // a closed port drives neither line
    push(SerialEventKind::Close, portNumber, clock_.monotonicNs(), 0);
}

void SerialRecorder::recordLine(SerialEventKind kind, bool on)
{
    std::lock_guard lock(mutex_);
    // Any kind other than Rts or Dtr is taken as Break.
    if (kind == SerialEventKind::Rts)
        rts_ = on;
    else if (kind == SerialEventKind::Dtr)
        dtr_ = on;
    else
        break_ = on;
    push(kind, on ? 1 : 0, clock_.monotonicNs(), 0);
}

void SerialRecorder::recordByte(std::uint8_t byte)
{
    std::lock_guard lock(mutex_);
    // With the default format (45 baud, 5 bits, code 1) before any configure, leftAtNs is atNs
    // plus 166'666'667 ns.
    push(SerialEventKind::Byte, byte, clock_.monotonicNs(), characterTimeNs(format_));
}

void SerialRecorder::push(SerialEventKind kind, int value, Nanos atNs, Nanos durationNs)
{
    // Callers hold mutex_; with durationNs 0, leftAtNs equals atNs.
    events_.push_back(SerialEvent{kind, atNs, value, atNs + durationNs, format_});
}

}  // namespace quorvel::platform
