#pragma once
// The settings that "Quorvel.ini" may set, by the names of the station's settings.
// The caller fills it with the values in force before the file is read (the start-up
// defaults below), lets ReadIniFile override them and copies them back.
// A plain value, no thread rules of its own.

#include "station/Vocabulary.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct IniSettings {
    // Mail and chat: ReadIniFile sets these to the values shown before it opens the
    // file, whatever the caller put here.
    int SMTP_Port_Number1 = limits::kSmtpPort1Default;
    int SMTP_Port_Number2 = limits::kSmtpPort2Default;
    int QELTTelnetPortNumber = limits::kTelnetPortDefault;
    int QELTAdminPortNumber = limits::kAdminPortDefault;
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
    int MODE = MODE_MILITARY;
    int DATABITS = 5;
    int stopBits = STOPBITS_ONE_AND_HALF;
    float BAUD = limits::kBaudDefault;
    // The choices last applied, for the Mode and BAUD_Rate check marks.
    std::optional<ModeChoice> modeChoice;
    std::optional<BaudChoice> baudChoice;
    // PSK31 was the last mode asked for: `MODE` is left as it was and the caller runs
    // the PSK31 mode handler once the sound card is chosen.
    bool psk31Requested = false;
    // A "PSK=" frequency given with it (Hz, limits::isValidPskFreq).
    std::optional<float> pskCenterFreq;

    unsigned TxLine = ids::ID_RS232CONTROL_DISABLED;
    int soundCardID = SOUND_CARD_NONE;  // as written in the file (1 to 4, -1); start-up converts it
    int QELTAutoStart = 0;
    int headerEnable = 0;
    int scheduleEnable = 0;
    int schedulerEnableIni = 0;
    int QELTSchedulerStartEnabled = 0;
    int checkNoTimer = 1;
    double markTone = limits::kMarkToneDefault;
    double spaceTone = limits::kSpaceToneDefault;
};

}  // namespace quorvel
