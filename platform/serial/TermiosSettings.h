#pragma once
// Line settings of a terminal device through termios2 (any integer speed via
// BOTHER). The kernel's termios2 header clashes with <termios.h>, so it is used
// in TermiosSettings.cpp alone; callers pass plain file descriptors.

#include "platform/serial/SerialLineFormat.h"

#include <string>
#include <vector>

namespace quorvel::platform::termios_settings {

// Whether `fd` is a terminal whose settings can be read.
bool isTerminal(int fd);

// Lowers DTR and RTS, ignoring a device without them (a pseudo-terminal).
void lowerModemLines(int fd);

// Applies `format` raw (no output processing: 10 leaves as 10; no echo, no
// signals, no flow control, CLOCAL, HUPCL) and lowers DTR and RTS at once
// after it, because leaving speed 0 raises them. Reads the settings back and
// adds to `warnings` one text per setting the device did not keep. Returns
// false with `error` when the settings cannot be read or written.
bool applyLineFormat(int fd, const SerialLineFormat& format, std::vector<std::string>& warnings,
                     std::string& error);

// Stores speed 0 and HUPCL, which lowers DTR and RTS, so that the next open of
// the device does not raise them. Best effort.
void storeSpeedZero(int fd);

}  // namespace quorvel::platform::termios_settings
