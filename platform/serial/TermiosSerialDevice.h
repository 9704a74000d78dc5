#pragma once
// The real serial device: a Linux terminal device driven through termios2 and
// the modem-control ioctls.
//
// Open: O_NOCTTY|O_NONBLOCK, so no open waits for a carrier; DTR and RTS are
// lowered by the very next system call, because the kernel raises them when it
// opens a terminal whose stored speed is not 0; exclusive use through
// flock(LOCK_EX|LOCK_NB), which holds for root too, and TIOCEXCL. Close lowers
// the lines, purges, stores speed 0 (so the next open raises nothing) and
// releases the device. Bytes go out with non-blocking writes; the output has
// left once TIOCOUTQ is 0 and tcdrain() has seen the transmitter empty.

#include "platform/serial/SerialDevice.h"

#include <atomic>
#include <string>

namespace quorvel::platform {

// Whether COMn (1 to 8) can be opened for our exclusive use now. Opens it
// without raising a line where the kernel allows, lowers DTR and RTS, stores
// speed 0 and closes it again. Any thread.
bool probeSerialPort(int portNumber);

class TermiosSerialDevice final : public SerialDevice {
public:
    TermiosSerialDevice() = default;
    ~TermiosSerialDevice() override;
    TermiosSerialDevice(const TermiosSerialDevice&) = delete;
    TermiosSerialDevice& operator=(const TermiosSerialDevice&) = delete;

    bool open(int portNumber, std::string& error) override;
    bool configure(const SerialLineFormat& format, std::vector<std::string>& warnings,
                   std::string& error) override;
    void close() override;
    bool setModemLine(ModemLine line, bool on, std::string& error) override;
    bool setBreak(bool on, std::string& error) override;
    PutResult putByte(std::uint8_t byte, std::string& error) override;
    DrainState outputState(std::string& error) override;
    void abortOutput() override;
    bool probe(int portNumber) override;

private:
    std::string failure(const std::string& what, int err) const;

    std::atomic<int> fd_{-1};
    std::string label_;  // "COM1 (/dev/ttyS0)", for messages
};

}  // namespace quorvel::platform
