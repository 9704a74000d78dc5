#pragma once
// The modes and line speeds that Scripted Commands (and the settings file's MODE= and
// BAUD= keys) choose, with the values, menu ids and log lines of their menu handlers.
// Constant data, any thread.

#include <array>
#include <string_view>

namespace quorvel {

// One per Mode menu handler (OnModeAscii ... OnModeCw).
enum class ModeChoice { Ascii, Ita2, Telex, Military, Psk31, Cw };

// One per BAUD_Rate menu handler (OnBaud45 ... OnBaud56000), in menu order.
enum class BaudChoice {
    B45, B50, B56, B74, B100, B110, B150, B300, B600,
    B1200, B2400, B9600, B19200, B33600, B56000,
};

// Values of the station's `MODE` setting.
namespace station_mode {
inline constexpr int kAscii = 0;
inline constexpr int kIta2 = 1;
inline constexpr int kTelex = 2;
inline constexpr int kMilitary = 3;
inline constexpr int kPsk31 = 4;
inline constexpr int kCw = 5;
}  // namespace station_mode

// Keying-line choices (`TxLine`): the TU_Setup menu ids.
namespace tx_line {
inline constexpr unsigned kDisabled = 32806;  // ID_RS232CONTROL_DISABLED
inline constexpr unsigned kRts = 32807;       // ID_RS232CONTROL_RTS
inline constexpr unsigned kDtr = 32808;       // ID_RS232CONTROL_DTR
inline constexpr unsigned kRtsXmit = 32809;   // ID_RS232CONTROL_RTSXMIT
inline constexpr unsigned kDtrXmit = 32810;   // ID_RS232CONTROL_DTRXMIT
}  // namespace tx_line

struct ModeInfo {
    int mode;              // `MODE` value
    unsigned menuId;       // Mode menu item
    std::string_view logLine;  // what the handler logs
};

constexpr ModeInfo modeInfo(ModeChoice m)
{
    switch (m) {
    case ModeChoice::Ascii: return {station_mode::kAscii, 32790, "Mode set to ASCII"};
    case ModeChoice::Ita2: return {station_mode::kIta2, 32788, "Mode set to ITA2"};
    case ModeChoice::Telex: return {station_mode::kTelex, 32789, "Mode set to TELEX"};
    case ModeChoice::Military: return {station_mode::kMilitary, 32787, "Mode set to MILITARY"};
    case ModeChoice::Psk31: return {station_mode::kPsk31, 32791, "Mode set to PSK31"};
    case ModeChoice::Cw: return {station_mode::kCw, 32792, "Mode set to MORSE CODE"};
    }
    return {station_mode::kMilitary, 32787, "Mode set to MILITARY"};
}

inline constexpr std::array<float, 15> kBaudValues = {
    45.45f, 50.0f, 56.9f, 74.4f, 100.0f, 110.0f, 150.0f, 300.0f,
    600.0f, 1200.0f, 2400.0f, 9600.0f, 19200.0f, 33600.0f, 56000.0f,
};

// `BAUD` value that the handler sets (single precision, 45.45 as 45.450000763).
constexpr float baudValue(BaudChoice b) { return kBaudValues[static_cast<int>(b)]; }

// BAUD_Rate menu item: ID_BAUD_45 (32865) to ID_BAUD_56000 (32879).
constexpr unsigned baudMenuId(BaudChoice b) { return 32865u + static_cast<unsigned>(b); }

}  // namespace quorvel
