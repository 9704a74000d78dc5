#pragma once
// The station's serial port names and the Linux devices behind them.
//
// Exactly "COM1" to "COM8" name ports (upper case, nothing before or after);
// every other text ("NULL", "Disabled", "COM9", "com1", "COM1 ") names none,
// so no other text ever reaches open(). COMn is /dev/ttyS<n-1> unless the
// environment variable QUORVEL_COM<n> names another device (/dev/ttyUSB0, a
// pseudo-terminal); an empty variable counts as unset. Any thread; the
// environment is read at each call.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

inline constexpr int kSerialPortCount = 8;

// 1 to 8 for "COM1" to "COM8", otherwise nothing.
std::optional<int> serialPortNumber(std::string_view name);

// "COMn" for n = 1 to 8; an empty text for any other n.
std::string serialPortName(int portNumber);

// The device path of the port `name`, or nothing when `name` is no port.
std::optional<std::string> serialDeviceForPort(std::string_view name);

}  // namespace quorvel::platform
