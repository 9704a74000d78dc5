#pragma once
// The Scripted Command keyword table: the keywords that may follow '$' in a queue
// entry's file field, in the order in which a command text is tested. A keyword
// matches when the text begins with it (the text may go on: CWT matches "CWTIMER",
// B45 matches "B45//"); the first match wins, so longer keywords that begin like a
// shorter one come first (CWID, CWT, CWS before CW; B56000 before B56).
// Constant data, any thread.

#include "station/Vocabulary.h"

#include <array>
#include <string_view>

namespace quorvel {

enum class CommandAction {
    Mode,          // mode menu handler; `mode`
    PskFrequency,  // `pskCenterFreq` := `hz`
    Psk31,         // PSK31 handler, then a "PSK=" frequency
    FskAccepted,   // accepted, changes nothing
    CwId,          // station identification with the CW ID text
    CwTimerOn,
    CwTimerOff,
    TransmitterOn,
    TransmitterOff,
    Disable,       // scheduler off, then transmitter off
    Baud,          // baud menu handler; `baud`
    KeyingLine,    // `TxLine` := `txLine`
    Reload,
    HeaderOn,
    HeaderOff,
    DiddleOn,
    DiddleOff,
    ComPort,       // port selection by the number after the keyword
};

struct CommandKeyword {
    std::string_view keyword;  // upper case; compared over its whole length
    CommandAction action;
    ModeChoice mode = ModeChoice::Military;
    BaudChoice baud = BaudChoice::B45;
    float hz = 0.0f;
    unsigned txLine = 0;
};

namespace detail {
constexpr CommandKeyword modeKw(std::string_view k, ModeChoice m)
{
    return {k, CommandAction::Mode, m};
}
constexpr CommandKeyword freqKw(std::string_view k, float hz)
{
    return {k, CommandAction::PskFrequency, ModeChoice::Military, BaudChoice::B45, hz};
}
constexpr CommandKeyword baudKw(std::string_view k, BaudChoice b)
{
    return {k, CommandAction::Baud, ModeChoice::Military, b};
}
constexpr CommandKeyword lineKw(std::string_view k, unsigned line)
{
    return {k, CommandAction::KeyingLine, ModeChoice::Military, BaudChoice::B45, 0.0f, line};
}
constexpr CommandKeyword actKw(std::string_view k, CommandAction a) { return {k, a}; }
}  // namespace detail

inline constexpr std::array<CommandKeyword, 43> kCommandKeywords = {
    detail::modeKw("ASC", ModeChoice::Ascii),
    detail::modeKw("ITA", ModeChoice::Ita2),
    detail::modeKw("TEL", ModeChoice::Telex),
    detail::modeKw("MIL", ModeChoice::Military),
    detail::freqKw("F15", 1500.0f),
    detail::freqKw("F16", 1600.0f),
    detail::freqKw("F17", 1700.0f),
    detail::freqKw("F18", 1800.0f),
    detail::freqKw("F19", 1900.0f),
    detail::freqKw("F20", 2000.0f),
    detail::freqKw("F21", 2100.0f),
    detail::actKw("PSK", CommandAction::Psk31),
    detail::actKw("FSK=", CommandAction::FskAccepted),
    detail::actKw("CWID", CommandAction::CwId),
    detail::actKw("CWT", CommandAction::CwTimerOn),
    detail::actKw("CWS", CommandAction::CwTimerOff),
    detail::modeKw("CW", ModeChoice::Cw),
    detail::actKw("TX", CommandAction::TransmitterOn),
    detail::actKw("RX", CommandAction::TransmitterOff),
    detail::actKw("DIS", CommandAction::Disable),
    detail::baudKw("B45", BaudChoice::B45),
    detail::baudKw("B50", BaudChoice::B50),
    detail::baudKw("B56000", BaudChoice::B56000),
    detail::baudKw("B56", BaudChoice::B56),
    detail::baudKw("B74", BaudChoice::B74),
    detail::baudKw("B100", BaudChoice::B100),
    detail::baudKw("B110", BaudChoice::B110),
    detail::baudKw("B150", BaudChoice::B150),
    detail::baudKw("B300", BaudChoice::B300),
    detail::baudKw("B600", BaudChoice::B600),
    detail::baudKw("B1200", BaudChoice::B1200),
    detail::baudKw("B2400", BaudChoice::B2400),
    detail::baudKw("B9600", BaudChoice::B9600),
    detail::baudKw("B19200", BaudChoice::B19200),
    detail::baudKw("B33600", BaudChoice::B33600),
    detail::lineKw("RTS", ids::ID_RS232CONTROL_RTS),
    detail::lineKw("DTR", ids::ID_RS232CONTROL_DTR),
    detail::actKw("REL", CommandAction::Reload),
    detail::actKw("HEA", CommandAction::HeaderOn),
    detail::actKw("NOH", CommandAction::HeaderOff),
    detail::actKw("DID", CommandAction::DiddleOn),
    detail::actKw("NOD", CommandAction::DiddleOff),
    detail::actKw("COM", CommandAction::ComPort),
};

// The first keyword that `upperText` (already upper-cased) begins with, or null.
constexpr const CommandKeyword* MatchCommandKeyword(std::string_view upperText)
{
    for (const CommandKeyword& k : kCommandKeywords) {
        if (upperText.substr(0, k.keyword.size()) == k.keyword)
            return &k;
    }
    return nullptr;
}

}  // namespace quorvel
