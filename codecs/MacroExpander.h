#pragma once
// The air macros: a '^' followed by one character in a text to be sent.
//
//   ^0       a blank (five-bit modes), nothing in ASCII and PSK31
//   ^1..^9   that many bells: FIGS, n bell codes, LTRS (five-bit); n BEL (ASCII)
//   ^D       long date       "Monday, December 14, 2026"
//   ^L       date            "December 14, 2026" (day with two digits)
//   ^W       weekday         "Monday"
//   ^T       local time      "12:35(PST)" (first three letters of the zone name)
//   ^U       UTC time        "20:35(UTC)"
// Letters count in either case. Any other character after '^' is returned as it
// is. Dates and times come from the injected clock's wall time, local time through
// localtime_r (so the TZ environment decides the zone), with English names and the
// C locale's numeric formats whatever locale the process runs in.
//
// The pending '^' (macroPending) is one flag for every caller of the one expander
// the main window owns: a '^' from the file sender makes the next character of a
// chat session a macro character and the other way round. It is atomic, so callers
// on any thread may use it; nothing else is shared.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "platform/Clock.h"

namespace quorvel::codecs {

class MacroExpander {
public:
    // Hands one code or character to the carrier (the main window's SendChar).
    using SendCharFn = std::function<void(int code)>;
    // Sends one text character through the five-bit encoder in the caller's mode
    // (the main window's SendBaudotChar(c, mode)). Characters are bytes 0 to 255.
    using SendBaudotCharFn = std::function<void(int ch)>;

    explicit MacroExpander(const platform::Clock& clock);

    // Any thread. `ch`: a character, of which only the low 8 bits count (a signed or
    // an unsigned char widened to int both work). `mode`: the transmission mode;
    // ASCII (0) and PSK31 (4) are seven-bit, every other value five-bit.
    // A macro's output is sent before this returns: in five-bit modes texts through
    // `sendBaudotChar` and raw codes (blank, FIGS, bells, LTRS) through `sendChar`;
    // in seven-bit modes everything through `sendChar` with the eighth bit cleared.
    // `sendBaudotChar` is not called in seven-bit modes and may then be empty.
    // Returns the character (0 to 255) the caller then encodes and sends: '^' for a
    // '^' and for a handled macro character, else the character itself.
    int ExpandMacro(int ch, int mode, const SendCharFn& sendChar,
                    const SendBaudotCharFn& sendBaudotChar);

    bool macroPending() const { return macroPending_.load(); }

    // The texts of the macros for a given time (seconds since 1970), exposed for
    // the tests and for anyone who must show the same wording.
    static std::string longDate(const std::tm& local);  // ^D
    static std::string date(const std::tm& local);      // ^L
    static std::string weekday(const std::tm& local);   // ^W
    static std::string localTime(const std::tm& local); // ^T
    static std::string utcTime(const std::tm& utc);     // ^U

private:
    const platform::Clock& clock_;
    std::atomic<bool> macroPending_{false};
};

}  // namespace quorvel::codecs
