#pragma once
// The configuration dump "Quorvel.cfg": 35 lines, one value and its label
// each, in a fixed order. A line is the value left-justified in at least 15
// characters ("%-15d", "%-15f" with six decimals, "%-15s"; a longer value is not
// cut), a TAB, the label and LF; line 17 has no TAB, its label follows the
// padded number at once. The reader takes lines by their position, not by their
// labels; lines end with LF or CR LF and are read whole, whatever their length.
// A line's value is the text before its first blank or TAB. Numbers are written
// and read the same in every locale.
//
// Pure functions and constant data, any thread.

#include "station/SettingFields.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

enum class DumpKind {
    Integer,
    Real,
    Text,
    ProtectedText,  // a text written in its protected form; its limits apply once it is opened
};

// What the restore does with a line.
enum class DumpUse {
    Setting,   // back into its setting, within the setting's limits
    RunState,  // read and logged only: the running station keeps its own run state
    NotRead,   // written, never read back (line 35)
};

struct ConfigDumpLine {
    int number;              // 1 to 35
    std::string_view label;  // the name of the setting or run-state variable
    DumpKind kind;
    DumpUse use = DumpUse::Setting;
    bool tabBeforeLabel = true;
};

inline constexpr std::array<ConfigDumpLine, 35> kConfigDumpLines = {{
    {1, "m_CommPort", DumpKind::Text},
    {2, "BAUD", DumpKind::Real},
    {3, "TxLine", DumpKind::Integer},
    {4, "MODE", DumpKind::Integer},
    {5, "DATABITS", DumpKind::Integer},
    {6, "timerTick", DumpKind::Integer, DumpUse::RunState},
    {7, "morseTick", DumpKind::Integer, DumpUse::RunState},
    {8, "CWTimer", DumpKind::Integer},
    {9, "scheduleEnable", DumpKind::Integer, DumpUse::RunState},
    {10, "transferCancel", DumpKind::Integer, DumpUse::RunState},
    {11, "notSending", DumpKind::Integer, DumpUse::RunState},
    {12, "transferSend", DumpKind::Integer, DumpUse::RunState},
    {13, "sendNow", DumpKind::Integer, DumpUse::RunState},
    {14, "localLock", DumpKind::Integer, DumpUse::RunState},
    {15, "headerEnable", DumpKind::Integer},
    {16, "QELTAutoStart", DumpKind::Integer},
    {17, "QELTSchedulerStartEnabled", DumpKind::Integer, DumpUse::Setting, false},
    {18, "diddleEnable", DumpKind::Integer},
    {19, "transmitOn", DumpKind::Integer, DumpUse::RunState},
    {20, "sendBreakSignal", DumpKind::Integer, DumpUse::RunState},
    {21, "checkNoTimer", DumpKind::Integer},
    {22, "soundCardID", DumpKind::Integer},
    {23, "cwTimerCheck", DumpKind::Integer},
    {24, "markTone", DumpKind::Real},
    {25, "spaceTone", DumpKind::Real},
    {26, "ipAddress", DumpKind::Text},
    {27, "ipPort", DumpKind::Text},
    {28, "ipAuthentication", DumpKind::ProtectedText},
    {29, "QELTAutoLine72", DumpKind::Integer},
    {30, "QELTUseSubjectFileName", DumpKind::Integer},
    {31, "SMTP_Port_Number1", DumpKind::Integer},
    {32, "SMTP_Port_Number2", DumpKind::Integer},
    {33, "QELTEmailAddress", DumpKind::Text},
    {34, "QELTTelnetPortNumber", DumpKind::Integer},
    {35, "QELTAdminPortNumber", DumpKind::Integer, DumpUse::NotRead},
}};

// The lines that the reader takes; line 35 is written only.
inline constexpr int kConfigDumpLinesRead = 34;

// "%d" and "%f" (six decimals, '.' as the point) as the dump writes them.
std::string dumpInteger(long long value);
std::string dumpReal(double value);

// One line of the dump as written, with its LF.
std::string formatDumpLine(const ConfigDumpLine& line, std::string_view value);

// The lines of a dump without their line ends (LF or CR LF).
std::vector<std::string> splitDumpLines(std::string_view file);

// The value of a line: the text before its first blank or TAB.
std::string_view dumpValueWord(std::string_view line);

// A line read by its kind and checked against its setting's limits (run-state
// lines by their kind only).
struct DumpRead {
    bool accepted = false;
    long long integer = 0;
    double real = 0.0;
    std::string text;
    // Why the value was not taken, for the log ("" when it was). Names the line
    // and the label; for a protected text it never shows the value.
    std::string problem;
};
DumpRead readDumpLine(const ConfigDumpLine& line, std::string_view text);

// Checks an opened protected text (or any text) against the setting's limits;
// the problem never shows the value.
DumpRead checkDumpText(const ConfigDumpLine& line, std::string text);

}  // namespace quorvel
