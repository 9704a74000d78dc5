/*
 * Maps between the names COM1 to COM8, their numbers and the device paths behind them.
 */
#include "platform/serial/SerialPortNames.h"

#include <cstdlib>

namespace quorvel::platform {

std::optional<int> serialPortNumber(std::string_view name)
{
    if (name.size() != 4 || name.substr(0, 3) != "COM")
        return std::nullopt;
    const char digit = name[3];
    // The upper bound '0' + kSerialPortCount is the character '8', so one digit from '1' up to it
    // is accepted; '0' and '9' are rejected.
    if (digit < '1' || digit > '0' + kSerialPortCount)
        return std::nullopt;
    return digit - '0';
}

std::string serialPortName(int portNumber)
{
    if (portNumber < 1 || portNumber > kSerialPortCount)
        return {};
    return "COM" + std::to_string(portNumber);
}

std::optional<std::string> serialDeviceForPort(std::string_view name)
{
    const auto n = serialPortNumber(name);
    if (!n)
        return std::nullopt;
    const std::string variable = "QUORVEL_COM" + std::to_string(*n);
    if (const char* device = std::getenv(variable.c_str()); device && *device)
        return std::string(device);
    return "/dev/ttyS" + std::to_string(*n - 1);
}

}  // namespace quorvel::platform
