#pragma once
// One table of the station's settings with the values each may take. The
// settings file reader, the configuration dump and the tests check values
// against it, so a value the menus could never set is refused alike wherever
// it comes from. The names are those of the settings (and the labels of the
// configuration dump).
// Constant data, any thread.

#include "station/IniSettings.h"
#include "station/StationState.h"
#include "station/Vocabulary.h"

#include <array>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quorvel::settings {

enum class Kind { Integer, Real, Text };

// A setting's value in the form of its kind: `integer` for Integer, `real`
// for Real, `text` for Text.
struct Value {
    long long integer = 0;
    double real = 0.0;
    std::string text;
};
inline Value integerValue(long long v) { return {v, 0.0, {}}; }
inline Value realValue(double v) { return {0, v, {}}; }
inline Value textValue(std::string v) { return {0, 0.0, std::move(v)}; }

// Where the running station keeps its settings: the shared state, and the
// two texts that the main window holds.
struct Places {
    StationState* st = nullptr;
    LockedText<10>* commPort = nullptr;
    LockedText<256>* dataPath = nullptr;
};

namespace detail {
template <class T>
Value valueOf(const std::atomic<T>& v)
{
    if constexpr (std::is_floating_point_v<T>)
        return realValue(double(v.load()));
    else
        return integerValue(static_cast<long long>(v.load()));
}
template <std::size_t N>
Value valueOf(const LockedText<N>& v)
{
    return textValue(v.get());
}
template <class T>
Value valueOf(const T& v)
{
    if constexpr (std::is_same_v<T, std::string>)
        return textValue(v);
    else if constexpr (std::is_floating_point_v<T>)
        return realValue(double(v));
    else
        return integerValue(static_cast<long long>(v));
}
// Stores `value` in `to`; false (nothing stored) when a text does not fit.
template <class T>
bool store(std::atomic<T>& to, const Value& value)
{
    if constexpr (std::is_floating_point_v<T>)
        to = T(value.real);
    else
        to = T(value.integer);
    return true;
}
template <std::size_t N>
bool store(LockedText<N>& to, const Value& value)
{
    return to.set(value.text);
}
template <class T>
bool store(T& to, const Value& value)
{
    if constexpr (std::is_same_v<T, std::string>)
        to = value.text;
    else if constexpr (std::is_floating_point_v<T>)
        to = T(value.real);
    else
        to = T(value.integer);
    return true;
}

template <auto Member>
Value getState(const Places& p)
{
    return valueOf(p.st->*Member);
}
template <auto Member>
bool setState(Places& p, const Value& v)
{
    return store(p.st->*Member, v);
}
template <auto Member>
Value getPlace(const Places& p)
{
    return valueOf(*(p.*Member));
}
template <auto Member>
bool setPlace(Places& p, const Value& v)
{
    return store(*(p.*Member), v);
}
template <auto Member>
Value getIni(const IniSettings& s)
{
    return valueOf(s.*Member);
}
template <auto Member>
void setIni(IniSettings& s, const Value& v)
{
    store(s.*Member, v);
}
}  // namespace detail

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

    // The running station's value. `set` is false (nothing stored) for a
    // text longer than its field.
    Value (*get)(const Places&) = nullptr;
    bool (*set)(Places&, const Value&) = nullptr;
    // The value in the settings file's IniSettings; null when the settings
    // file does not hold the setting.
    Value (*getIni)(const IniSettings&) = nullptr;
    void (*setIni)(IniSettings&, const Value&) = nullptr;

    // The field kept in a member of the station's state, or of Places.
    template <auto Member>
    constexpr Field in() const
    {
        Field f = *this;
        if constexpr (std::is_same_v<decltype(Member), decltype(&Places::commPort)> ||
                      std::is_same_v<decltype(Member), decltype(&Places::dataPath)>) {
            f.get = &detail::getPlace<Member>;
            f.set = &detail::setPlace<Member>;
        } else {
            f.get = &detail::getState<Member>;
            f.set = &detail::setState<Member>;
        }
        return f;
    }
    // The field that the settings file sets, in that member of IniSettings.
    template <auto Member>
    constexpr Field inFile() const
    {
        Field f = *this;
        f.getIni = &detail::getIni<Member>;
        f.setIni = &detail::setIni<Member>;
        return f;
    }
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
    detail::text("m_CommPort", limits::kCommPortMaxChars, "at most 9 characters")
        .in<&Places::commPort>().inFile<&IniSettings::commPort>(),
    Field{.name = "BAUD", .kind = Kind::Real,
          .allowed = [](double baud) { return isMenuBaud(baud); },
          .rule = "one of the speeds of the BAUD_Rate menu"}
        .in<&StationState::BAUD>().inFile<&IniSettings::BAUD>(),
    Field{.name = "TxLine", .kind = Kind::Integer, .min = ids::ID_RS232CONTROL_DISABLED,
          .max = ids::ID_RS232CONTROL_DTRXMIT, .rule = "a TU_Setup choice, 32806 to 32810"}
        .in<&StationState::TxLine>().inFile<&IniSettings::TxLine>(),
    Field{.name = "MODE", .kind = Kind::Integer, .min = MODE_ASCII, .max = MODE_CW, .rule = "a mode, 0 to 5"}
        .in<&StationState::MODE>().inFile<&IniSettings::MODE>(),
    Field{.name = "DATABITS", .kind = Kind::Integer,
          .allowed = [](double bits) { return bits == 5 || bits == 8; }, .rule = "5 or 8"}
        .in<&StationState::DATABITS>().inFile<&IniSettings::DATABITS>(),
    Field{.name = "CWTimer", .kind = Kind::Integer, .min = -1, .max = INT_MAX, .rule = "-1 or above"}
        .in<&StationState::CWTimer>(),
    detail::flag("headerEnable").in<&StationState::headerEnable>().inFile<&IniSettings::headerEnable>(),
    detail::flag("QELTAutoStart").in<&StationState::QELTAutoStart>().inFile<&IniSettings::QELTAutoStart>(),
    detail::flag("QELTSchedulerStartEnabled")
        .in<&StationState::QELTSchedulerStartEnabled>()
        .inFile<&IniSettings::QELTSchedulerStartEnabled>(),
    detail::flag("diddleEnable").in<&StationState::diddleEnable>(),
    detail::flag("checkNoTimer").in<&StationState::checkNoTimer>().inFile<&IniSettings::checkNoTimer>(),
    Field{.name = "soundCardID", .kind = Kind::Integer,
          .allowed = [](double id) { return id == double(int(id)) && isValidSoundCard(int(id)); },
          .rule = "-1 (Auto Mode), 0 to 3 (Card 1 to 4) or 99 (No Sound)"}
        .in<&StationState::soundCardID>().inFile<&IniSettings::soundCardID>(),
    detail::flag("cwTimerCheck").in<&StationState::cwTimerCheck>(),
    detail::tone("markTone").in<&StationState::markTone>().inFile<&IniSettings::markTone>(),
    detail::tone("spaceTone").in<&StationState::spaceTone>().inFile<&IniSettings::spaceTone>(),
    detail::text("ipAddress", 31, "at most 31 characters").in<&StationState::ipAddress>(),
    detail::text("ipPort", 31, "at most 31 characters").in<&StationState::ipPort>(),
    detail::text("ipAuthentication", 255, "at most 255 characters").in<&StationState::ipAuthentication>(),
    Field{.name = "QELTAutoLine72", .kind = Kind::Integer, .min = limits::kAutoLine72Min,
          .max = limits::kAutoLine72Max, .zeroMeansOff = true, .rule = "0 (no limit) or 46 to 80"}
        .in<&StationState::QELTAutoLine72>().inFile<&IniSettings::QELTAutoLine72>(),
    detail::flag("QELTUseSubjectFileName")
        .in<&StationState::QELTUseSubjectFileName>()
        .inFile<&IniSettings::QELTUseSubjectFileName>(),
    detail::port("SMTP_Port_Number1")
        .in<&StationState::SMTP_Port_Number1>()
        .inFile<&IniSettings::SMTP_Port_Number1>(),
    detail::port("SMTP_Port_Number2")
        .in<&StationState::SMTP_Port_Number2>()
        .inFile<&IniSettings::SMTP_Port_Number2>(),
    Field{.name = "QELTEmailAddress", .kind = Kind::Text, .maxChars = limits::kEmailAddressMaxChars,
          .emptyAllowed = false, .rule = "1 to 79 characters"}
        .in<&StationState::QELTEmailAddress>().inFile<&IniSettings::QELTEmailAddress>(),
    detail::port("QELTTelnetPortNumber")
        .in<&StationState::QELTTelnetPortNumber>()
        .inFile<&IniSettings::QELTTelnetPortNumber>(),
    detail::port("QELTAdminPortNumber")
        .in<&StationState::QELTAdminPortNumber>()
        .inFile<&IniSettings::QELTAdminPortNumber>(),
    detail::text("QELTCallsign", limits::kCallsignMaxChars, "at most 27 characters")
        .in<&StationState::QELTCallsign>().inFile<&IniSettings::QELTCallsign>(),
    detail::text("QELTDataPath", limits::kDataPathMaxChars, "at most 255 characters")
        .in<&Places::dataPath>().inFile<&IniSettings::QELTDataPath>(),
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
