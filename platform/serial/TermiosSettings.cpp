// The only file that includes the kernel's termios2 definitions.
#include "platform/serial/TermiosSettings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace quorvel::platform::termios_settings {

namespace {

// Retries TCGETS2 while a signal interrupts it (EINTR). Any other failure returns false and leaves
// errno as the ioctl set it, and the callers read that errno for their messages.
bool readSettings(int fd, termios2& settings)
{
    int rc;
    do
        rc = ioctl(fd, TCGETS2, &settings);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool writeSettings(int fd, const termios2& settings)
{
    int rc;
    do
        rc = ioctl(fd, TCSETS2, &settings);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Any value other than 5, 6 or 7 gives CS8, so a dataBits of 9 is sent as eight bits. The
// read-back in applyLineFormat then reports "keeps 8 data bits, not 9".
tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

int dataBitsOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

}  // namespace

bool isTerminal(int fd)
{
    termios2 settings{};
    return readSettings(fd, settings);
}

void lowerModemLines(int fd)
{
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);
}

bool applyLineFormat(int fd, const SerialLineFormat& format, std::vector<std::string>& warnings,
                     std::string& error)
{
    termios2 settings{};
    if (!readSettings(fd, settings)) {
        error = std::string("cannot read the line settings: ") + std::strerror(errno);
        return false;
    }
    // Clearing these input, output and local flags gives raw bytes both ways: no CR/LF
    // translation, no software flow control, no parity check, no echo, no line editing and no
    // signal characters.
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                          IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~(CBAUD | CIBAUD | CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    // BOTHER makes the kernel take the speed from c_ispeed and c_ospeed instead of from a
    // B-constant, which is why CBAUD and CIBAUD are cleared just before. CLOCAL ignores the
    // carrier line.
    settings.c_cflag |= BOTHER | sizeFlag(format.dataBits) | CREAD | CLOCAL | HUPCL;
    if (format.stopBitsCode == 1)
        settings.c_cflag |= CSTOPB;
    settings.c_ospeed = settings.c_ispeed = unsigned(format.baud);
    // With VMIN and VTIME both 0, a read returns at once with whatever bytes are waiting, possibly
    // none.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;

    const bool written = writeSettings(fd, settings);
    // errno is saved before lowerModemLines, whose ioctl can overwrite it, so the message reports
    // the write's own error.
    const int writeErrno = errno;
    // A port left at speed 0 raises DTR and RTS on the move to a real speed.
    lowerModemLines(fd);
    if (!written) {
        error = std::string("cannot apply the line settings: ") + std::strerror(writeErrno);
        return false;
    }

    // The device may round the speed or drop a flag while still accepting the call. What it kept
    // is read back, and each difference becomes a warning rather than a failure.
    termios2 actual{};
    if (!readSettings(fd, actual)) {
        error = std::string("cannot read the line settings back: ") + std::strerror(errno);
        return false;
    }
    if (actual.c_ospeed != unsigned(format.baud))
        warnings.push_back("runs at " + std::to_string(actual.c_ospeed) + " baud, not " +
                           std::to_string(format.baud));
    if (dataBitsOf(actual.c_cflag) != format.dataBits)
        warnings.push_back("keeps " + std::to_string(dataBitsOf(actual.c_cflag)) +
                           " data bits, not " + std::to_string(format.dataBits));
    if (bool(actual.c_cflag & CSTOPB) != (format.stopBitsCode == 1)) {
        // stopBitsText takes a whole format, so the kept copy carries the device's data bits along
        // with its stop-bit code.
        SerialLineFormat kept = format;
        kept.dataBits = dataBitsOf(actual.c_cflag);
        kept.stopBitsCode = (actual.c_cflag & CSTOPB) ? 1 : 0;
        warnings.push_back("keeps " + stopBitsText(kept) + " stop bits, not " +
                           stopBitsText(format));
    }
    if (actual.c_cflag & PARENB)
        warnings.push_back("keeps a parity bit");
    if (actual.c_cflag & CRTSCTS)
        warnings.push_back("keeps hardware flow control on");
    if (actual.c_oflag & OPOST)
        warnings.push_back("keeps output processing on");
    return true;
}

void storeSpeedZero(int fd)
{
    termios2 settings{};
    if (readSettings(fd, settings)) {
        // Speed B0 is what drops DTR and RTS on the line. The lowerModemLines call below runs even
        // when the read fails.
        settings.c_cflag &= ~(CBAUD | CIBAUD);
        settings.c_cflag |= B0 | HUPCL;
        settings.c_ospeed = settings.c_ispeed = 0;
        writeSettings(fd, settings);
    }
    lowerModemLines(fd);
}

}  // namespace quorvel::platform::termios_settings
