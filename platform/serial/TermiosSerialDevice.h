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
//
// The pulse that remains. The kernel itself raises DTR and RTS (a) in open()
// when the device's stored speed is not 0, and (b) when a speed of 0 is
// changed to a real one, which configure() does after an open. The layer
// lowers both lines with its very next ioctl each time, so they stay up for
// the time between two system calls: microseconds on a built-in UART (longer
// only if the thread is preempted right between them), about 1 to 3 ms on a
// USB adapter, where each line change is a USB control transfer. Since close
// and probe store speed 0, (a) happens only at the first probe or open of a
// device after boot or plug-in (the driver starts at 9600 baud) or after
// another program left a speed; (b) happens at every fresh open of a port.
// Reconfiguring the open port (SerialLine::open of the same name) raises
// nothing. Probes raise nothing apart from (a).
//
// Limits: a program that holds the device without flock or TIOCEXCL (a getty)
// goes unnoticed, and opening or probing lowers its lines. As root, TIOCEXCL
// does not stop a second open, which raises the lines of a port another
// instance holds; the flock then refuses the port, after lowering them again.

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
    std::string notedPseudoTerminal_;  // the label whose pseudo-terminal note is out
};

}  // namespace quorvel::platform
