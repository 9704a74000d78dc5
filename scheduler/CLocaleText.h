#pragma once
// Reading and writing numbers and letters the same way whatever the process locale
// (a comma-decimal locale must not turn "1650.5" into 1650 or print "2125,000000").
// Characters are unsigned bytes; only the ASCII letters change case.
//
// Pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::ctext {

// The C locale's white space: blank, TAB, LF, VT, FF, CR.
constexpr bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr char upper(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<char>(u - 'a' + 'A') : c;
}

// A copy with every ASCII letter upper-cased; other bytes unchanged.
std::string upperCopy(std::string_view text);
void upperInPlace(std::string& text);

enum class NumberStatus {
    Ok,
    NoDigits,    // nothing that reads as a number (the C library would give 0)
    OutOfRange,  // a number that does not fit the type
};

struct IntRead {
    NumberStatus status = NumberStatus::NoDigits;
    int value = 0;         // 0 unless status is Ok
    std::size_t end = 0;   // position after the number (the start position when none)
};

// Reads a decimal int as strtol would from `pos`: leading white space, an optional
// sign, then digits. Values outside the int range give OutOfRange.
IntRead readInt(std::string_view text, std::size_t pos = 0);

struct DoubleRead {
    NumberStatus status = NumberStatus::NoDigits;
    double value = 0.0;
    std::size_t end = 0;
};

// Reads a decimal floating-point number as strtod would in the C locale: leading
// white space, an optional sign, digits with '.' as the decimal point and an optional
// exponent; "inf" and "nan" read as such (the caller decides about them). A value
// beyond the double range gives OutOfRange.
DoubleRead readDouble(std::string_view text, std::size_t pos = 0);

// "%f" in the C locale: fixed notation with six decimals.
std::string formatFixed6(double value);

}  // namespace quorvel::ctext
