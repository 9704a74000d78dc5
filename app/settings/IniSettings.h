#pragma once
// The settings that "Quorvel.ini" may set, by the names of the station's settings.
// The caller fills it with the values in force before the file is read (the start-up
// defaults below), lets ReadIniFile override them and copies them back.
// A plain value, no thread rules of its own.

#include "scheduler/CommandChoices.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct IniSettings {
    // Field sizes (characters, without the terminator): longer values are refused.
    static constexpr std::size_t kCommPortMaxChars = 9;
    static constexpr std::size_t kCallsignMaxChars = 27;
    static constexpr std::size_t kEmailAddressMaxChars = 79;
    static constexpr std::size_t kDataPathMaxChars = 255;
    static constexpr std::size_t kBadWordMax = 500;
    static constexpr int kAutoLine72Min = 46;
    static constexpr int kAutoLine72Max = 80;
    static constexpr int kAutoLine72Fallback = 68;

    // Mail and chat: ReadIniFile sets these to the values shown before it opens the
    // file, whatever the caller put here.
    int SMTP_Port_Number1 = 25;
    int SMTP_Port_Number2 = 593;
    int QELTTelnetPortNumber = 23;
    int QELTAdminPortNumber = 2323;
    int QELTAutoLine72 = 0;
    int QELTUseSubjectFileName = 1;
    std::vector<std::string> badWordList;  // upper case, file order, at most 500

    // Identity and paths.
    std::string QELTEmailAddress = "QELT@";
    std::string QELTCallsign = "None";
    std::string commPort = "NULL";      // the window's `m_CommPort`
    std::string QELTDataPath = "data/";  // always ends with '/'

    // Line settings as the mode and speed commands of MODE= and BAUD= leave them
    // (what their menu handlers set; no port is opened at this point of start-up).
    int MODE = station_mode::kMilitary;
    int DATABITS = 5;
    int stopBits = 1;  // stop-bits code: 1 = one and a half, 0 = one
    float BAUD = 45.45f;
    // The choices last applied, for the Mode and BAUD_Rate check marks.
    std::optional<ModeChoice> modeChoice;
    std::optional<BaudChoice> baudChoice;
    // PSK31 was the last mode asked for: `MODE` is left as it was and the caller runs
    // the PSK31 mode handler once the sound card is chosen.
    bool psk31Requested = false;
    // A "PSK=" frequency given with it (Hz, above 200 and below 4000).
    std::optional<float> pskCenterFreq;

    unsigned TxLine = tx_line::kDisabled;
    int soundCardID = 99;  // as written in the file (1 to 4, -1); start-up converts it
    int QELTAutoStart = 0;
    int headerEnable = 0;
    int scheduleEnable = 0;
    int schedulerEnableIni = 0;
    int QELTSchedulerStartEnabled = 0;
    int checkNoTimer = 1;
    double markTone = 2125.0;
    double spaceTone = 2295.0;
};

}  // namespace quorvel
