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
    std::string_view label;  // the name of the setting (in settings::kFields) or run-state variable
    DumpKind kind;
    DumpUse use = DumpUse::Setting;
    bool tabBeforeLabel = true;
    // A run-state line's value in the running station.
    long long (*runState)(const StationState&) = nullptr;
};

namespace dumpdetail {
template <auto Member>
long long runStateOf(const StationState& st)
{
    return static_cast<long long>((st.*Member).load());
}
template <auto Member>
constexpr ConfigDumpLine runState(int number, std::string_view label)
{
    return {number, label, DumpKind::Integer, DumpUse::RunState, true, &runStateOf<Member>};
}
}  // namespace dumpdetail

inline constexpr std::array<ConfigDumpLine, 35> kConfigDumpLines = {{
    {1, "m_CommPort", DumpKind::Text},
    {2, "BAUD", DumpKind::Real},
    {3, "TxLine", DumpKind::Integer},
    {4, "MODE", DumpKind::Integer},
    {5, "DATABITS", DumpKind::Integer},
    dumpdetail::runState<&StationState::timerTick>(6, "timerTick"),
    dumpdetail::runState<&StationState::morseTick>(7, "morseTick"),
    {8, "CWTimer", DumpKind::Integer},
    dumpdetail::runState<&StationState::scheduleEnable>(9, "scheduleEnable"),
    dumpdetail::runState<&StationState::transferCancel>(10, "transferCancel"),
    dumpdetail::runState<&StationState::notSending>(11, "notSending"),
    dumpdetail::runState<&StationState::transferSend>(12, "transferSend"),
    dumpdetail::runState<&StationState::sendNow>(13, "sendNow"),
    dumpdetail::runState<&StationState::localLock>(14, "localLock"),
    {15, "headerEnable", DumpKind::Integer},
    {16, "QELTAutoStart", DumpKind::Integer},
    {17, "QELTSchedulerStartEnabled", DumpKind::Integer, DumpUse::Setting, false},
    {18, "diddleEnable", DumpKind::Integer},
    dumpdetail::runState<&StationState::transmitOn>(19, "transmitOn"),
    dumpdetail::runState<&StationState::sendBreakSignal>(20, "sendBreakSignal"),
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

// Every line is a setting of settings::kFields of the same kind, or run state.
consteval bool dumpLinesMatchTheSettings()
{
    for (std::size_t i = 0; i < kConfigDumpLines.size(); ++i) {
        const ConfigDumpLine& line = kConfigDumpLines[i];
        if (line.number != int(i) + 1)
            return false;
        // (Run-state lines carry `runState`; constant evaluation under UBSan
        // cannot compare a pointer with null, the dump's tests check it.)
        if (line.use == DumpUse::RunState) {
            if (settings::hasField(line.label))
                return false;
            continue;
        }
        const std::size_t f = settings::fieldIndex(line.label);
        if (f == settings::kFields.size())
            return false;
        const settings::Kind kind = settings::kFields[f].kind;
        const bool same = line.kind == DumpKind::Integer     ? kind == settings::Kind::Integer
                          : line.kind == DumpKind::Real      ? kind == settings::Kind::Real
                                                             : kind == settings::Kind::Text;
        if (!same)
            return false;
    }
    return true;
}
static_assert(dumpLinesMatchTheSettings());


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

// The value that a setting's line writes, in the form of the line's kind (a
// protected text as it is given).
std::string dumpValue(const ConfigDumpLine& line, const settings::Value& value);
// What a line read back gives its setting.
settings::Value settingValue(const DumpRead& read);

}  // namespace quorvel
