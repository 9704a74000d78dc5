/*
 * Turns one character into carrier codes. SendBaudotChar takes the send lock and passes the low
 * byte to encode, which first lets the macro expander consume or rewrite it. encode then either
 * expands a dictionary text, calling itself once per character, or maps the byte to a row of
 * baudotCodeTable. sendRow emits that row's column code, adding the CR pairs and shifts the line
 * needs. shiftState_ and lastCode_ carry over from one call to the next.
 */
#include "codecs/FiveBitEncoder.h"

#include "station/Vocabulary.h"

namespace quorvel::codecs {

namespace {

constexpr int kNoReplacement = -1;
constexpr int kGraveAccent = 96;

// Any mode that is neither ITA2 nor TELEX, such as 0 or 4, reads the Military column.
std::uint8_t columnCode(const BaudotRow& row, int mode)
{
    if (mode == MODE_ITA2)
        return row.ita2;
    if (mode == MODE_TELEX)
        return row.telex;
    return row.military;
}

}  // namespace

FiveBitEncoder::FiveBitEncoder(MacroExpander& macros, const CAsciiDict& dict,
                               SendCharFn sendChar, LogFn log)
    : macros_(macros), dict_(dict), sendChar_(std::move(sendChar)), log_(std::move(log))
{
}

void FiveBitEncoder::SendBaudotChar(int ch, int mode, const LockWait& lockWait)
{
    // The lock stays held through the whole recursion, macros and replacement text included.
    // Masking with 0xFF turns a signed char such as -23 into byte 233.
    SendLockHold hold(sendLock_, lockWait);
    encode(ch & 0xFF, mode, kNoReplacement);
}

void FiveBitEncoder::logSkip(int byte, int key)
{
    if (log_)
        log_(std::string("Received extended ascii character ") + static_cast<char>(byte) +
             " (index=" + std::to_string(key) + ").  Skipping");
}

// `replacedKey`: the dictionary key whose text this byte belongs to, or
// kNoReplacement for a character of the caller's own text.
void FiveBitEncoder::encode(int byte, int mode, int replacedKey)
{
    // Text produced by a macro goes back through encode with the same replacedKey, so a macro
    // inside a replacement text cannot reach the dictionary either.
    const int c = macros_.ExpandMacro(
        byte, mode, [this](int code) { sendChar_(code); },
        [this, mode, replacedKey](int textChar) { encode(textChar & 0xFF, mode, replacedKey); });

    if (c >= 128) {
        // Bytes 128 to 255 (negative as a signed char): the dictionary key is the
        // byte itself.
        if (replacedKey != kNoReplacement) {
            if (log_)
                log_(std::string("SendBaudotChar : Replacement text of index ") +
                     std::to_string(replacedKey) + " holds extended ascii character " +
                     static_cast<char>(c) + " (index=" + std::to_string(c) + ").  Skipping");
        } else if (const auto text = dict_.Lookup(c)) {
            if (log_)
                log_(std::string("Received extended ascii character ") + static_cast<char>(c) +
                     " (index=" + std::to_string(c) + ").  Changed to " + *text);
            // `text` is our own copy: a reload meanwhile cannot take it away.
            for (unsigned char t : *text)
                encode(t, mode, c);
        } else {
            logSkip(c, c);
        }
        // Example, with the line in letters (31): the row's shift 0 differs, so sendRow sends 0
        // and sets the state to 0, then sends code 0.
        sendRow(baudotCodeTable[0], mode);
        return;
    }
    // 'a' (97) maps to row 65 'A', '{' (123) to row 91 '[', DEL (127) to row 95 '_'; only byte 96
    // itself gives index 96.
    const int index = c <= kGraveAccent ? c : c - 32;
    if (index == kGraveAccent) {
        logSkip(c, index);
        sendRow(baudotCodeTable[0], mode);
        return;
    }
    sendRow(baudotCodeTable[static_cast<std::size_t>(index)], mode);
}

void FiveBitEncoder::sendRow(const BaudotRow& row, int mode)
{
    const std::uint8_t code = columnCode(row, mode);
    // The shift is read once, and every decision below uses this value, even after shiftState_ has
    // been written.
    const std::uint8_t shift = shiftState_.load();
    switch (code) {
    case kNotSendable:
        if (shift == FIGS)
            sendChar_(LTRS);
        shiftState_ = LTRS;
        break;
    case kCodeLf:
        // For "\r\n" the codes are 8 8 2 31: the CR sends its pair and records CR, so the LF skips
        // the pair.
        if (lastCode_.load() != kCodeCr) {
            sendChar_(kCodeCr);
            sendChar_(kCodeCr);
        }
        sendChar_(kCodeLf);
        sendChar_(LTRS);
        lastCode_ = kCodeLf;
        shiftState_ = LTRS;
        break;
    case kCodeCr:
        if (lastCode_.load() != kCodeCr) {
            sendChar_(kCodeCr);
            sendChar_(kCodeCr);
        }
        lastCode_ = kCodeCr;
        break;
    // '!' in the ITA2 column is code 4, so it goes out as a space with no FIGS; if the line was in
    // figures, LTRS follows it.
    case kCodeSpace:
    case LTRS:
        sendChar_(code);
        if (shift == FIGS)
            sendChar_(LTRS);  // figures never run across a word gap
        lastCode_ = code;
        shiftState_ = LTRS;
        break;
    case FIGS:
        sendChar_(FIGS);
        lastCode_ = FIGS;
        shiftState_ = FIGS;
        break;
    default:
        // Example: 'E' after figures has row shift 31, which differs from 27, so 31 is sent and
        // then 1; a following '3' sends 27 and then 1.
        if (row.shift != shift) {
            sendChar_(static_cast<int>(row.shift));
            shiftState_ = static_cast<std::uint8_t>(row.shift);
        }
        sendChar_(code);
        lastCode_ = code;
        break;
    }
}

}  // namespace quorvel::codecs
