#pragma once
// One table of the station's settings with the values each may take. The
// settings file reader, the configuration dump and the tests check values
// against it, so a value the menus could never set is refused alike wherever
// it comes from. The names are those of the settings (and the labels of the
// configuration dump).
// Constant data, any thread.

#include "station/Vocabulary.h"

#include <array>
#include <climits>
#include <cstddef>
#include <string_view>

namespace quorvel::settings {

enum class Kind { Integer, Real, Text };

struct Field {
    std::string_view name;
    Kind kind;
    // Integer: the values allowed, min to max, and 0 when `zeroMeansOff`; or,
    // when `allowed` is set, exactly the values it accepts (also for Real).
    long long min = 0;
    long long max = 0;
    bool zeroMeansOff = false;
    bool (*allowed)(double) = nullptr;
    // Text: the longest value in characters, and whether it may be empty. A
    // text never holds a control character.
    std::size_t maxChars = 0;
    bool emptyAllowed = true;
    // What is allowed, in words, for refusal messages ("0 to 65535").
    std::string_view rule;
};

enum class Verdict {
    Accepted,
    OutOfRange,        // a number that the setting cannot take
    TooLong,           // a text longer than its field
    Empty,             // an empty text where one is needed
    ControlCharacter,  // a text with a byte below 32 or DEL
};

constexpr Verdict check(const Field& f, double value)
{
    if (f.allowed)
        return f.allowed(value) ? Verdict::Accepted : Verdict::OutOfRange;
    if (f.zeroMeansOff && value == 0)
        return Verdict::Accepted;
    return value >= double(f.min) && value <= double(f.max) ? Verdict::Accepted : Verdict::OutOfRange;
}

constexpr Verdict check(const Field& f, std::string_view text)
{
    if (text.size() > f.maxChars)
        return Verdict::TooLong;
    if (text.empty() && !f.emptyAllowed)
        return Verdict::Empty;
    if (!limits::isCleanSettingText(text))
        return Verdict::ControlCharacter;
    return Verdict::Accepted;
}

namespace detail {
constexpr Field port(std::string_view name)
{
    return {.name = name, .kind = Kind::Integer, .min = limits::kPortMin, .max = limits::kPortMax,
            .rule = "0 to 65535"};
}
// A flag of the station: 0 is off, any other number on.
constexpr Field flag(std::string_view name)
{
    return {.name = name, .kind = Kind::Integer, .min = INT_MIN, .max = INT_MAX, .rule = "a whole number"};
}
constexpr Field text(std::string_view name, std::size_t maxChars, std::string_view rule)
{
    return {.name = name, .kind = Kind::Text, .maxChars = maxChars, .rule = rule};
}
constexpr Field tone(std::string_view name)
{
    return {.name = name, .kind = Kind::Real, .allowed = [](double hz) { return limits::isValidTone(hz); },
            .rule = limits::kToneRangeText};
}
}  // namespace detail

inline constexpr std::array kFields = {
    detail::text("m_CommPort", limits::kCommPortMaxChars, "at most 9 characters"),
    Field{.name = "BAUD", .kind = Kind::Real,
          .allowed = [](double baud) { return isMenuBaud(baud); },
          .rule = "one of the speeds of the BAUD_Rate menu"},
    Field{.name = "TxLine", .kind = Kind::Integer, .min = ids::ID_RS232CONTROL_DISABLED,
          .max = ids::ID_RS232CONTROL_DTRXMIT, .rule = "a TU_Setup choice, 32806 to 32810"},
    Field{.name = "MODE", .kind = Kind::Integer, .min = MODE_ASCII, .max = MODE_CW, .rule = "a mode, 0 to 5"},
    Field{.name = "DATABITS", .kind = Kind::Integer,
          .allowed = [](double bits) { return bits == 5 || bits == 8; }, .rule = "5 or 8"},
    Field{.name = "CWTimer", .kind = Kind::Integer, .min = -1, .max = INT_MAX, .rule = "-1 or above"},
    detail::flag("headerEnable"),
    detail::flag("QELTAutoStart"),
    detail::flag("QELTSchedulerStartEnabled"),
    detail::flag("diddleEnable"),
    detail::flag("checkNoTimer"),
    Field{.name = "soundCardID", .kind = Kind::Integer,
          .allowed = [](double id) { return id == double(int(id)) && isValidSoundCard(int(id)); },
          .rule = "-1 (Auto Mode), 0 to 3 (Card 1 to 4) or 99 (No Sound)"},
    detail::flag("cwTimerCheck"),
    detail::tone("markTone"),
    detail::tone("spaceTone"),
    detail::text("ipAddress", 31, "at most 31 characters"),
    detail::text("ipPort", 31, "at most 31 characters"),
    detail::text("ipAuthentication", 255, "at most 255 characters"),
    Field{.name = "QELTAutoLine72", .kind = Kind::Integer, .min = limits::kAutoLine72Min,
          .max = limits::kAutoLine72Max, .zeroMeansOff = true, .rule = "0 (no limit) or 46 to 80"},
    detail::flag("QELTUseSubjectFileName"),
    detail::port("SMTP_Port_Number1"),
    detail::port("SMTP_Port_Number2"),
    Field{.name = "QELTEmailAddress", .kind = Kind::Text, .maxChars = limits::kEmailAddressMaxChars,
          .emptyAllowed = false, .rule = "1 to 79 characters"},
    detail::port("QELTTelnetPortNumber"),
    detail::port("QELTAdminPortNumber"),
    detail::text("QELTCallsign", limits::kCallsignMaxChars, "at most 27 characters"),
    detail::text("QELTDataPath", limits::kDataPathMaxChars, "at most 255 characters"),
};

// The index of the field of that name, kFields.size() when there is none.
// (Indexes, not pointers: constant evaluation under UBSan cannot compare a
// pointer with null.)
constexpr std::size_t fieldIndex(std::string_view name)
{
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (kFields[i].name == name)
            return i;
    return kFields.size();
}

constexpr bool hasField(std::string_view name) { return fieldIndex(name) < kFields.size(); }

// The field of that name, or null.
constexpr const Field* findField(std::string_view name)
{
    const std::size_t i = fieldIndex(name);
    return i < kFields.size() ? &kFields[i] : nullptr;
}

// The field of that name; a name that is not in the table does not compile.
consteval const Field& field(std::string_view name)
{
    const std::size_t i = fieldIndex(name);
    if (i == kFields.size())
        throw "no setting of that name";
    return kFields[i];
}

}  // namespace quorvel::settings
