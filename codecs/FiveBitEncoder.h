#pragma once
// The five-bit encoder: one character of text to the ITA2, TELEX or Military codes
// of baudotCodeTable, with the letters/figures shift of the line, air macros
// expanded first and characters above 127 replaced from the replacement
// dictionary.
//
// Line rules:
//  - a letter after figures is preceded by LTRS, a figure or punctuation mark
//    after letters by FIGS; a space (or a character its column sends as a space)
//    sent in figures is followed by LTRS;
//  - a CR goes out as CR CR, an LF as CR CR LF LTRS; the CR pair is left out
//    directly after a CR;
//  - a character the column cannot send sends only the unshift (LTRS) when the
//    line is in figures;
//  - a byte above 127 is replaced by its dictionary text (each character of it
//    encoded in turn) or skipped, and then the NUL row follows: two blanks when
//    the line was shifted, one when not, which leaves the shift undefined so the
//    next letter or figure sends its shift again;
//  - lower-case letters use the rows of upper case; "{|}~" and DEL those of "[\]^_".
// A replacement text is never replaced again: a byte above 127 inside one is
// skipped (with a log line) like a byte without entry, so no dictionary can nest
// without end.
//
// State: shiftState (31 LTRS, 27 FIGS, 0 undefined) and lastCode live as long as
// the encoder and are never reset; the main window owns one encoder, which every
// sender on every thread goes through, so the state is the line's, shared by all.
// One whole SendBaudotChar call, with its shifts, its macro text and its
// replacement text, holds sendLock(): characters of two threads never interleave
// inside one character. The lock is recursive per thread (macros and a pumping
// wait may re-enter the encoder on the same thread).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "codecs/AsciiDict.h"
#include "codecs/BaudotCodeTable.h"
#include "codecs/MacroExpander.h"
#include "codecs/SendLock.h"

namespace quorvel::codecs {

class FiveBitEncoder {
public:
    // Hands one code to the carrier and returns when it has been accepted (the
    // main window's SendChar). Five-bit codes 0 to 31; in a seven-bit mode a macro
    // also sends seven-bit characters through it.
    using SendCharFn = std::function<void(int code)>;
    using LogFn = std::function<void(const std::string& line)>;

    // `macros` is the one expander shared with the ASCII/PSK31 file sender;
    // `dict` the replacement dictionary. Both must outlive the encoder.
    FiveBitEncoder(MacroExpander& macros, const CAsciiDict& dict, SendCharFn sendChar,
                   LogFn log);

    FiveBitEncoder(const FiveBitEncoder&) = delete;
    FiveBitEncoder& operator=(const FiveBitEncoder&) = delete;

    // Any thread. `ch`: one character; only its low 8 bits count, as an unsigned
    // byte (bytes 128 to 255 are the dictionary's). `mode`: 1 ITA2 column, 2 TELEX
    // column, any other value the Military column (macros treat 0 and 4 as
    // seven-bit, see MacroExpander). Sends zero or more codes through SendChar and
    // returns when the carrier has taken them all.
    // `lockWait` is how the calling thread waits while another thread is inside
    // the encoder (see SendLock.h): the user-interface thread passes its pumping
    // wait; empty means block.
    void SendBaudotChar(int ch, int mode, const LockWait& lockWait = {});

    SendLock& sendLock() { return sendLock_; }

    // The line's state, for display and tests.
    std::uint8_t shiftState() const { return shiftState_.load(); }
    std::uint8_t lastCode() const { return lastCode_.load(); }

private:
    void encode(int byte, int mode, int replacedKey);
    void sendRow(const BaudotRow& row, int mode);
    void logSkip(int byte, int key);

    MacroExpander& macros_;
    const CAsciiDict& dict_;
    SendCharFn sendChar_;
    LogFn log_;
    SendLock sendLock_;
    std::atomic<std::uint8_t> shiftState_{0};
    std::atomic<std::uint8_t> lastCode_{0};
};

}  // namespace quorvel::codecs
