/*
 * Writes and reads the lines of the configuration dump. On writing, dumpValue turns a setting into
 * text (dumpInteger or dumpReal for numbers), and formatDumpLine pads that text and appends the
 * label. On reading, splitDumpLines cuts the file into lines and readDumpLine parses each line's
 * first word by the line's kind; numbers go through number and then checked, and setting texts go
 * through checkDumpText. Each refusal is built by refused, which names the line and leaves
 * `accepted` false so the caller keeps its value; settingValue hands an accepted read to its
 * setting.
 */
#include "app/settings/ConfigDump.h"

#include "scheduler/CLocaleText.h"

#include <type_traits>

namespace quorvel {

namespace {

// The minimum width of the value column; formatDumpLine pads shorter values with blanks and writes
// longer ones whole.
constexpr std::size_t kFieldWidth = 15;

// Evaluated at compile time, so checked and checkDumpText can dereference findField's result for
// every Setting line of kConfigDumpLines.
constexpr bool everySettingLineHasItsLimits()
{
    for (const ConfigDumpLine& line : kConfigDumpLines)
        if (line.use == DumpUse::Setting && !settings::hasField(line.label))
            return false;
    return true;
}
static_assert(everySettingLineHasItsLimits(), "a dump line that is restored needs its setting's limits");

std::string lineName(const ConfigDumpLine& line)
{
    return "Line " + std::to_string(line.number) + " " + std::string(line.label);
}

DumpRead refused(const ConfigDumpLine& line, std::string why)
{
    DumpRead r;
    r.problem = lineName(line) + ": " + why + "; value kept";
    return r;
}

DumpRead numberRefused(const ConfigDumpLine& line, std::string_view word)
{
    // A run-state line has no field, so its message carries no rule.
    const settings::Field* field = settings::findField(line.label);
    std::string why = std::string(word) + " refused";
    if (field)
        why += ", it must be " + std::string(field->rule);
    return refused(line, why);
}

DumpRead checked(const ConfigDumpLine& line, DumpRead value, std::string_view word)
{
    if (line.use != DumpUse::Setting)
        return value;
    const settings::Field& field = *settings::findField(line.label);
    // Integers are widened to double so that one check serves both number kinds.
    const double number = line.kind == DumpKind::Integer ? double(value.integer) : value.real;
    if (settings::check(field, number) != settings::Verdict::Accepted)
        return numberRefused(line, word);
    return value;
}

// A number as the reader found it in the line's value.
template <typename NumberRead>
DumpRead number(const ConfigDumpLine& line, std::string_view word, const NumberRead& r)
{
    // This message does not quote the word, while the out-of-range message below does.
    if (r.status == ctext::NumberStatus::NoDigits)
        return refused(line, "no number");
    if (r.status == ctext::NumberStatus::OutOfRange)
        return numberRefused(line, word);
    DumpRead value;
    value.accepted = true;
    // The reader's type picks the member at compile time: IntRead fills `integer`, and the double
    // reader fills `real`.
    if constexpr (std::is_same_v<NumberRead, ctext::IntRead>)
        value.integer = r.value;
    else
        value.real = r.value;
    return checked(line, value, word);
}

}  // namespace

std::string dumpInteger(long long value)
{
    return std::to_string(value);
}

std::string dumpReal(double value)
{
    return ctext::formatFixed6(value);
}

std::string formatDumpLine(const ConfigDumpLine& line, std::string_view value)
{
    std::string out(value);
    // For example, "1" gets 14 blanks and "45.450000" gets 6, so both reach 15 characters before
    // the TAB.
    if (out.size() < kFieldWidth)
        out.append(kFieldWidth - out.size(), ' ');
    if (line.tabBeforeLabel)
        out += '\t';
    out += line.label;
    out += '\n';
    return out;
}

std::vector<std::string> splitDumpLines(std::string_view file)
{
    std::vector<std::string> lines;
    // A final LF produces no empty last line: "a\nb\n" gives {"a","b"}, while "a\n\nb" keeps its
    // empty middle line.
    while (!file.empty()) {
        const auto end = file.find('\n');
        std::string_view line = file.substr(0, end);
        // Only one CR directly before the LF is dropped.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        file.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view dumpValueWord(std::string_view line)
{
    // With no blank or TAB the whole line is the value; a line that starts with a blank yields an
    // empty value.
    return line.substr(0, line.find_first_of(" \t"));
}

DumpRead checkDumpText(const ConfigDumpLine& line, std::string text)
{
    const settings::Field& field = *settings::findField(line.label);
    switch (settings::check(field, text)) {
    case settings::Verdict::Accepted: {
        DumpRead r;
        r.accepted = true;
        r.text = std::move(text);
        return r;
    }
    case settings::Verdict::TooLong:
        // The message gives the length but not the text, so a protected value stays hidden.
        return refused(line, "a value of " + std::to_string(text.size()) + " characters refused, it must be " +
                                 std::string(field.rule));
    case settings::Verdict::Empty:
        return refused(line, "an empty value refused, it must be " + std::string(field.rule));
    case settings::Verdict::ControlCharacter:
    case settings::Verdict::OutOfRange:
        break;
    }
    return refused(line, "a value with a control character refused");
}

DumpRead readDumpLine(const ConfigDumpLine& line, std::string_view text)
{
    // Only the first word is parsed, so the padding and the label after it are ignored.
    const std::string_view word = dumpValueWord(text);
    switch (line.kind) {
    case DumpKind::Integer:
        return number(line, word, ctext::readInt(word));
    case DumpKind::Real:
        return number(line, word, ctext::readDouble(word));
    case DumpKind::Text:
        if (line.use != DumpUse::Setting)
            break;
        return checkDumpText(line, std::string(word));
    // A protected text is returned as written and unchecked; its limits apply through
    // checkDumpText once it has been opened.
    case DumpKind::ProtectedText:
        break;
    }
    DumpRead value;
    value.accepted = true;
    value.text = std::string(word);
    return value;
}

std::string dumpValue(const ConfigDumpLine& line, const settings::Value& value)
{
    switch (line.kind) {
    case DumpKind::Integer: return dumpInteger(value.integer);
    case DumpKind::Real: return dumpReal(value.real);
    case DumpKind::Text:
    case DumpKind::ProtectedText: return value.text;
    }
    return {};
}

// All three fields are copied whatever the line's kind; the setting uses the one that matches.
settings::Value settingValue(const DumpRead& read) { return {read.integer, read.real, read.text}; }

}  // namespace quorvel
