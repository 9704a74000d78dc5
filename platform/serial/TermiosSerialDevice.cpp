#include "platform/serial/TermiosSerialDevice.h"

#include "platform/serial/SerialPortNames.h"
#include "platform/serial/TermiosSettings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::platform {

namespace {

namespace ts = termios_settings;

// Opens `path` for our exclusive use. Returns the descriptor, or -1 with `error`.
int openExclusive(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // First of all: the kernel has just raised DTR and RTS if the stored speed
    // was not 0. A port held by another instance of the station is lowered as
    // well: unkeyed is the safe state.
    ts::lowerModemLines(fd);

    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !ts::isTerminal(fd)) {
        error = "not a serial device";
        ::close(fd);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "in use by another program" : std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        error = std::string("cannot take exclusive use: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Purges input, and output that the kernel still holds. What it has already
// passed on stays: on a pseudo-terminal, flushing output would also discard
// bytes on their way to the far end that were long since reported sent.
void purge(int fd)
{
    tcflush(fd, TCIFLUSH);
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued > 0)
        tcflush(fd, TCOFLUSH);
}

// Unix98 pseudo-terminal slaves have the majors 136 to 143.
bool isPseudoTerminal(int fd)
{
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const unsigned major = ::major(info.st_rdev);
    return major >= 136 && major <= 143;
}

}  // namespace

bool probeSerialPort(int portNumber)
{
    const auto path = serialDeviceForPort(serialPortName(portNumber));
    if (!path)
        return false;
    std::string error;
    const int fd = openExclusive(*path, error);
    if (fd < 0)
        return false;
    ts::storeSpeedZero(fd);
    ::close(fd);
    return true;
}

TermiosSerialDevice::~TermiosSerialDevice()
{
    close();
}

std::string TermiosSerialDevice::failure(const std::string& what, int err) const
{
    return label_ + ": " + what + ": " + std::strerror(err);
}

bool TermiosSerialDevice::open(int portNumber, std::string& error)
{
    const std::string name = serialPortName(portNumber);
    const auto path = serialDeviceForPort(name);
    if (!path) {
        error = "\"" + name + "\" is not a serial port";
        return false;
    }
    label_ = name + " (" + *path + ")";
    std::string why;
    const int fd = openExclusive(*path, why);
    if (fd < 0) {
        error = label_ + ": " + why;
        return false;
    }
    fd_ = fd;
    return true;
}

bool TermiosSerialDevice::configure(const SerialLineFormat& format,
                                    std::vector<std::string>& warnings, std::string& error)
{
    const int fd = fd_;
    purge(fd);
    std::vector<std::string> found;
    if (!ts::applyLineFormat(fd, format, found, error)) {
        error = label_ + ": " + error;
        return false;
    }
    // A pseudo-terminal (a stand-in line for tests and set-ups) carries whole
    // bytes and keeps its own framing: not a fault of the line, worth one note.
    const bool pty = isPseudoTerminal(fd);
    bool framingKept = false;
    for (const auto& text : found) {
        const bool framing = text.find(" data bits, not ") != std::string::npos ||
                             text.find(" stop bits, not ") != std::string::npos;
        if (pty && framing) {
            framingKept = true;
            continue;
        }
        warnings.push_back(label_ + " " + text);
    }
    if (framingKept && notedPseudoTerminal_ != label_) {
        notedPseudoTerminal_ = label_;
        warnings.push_back("note: " + label_ +
                           " is a pseudo-terminal; it passes the codes on as bytes whatever data and stop bits "
                           "are asked");
    }
    return true;
}

void TermiosSerialDevice::close()
{
    const int fd = fd_.exchange(-1);
    if (fd < 0)
        return;
    purge(fd);
    ts::storeSpeedZero(fd);
    ::close(fd);  // releases the flock; HUPCL lowers the lines once more
}

bool TermiosSerialDevice::setModemLine(ModemLine line, bool on, std::string& error)
{
    int bits = line == ModemLine::Rts ? TIOCM_RTS : TIOCM_DTR;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0)
        return true;
    error = failure(std::string(on ? "cannot raise " : "cannot lower ") +
                        (line == ModemLine::Rts ? "RTS" : "DTR"),
                    errno);
    return false;
}

bool TermiosSerialDevice::setBreak(bool on, std::string& error)
{
    if (ioctl(fd_, on ? TIOCSBRK : TIOCCBRK, 0) == 0)
        return true;
    error = failure(on ? "cannot set break" : "cannot clear break", errno);
    return false;
}

SerialDevice::PutResult TermiosSerialDevice::putByte(std::uint8_t byte, std::string& error)
{
    for (;;) {
        const ssize_t n = ::write(fd_, &byte, 1);
        if (n == 1)
            return PutResult::Taken;
        if (n == 0 || errno == EAGAIN)
            return PutResult::Full;
        if (errno == EINTR)
            continue;
        error = failure("write failed", errno);
        return PutResult::Failed;
    }
}

SerialDevice::DrainState TermiosSerialDevice::outputState(std::string& error)
{
    const int fd = fd_;
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0) {
        error = failure("cannot read the output queue", errno);
        return DrainState::Failed;
    }
    if (queued > 0)
        return DrainState::Pending;
    // The kernel's buffer is empty; tcdrain() waits for the UART's FIFO and
    // shift register, at most about one character time (the kernel bounds it).
    if (tcdrain(fd) == 0)
        return DrainState::Empty;
    if (errno == EINTR)
        return DrainState::Pending;
    error = failure("cannot drain the output", errno);
    return DrainState::Failed;
}

void TermiosSerialDevice::abortOutput()
{
    const int fd = fd_;
    if (fd >= 0)
        tcflush(fd, TCOFLUSH);
}

bool TermiosSerialDevice::probe(int portNumber)
{
    return probeSerialPort(portNumber);
}

}  // namespace quorvel::platform
