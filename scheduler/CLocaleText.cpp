/*
 * Implements the locale-independent text helpers. Case changes go byte by byte through upper.
 * Integers are read by scanning digits by hand, and doubles are read and written through
 * std::from_chars and std::to_chars, so the process locale is never consulted.
 */
#include "scheduler/CLocaleText.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace quorvel::ctext {

std::string upperCopy(std::string_view text)
{
    std::string out(text);
    upperInPlace(out);
    return out;
}

void upperInPlace(std::string& text)
{
    for (char& c : text)
        c = upper(c);
}

IntRead readInt(std::string_view text, std::size_t pos)
{
    IntRead r;
    r.end = pos;
    std::size_t i = pos;
    while (i < text.size() && isSpace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digitsStart = i;
    long long magnitude = 0;
    bool overflow = false;
    // Once the magnitude passes INT_MAX + 1, accumulation stops so the long long cannot overflow,
    // but every digit is still consumed and end lands after the whole number. For example,
    // "-2147483648" reads as INT_MIN with Ok, while "2147483648" gives OutOfRange.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (!overflow) {
            magnitude = magnitude * 10 + (text[i] - '0');
            // INT_MIN's magnitude is one more than INT_MAX's.
            if (magnitude > static_cast<long long>(INT_MAX) + 1)
                overflow = true;
        }
        ++i;
    }
    // With no digits, end stays at pos even if blanks or a sign were skipped, and status stays
    // NoDigits.
    if (i == digitsStart)
        return r;
    r.end = i;
    const long long value = negative ? -magnitude : magnitude;
    if (overflow || value > INT_MAX || value < INT_MIN) {
        r.status = NumberStatus::OutOfRange;
        return r;
    }
    r.status = NumberStatus::Ok;
    r.value = static_cast<int>(value);
    return r;
}

DoubleRead readDouble(std::string_view text, std::size_t pos)
{
    DoubleRead r;
    r.end = pos;
    std::size_t i = pos;
    while (i < text.size() && isSpace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // std::from_chars takes no sign of its own here: a second sign is no number.
    if (i >= text.size() || text[i] == '+' || text[i] == '-')
        return r;
    double value = 0.0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ptr == first)
        return r;
    r.end = static_cast<std::size_t>(ptr - text.data());
    // On overflow, end is still set past the number so a caller can skip it.
    if (ec == std::errc::result_out_of_range) {
        r.status = NumberStatus::OutOfRange;
        return r;
    }
    r.status = NumberStatus::Ok;
    r.value = negative ? -value : value;
    return r;
}

std::string formatFixed6(double value)
{
    // DBL_MAX in fixed notation has 309 integer digits, so with its sign, point and six decimals
    // it stays well under 400 bytes.
    char buffer[400];  // the widest double in fixed notation with six decimals fits
    const auto [ptr, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (ec != std::errc())
        return std::isnan(value) ? "nan" : "inf";
    return std::string(buffer, ptr);
}

}  // namespace quorvel::ctext
