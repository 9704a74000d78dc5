#pragma once
// Reads the station's settings file "Quorvel.ini" into IniSettings.
//
// A line-based grammar: "//" starts a comment; in a line with '=' the part before the
// first '=' is upper-cased and loses its blanks and TABs; then every key of the table
// (QELTEMAILSMTPPORTS ... QELTFREQUENCIES, in its fixed order) found in the line is
// handled, so one line may set several settings. A key written inside the line's
// quoted value (between its first and last double quote) is not a key. Number keys
// take the integer after the first '='; quoted keys the text between the first and
// the last double quote; the two pair keys two numbers after the key. Each value
// taken is logged ("INIT ... set to ..."); a value that cannot be used (a number
// beyond its range, a text longer than its field or holding a control character
// (a byte below 32 or DEL), an empty banned word, a 501st banned word, a data
// folder with a drive letter, a MODE= or BAUD= command that is no mode or speed) is
// refused with a log line and the setting keeps its value.
// Lines of any length are read whole; a trailing CR is dropped; numbers are read
// and written the same in every locale.
//
// Start-up only, on the user-interface thread.

#include "station/IniSettings.h"

#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

// Resets the mail and chat settings (ports 25, 593, 23, 2323, line limit 0, subject
// file names on, no banned words), then reads `path` over `settings`. When the file
// cannot be opened it logs "Unable to open Input file <path>" and the values stand.
// Returns true when the file was read.
bool ReadIniFile(const std::string& path, IniSettings& settings,
                 const std::function<void(std::string_view)>& log);

// A folder name as the station uses it: '/' between folders and at the end
// (an empty name, the working folder, stays empty).
std::string normalisedFolder(std::string path);

// The data folder that the settings file `path` names, as the station will use
// it ("data/" when the file names none or cannot be read); logs nothing.
std::string dataFolderInSettingsFile(const std::string& path);

}  // namespace quorvel
