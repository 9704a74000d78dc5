#include "platform/serial/SerialLine.h"

#include "platform/serial/SerialPortNames.h"

#include <chrono>

namespace quorvel::platform {

namespace {

// A device that takes no byte, or does not get rid of one, for this long is
// stuck (an adapter gone, a pseudo-terminal nobody reads): the write fails.
Nanos stallLimitNs(Nanos characterNs)
{
    return 2 * kNanosPerSecond + 10 * characterNs;
}

}  // namespace

SerialLine::SerialLine(Clock& clock, std::unique_ptr<SerialDevice> device)
    : clock_(clock), device_(std::move(device))
{
    characterNs_ = platform::characterTimeNs(format_);
    writer_ = std::thread([this] { writerLoop(); });
}

SerialLine::~SerialLine()
{
    close();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

SerialOpenResult SerialLine::open(std::string_view portName, const SerialLineFormat& format)
{
    SerialOpenResult result;
    const auto portNumber = serialPortNumber(portName);
    const auto badFormat = lineFormatError(format);
    if (!portNumber || badFormat) {
        close();
// GCC 12 at -O3 reports a bogus overlapping memcpy inside operator+ of a
// literal and a temporary string (-Wrestrict, GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        result.error = !portNumber
                           ? "\"" + std::string(portName) + "\" is not a serial port (COM1 to COM8)"
                           : std::string(portName) + ": " + *badFormat;
#pragma GCC diagnostic pop
        return result;
    }

    std::lock_guard control(controlMutex_);
    {
        std::unique_lock lock(mutex_);
        endSession(lock);
    }
    if (deviceOpen_ && portNumber_ == *portNumber) {
        // The same port: reconfigure it in place, which raises no line. A device
        // that went away and came back fails here and gets a fresh open.
        result = applyFormat(*portNumber, format);
        if (result.opened)
            return result;
    }
    if (deviceOpen_)
        closeDevice();
    result = SerialOpenResult{};
    if (!device_->open(*portNumber, result.error))
        return result;
    deviceOpen_ = true;
    return applyFormat(*portNumber, format);
}

SerialOpenResult SerialLine::configure(const SerialLineFormat& format)
{
    std::lock_guard control(controlMutex_);
    {
        std::unique_lock lock(mutex_);
        endSession(lock);
    }
    SerialOpenResult result;
    if (!deviceOpen_) {
        result.error = "no serial port is open";
        return result;
    }
    if (const auto bad = lineFormatError(format)) {
        result.error = serialPortName(portNumber_) + ": " + *bad;
        closeDevice();
        return result;
    }
    return applyFormat(portNumber_, format);
}

void SerialLine::close()
{
    std::lock_guard control(controlMutex_);
    {
        std::unique_lock lock(mutex_);
        endSession(lock);
    }
    if (deviceOpen_)
        closeDevice();
}

SerialOpenResult SerialLine::applyFormat(int portNumber, const SerialLineFormat& format)
{
    SerialOpenResult result;
    if (!device_->configure(format, result.warnings, result.error)) {
        result.warnings.clear();
        closeDevice();
        return result;
    }
    std::string ignored;  // a pseudo-terminal has no modem-control lines
    device_->setModemLine(ModemLine::Dtr, false, ignored);
    device_->setModemLine(ModemLine::Rts, false, ignored);
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        portNumber_ = portNumber;
        format_ = format;
        characterNs_ = platform::characterTimeNs(format);
        ++session_;
        writeError_.reset();
    }
    changed_.notify_all();
    result.opened = true;
    return result;
}

void SerialLine::endSession(std::unique_lock<std::mutex>& lock)
{
    if (!open_)
        return;
    open_ = false;
    ++session_;
    lock.unlock();
    changed_.notify_all();  // writeByte() waiters give up
    lock.lock();
    const auto noUsers = [&] { return deviceUsers_ == 0; };
    const auto grace = std::chrono::nanoseconds(2 * characterNs_) + std::chrono::milliseconds(250);
    if (!changed_.wait_for(lock, grace, noUsers)) {
        // Only a drain can take this long: discard the output to end it.
        lock.unlock();
        device_->abortOutput();
        lock.lock();
        changed_.wait(lock, noUsers);
    }
}

void SerialLine::closeDevice()
{
    std::string ignored;
    device_->setModemLine(ModemLine::Dtr, false, ignored);
    device_->setModemLine(ModemLine::Rts, false, ignored);
    device_->close();
    deviceOpen_ = false;
    std::lock_guard lock(mutex_);
    portNumber_ = 0;
    writeError_.reset();
}

bool SerialLine::isOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

std::string SerialLine::portName() const
{
    std::lock_guard lock(mutex_);
    return open_ ? serialPortName(portNumber_) : std::string();
}

SerialLineFormat SerialLine::format() const
{
    std::lock_guard lock(mutex_);
    return format_;
}

Nanos SerialLine::characterTimeNs() const
{
    std::lock_guard lock(mutex_);
    return characterNs_;
}

bool SerialLine::useDevice(const std::function<bool(std::string&)>& op)
{
    {
        std::lock_guard lock(mutex_);
        if (!open_)
            return false;
        ++deviceUsers_;
    }
    std::string error;
    const bool ok = op(error);
    leaveDevice();
    return ok;
}

bool SerialLine::setRts(bool on)
{
    return useDevice([&](std::string& e) { return device_->setModemLine(ModemLine::Rts, on, e); });
}

bool SerialLine::setDtr(bool on)
{
    return useDevice([&](std::string& e) { return device_->setModemLine(ModemLine::Dtr, on, e); });
}

bool SerialLine::setBreak(bool on)
{
    return useDevice([&](std::string& e) { return device_->setBreak(on, e); });
}

std::shared_ptr<SerialLine::Outcome> SerialLine::submitLocked(std::uint8_t byte)
{
    busy_ = true;
    auto outcome = std::make_shared<Outcome>();
    // The writer counts as running on a virtual clock from this moment, so time
    // cannot move on before it has handed the byte over and started pacing it.
    pending_ = Job{byte, session_, characterNs_, serialPortName(portNumber_),
                   std::make_unique<ClockParticipant>(clock_), outcome};
    return outcome;
}

bool SerialLine::submitByte(std::uint8_t byte)
{
    {
        std::lock_guard lock(mutex_);
        if (!open_ || busy_ || writeError_)
            return false;
        submitLocked(byte);
    }
    changed_.notify_all();
    return true;
}

bool SerialLine::writeBusy() const
{
    std::lock_guard lock(mutex_);
    return busy_;
}

void SerialLine::setWakeCallback(std::function<void()> wake)
{
    std::lock_guard lock(wakeMutex_);
    wake_ = std::move(wake);
}

void SerialLine::callWake()
{
    std::lock_guard lock(wakeMutex_);
    if (wake_)
        wake_();
}

bool SerialLine::writeByte(std::uint8_t byte)
{
    std::unique_lock lock(mutex_);
    const std::uint64_t session = session_;
    const auto ended = [&] { return !open_ || session_ != session || writeError_.has_value(); };
    waitAsParticipant(lock, [&] { return ended() || !busy_; });
    if (ended())
        return false;
    const auto outcome = submitLocked(byte);
    lock.unlock();
    changed_.notify_all();
    lock.lock();
    waitAsParticipant(lock, [&] { return outcome->done; });
    return outcome->sent;
}

void SerialLine::waitAsParticipant(std::unique_lock<std::mutex>& lock,
                                   const std::function<bool()>& ready)
{
    while (!ready()) {
        std::unique_ptr<ClockParticipant> handOver;
        {
            VirtualClock::IdleScope idle(clock_);
            ++idleWaiters_;
            changed_.wait(lock);
            --idleWaiters_;
            if (!wakeGuards_.empty()) {
                handOver = std::move(wakeGuards_.back());
                wakeGuards_.pop_back();
            }
        }
        // This thread counts as running again; the writer's stand-in may go.
        handOver.reset();
    }
}

std::optional<std::string> SerialLine::writeError() const
{
    std::lock_guard lock(mutex_);
    return writeError_;
}

bool SerialLine::probe(int portNumber)
{
    return device_->probe(portNumber);
}

bool SerialLine::enterDevice(std::uint64_t session)
{
    std::lock_guard lock(mutex_);
    if (!open_ || session_ != session)
        return false;
    ++deviceUsers_;
    return true;
}

void SerialLine::leaveDevice()
{
    {
        std::lock_guard lock(mutex_);
        --deviceUsers_;
    }
    changed_.notify_all();
}

void SerialLine::fail(std::uint64_t session, const std::string& error)
{
    std::lock_guard lock(mutex_);
    if (session_ == session && !writeError_)
        writeError_ = error;
}

void SerialLine::writerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || pending_.has_value(); });
        if (!pending_)
            return;
        Job job = std::move(*pending_);
        pending_.reset();
        lock.unlock();

        const bool sent = sendJob(job);

        lock.lock();
        job.outcome->done = true;
        job.outcome->sent = sent;
        busy_ = false;
        // A waiter woken now still counts as idle until its thread runs: a
        // stand-in participant for each keeps a virtual clock from moving on
        // before it has taken its turn.
        while (wakeGuards_.size() < std::size_t(idleWaiters_))
            wakeGuards_.push_back(std::make_unique<ClockParticipant>(clock_));
        lock.unlock();
        changed_.notify_all();
        callWake();
        // Only now may a virtual clock move on: the woken thread has its event.
        job.participant.reset();
        lock.lock();
    }
}

bool SerialLine::sendJob(const Job& job)
{
    const Nanos stallDeadline = clock_.monotonicNs() + stallLimitNs(job.characterNs);
    std::string error;

    // Hand the byte over; a full buffer is waited out a character time at a time.
    Nanos handedOverAt = 0;
    for (;;) {
        if (!enterDevice(job.session))
            return false;
        handedOverAt = clock_.monotonicNs();
        const auto put = device_->putByte(job.byte, error);
        leaveDevice();
        if (put == SerialDevice::PutResult::Taken)
            break;
        if (put == SerialDevice::PutResult::Failed) {
            fail(job.session, error);
            return false;
        }
        if (clock_.monotonicNs() >= stallDeadline) {
            fail(job.session, job.portName + ": the port takes no more output");
            return false;
        }
        clock_.sleepUntil(clock_.monotonicNs() + job.characterNs);
    }

    // Its character time on the clock, whatever the device reports. A byte
    // handed over just after the one before it had left continues the line
    // without a gap, as a UART with a byte waiting sends it: the moment it takes
    // to hand the next byte over does not stretch the line.
    const bool continuous = lineSession_ == job.session && lineFreeAt_ <= handedOverAt &&
                            handedOverAt - lineFreeAt_ <= job.characterNs / 4;
    const Nanos lineStart = continuous ? lineFreeAt_ : handedOverAt;
    lineFreeAt_ = lineStart + job.characterNs;
    lineSession_ = job.session;
    clock_.sleepUntil(lineFreeAt_);

    // And until it has left the device.
    for (;;) {
        if (!enterDevice(job.session))
            return false;
        const auto state = device_->outputState(error);
        leaveDevice();
        if (state == SerialDevice::DrainState::Empty)
            return true;
        if (state == SerialDevice::DrainState::Failed) {
            fail(job.session, error);
            return false;
        }
        if (clock_.monotonicNs() >= stallDeadline) {
            fail(job.session, job.portName + ": the port does not get its output out");
            return false;
        }
        clock_.sleepUntil(clock_.monotonicNs() + job.characterNs);
    }
}

}  // namespace quorvel::platform
