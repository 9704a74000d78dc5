#pragma once
// The station's vocabulary: transmission modes with their line format, the line
// speeds of the BAUD_Rate menu, the sound-output choices, and the limits and
// defaults of the settings. The settings file, the Scripted Commands, the menus
// and the configuration dump all use these, so they can never disagree.
// Constant data, any thread.

#include "resources/ResourceIds.h"

#include <array>
#include <string>
#include <string_view>

namespace quorvel {

// Values of the station's `MODE` setting.
enum Mode : int {
    MODE_ASCII = 0,     // 7-bit codes in eight-bit characters
    MODE_ITA2 = 1,      // five-bit, ITA2 column
    MODE_TELEX = 2,     // five-bit, TELEX column
    MODE_MILITARY = 3,  // five-bit, US ITA#2 column (the default)
    MODE_PSK31 = 4,
    MODE_CW = 5,        // Morse on a keying line
};

constexpr bool isFiveBitMode(int mode) { return mode >= MODE_ITA2 && mode <= MODE_MILITARY; }
// ASCII and PSK31 carry seven-bit characters; every other mode is treated as
// five-bit by the macro expander.
constexpr bool isSevenBitMode(int mode) { return mode == MODE_ASCII || mode == MODE_PSK31; }

// Stop-bits codes of `stopBits`.
inline constexpr int STOPBITS_ONE = 0;
inline constexpr int STOPBITS_ONE_AND_HALF = 1;

// One per Mode menu handler (OnModeAscii ... OnModeCw).
enum class ModeChoice { Ascii, Ita2, Telex, Military, Psk31, Cw };

struct ModeInfo {
    int mode;                  // `MODE` value
    unsigned menuId;           // Mode menu item
    std::string_view logLine;  // what the handler logs
    // The serial line format the handler sets; CW and PSK31 leave the line as it
    // is (dataBits 0).
    int dataBits;
    int stopBitsCode;
};

constexpr ModeInfo modeInfo(ModeChoice m)
{
    switch (m) {
    case ModeChoice::Ascii: return {MODE_ASCII, ids::ID_MODE_ASCII, "Mode set to ASCII", 8, STOPBITS_ONE};
    case ModeChoice::Ita2: return {MODE_ITA2, ids::ID_MODE_ITA2, "Mode set to ITA2", 5, STOPBITS_ONE_AND_HALF};
    case ModeChoice::Telex: return {MODE_TELEX, ids::ID_MODE_TELEX, "Mode set to TELEX", 5, STOPBITS_ONE_AND_HALF};
    case ModeChoice::Military:
        return {MODE_MILITARY, ids::ID_MODE_MILITARY, "Mode set to MILITARY", 5, STOPBITS_ONE_AND_HALF};
    case ModeChoice::Psk31: return {MODE_PSK31, ids::ID_MODE_PSK31, "Mode set to PSK31", 0, 0};
    case ModeChoice::Cw: return {MODE_CW, ids::ID_MODE_CW, "Mode set to MORSE CODE", 0, 0};
    }
    return {MODE_MILITARY, ids::ID_MODE_MILITARY, "Mode set to MILITARY", 5, STOPBITS_ONE_AND_HALF};
}

// One per BAUD_Rate menu handler, in menu order (ID_BAUD_45 to ID_BAUD_56000).
enum class BaudChoice {
    B45, B50, B56, B74, B100, B110, B150, B300, B600,
    B1200, B2400, B9600, B19200, B33600, B56000,
};

inline constexpr std::array<float, 15> kBaudValues = {
    45.45f, 50.0f, 56.9f, 74.4f, 100.0f, 110.0f, 150.0f, 300.0f,
    600.0f, 1200.0f, 2400.0f, 9600.0f, 19200.0f, 33600.0f, 56000.0f,
};
static_assert(kBaudValues.size() == ids::ID_BAUD_56000 - ids::ID_BAUD_45 + 1);

// `BAUD` value that the handler sets (single precision, 45.45 as 45.450000763).
constexpr float baudValue(BaudChoice b) { return kBaudValues[static_cast<int>(b)]; }
constexpr unsigned baudMenuId(BaudChoice b) { return ids::ID_BAUD_45 + static_cast<unsigned>(b); }

// One of the BAUD_Rate menu's speeds, compared as the single-precision `BAUD`
// holds it (so 45.450001 read back from text is 45.45).
constexpr bool isMenuBaud(double baud)
{
    if (!(baud > 0.0 && baud < 1.0e6))  // also NaN
        return false;
    for (const float b : kBaudValues)
        if (static_cast<float>(baud) == b)
            return true;
    return false;
}

// `soundCardID`: 0 to 3 for cards 1 to 4, -1 automatic, 99 none. A value below 5
// selects sound output.
inline constexpr int SOUND_CARD_NONE = 99;
inline constexpr int SOUND_CARD_AUTO = -1;
inline constexpr int SOUND_CARD_LAST = 3;
constexpr bool isSoundCardChosen(int soundCardID) { return soundCardID < 5; }
constexpr bool isValidSoundCard(int soundCardID)
{
    return soundCardID == SOUND_CARD_NONE || (soundCardID >= SOUND_CARD_AUTO && soundCardID <= SOUND_CARD_LAST);
}

// Keying lines (`TxLine`): the TU_Setup menu ids.
constexpr bool keysRts(int txLine)
{
    return txLine == int(ids::ID_RS232CONTROL_RTS) || txLine == int(ids::ID_RS232CONTROL_RTSXMIT);
}
constexpr bool keysDtr(int txLine)
{
    return txLine == int(ids::ID_RS232CONTROL_DTR) || txLine == int(ids::ID_RS232CONTROL_DTRXMIT);
}

// Limits and defaults of the settings.
namespace limits {
// Listener ports; 0 disables a listener.
inline constexpr int kPortMin = 0;
inline constexpr int kPortMax = 65535;
inline constexpr int kSmtpPort1Default = 25;
inline constexpr int kSmtpPort2Default = 593;
inline constexpr int kTelnetPortDefault = 23;
inline constexpr int kAdminPortDefault = 2323;

// Longest line of a stored mail and a chat line (`QELTAutoLine72`); 0 means no
// limit.
inline constexpr int kAutoLine72Min = 46;
inline constexpr int kAutoLine72Max = 80;
inline constexpr int kAutoLine72Default = 68;
constexpr bool isValidAutoLine72(int v) { return v == 0 || (v >= kAutoLine72Min && v <= kAutoLine72Max); }

namespace detail {
// A short text composed at compile time, so that a refusal names exactly the
// bounds that its check uses.
struct LimitText {
    std::array<char, 64> chars{};
    std::size_t size = 0;

    constexpr LimitText& text(std::string_view s)
    {
        for (const char c : s)
            chars[size++] = c;
        return *this;
    }
    // A whole, non-negative number (the limits named in texts are whole hertz).
    constexpr LimitText& number(double value)
    {
        char digits[20]{};
        int n = 0;
        for (auto v = static_cast<unsigned long long>(value); n == 0 || v > 0; v /= 10)
            digits[n++] = char('0' + v % 10);
        while (n > 0)
            chars[size++] = digits[--n];
        return *this;
    }
    constexpr std::string_view view() const { return {chars.data(), size}; }
};
constexpr bool isWholeHz(double hz) { return hz >= 0.0 && hz == double(static_cast<unsigned long long>(hz)); }
}  // namespace detail

// Mark and space tones of the sound card.
inline constexpr double kToneMinHz = 100.0;
inline constexpr double kToneMaxHz = 3900.0;
static_assert(detail::isWholeHz(kToneMinHz) && detail::isWholeHz(kToneMaxHz));
inline constexpr detail::LimitText kToneRange =
    detail::LimitText{}.number(kToneMinHz).text(" to ").number(kToneMaxHz).text(" Hz");
// "100 to 3900 Hz": the tone range in words.
inline constexpr std::string_view kToneRangeText = kToneRange.view();
inline constexpr double kMarkToneDefault = 2125.0;
inline constexpr double kSpaceToneDefault = 2295.0;
constexpr bool isValidTone(double hz) { return hz >= kToneMinHz && hz <= kToneMaxHz; }
// Mark and space as the sound worker keys them: both in range, and apart (mark
// above space is fine: the lower tone always keys mark).
constexpr bool isValidTonePair(double markHz, double spaceHz)
{
    return isValidTone(markHz) && isValidTone(spaceHz) && markHz != spaceHz;
}

// The PSK31 engine keys its carrier wherever the sound card keys a tone: it
// takes a centre in whole hertz from kPskCentreMinHz to kPskCentreMaxHz and
// refuses any other, keeping the centre it has.
inline constexpr int kPskCentreMinHz = int(kToneMinHz);
inline constexpr int kPskCentreMaxHz = int(kToneMaxHz);
// A "PSK=" frequency (Scripted Command, settings file) is stored when it lies
// above kPskFreqAboveHz and is at most what the engine takes.
inline constexpr double kPskFreqAboveHz = 200.0;
inline constexpr double kPskFreqMaxHz = kPskCentreMaxHz;
static_assert(detail::isWholeHz(kPskFreqAboveHz) && detail::isWholeHz(kPskFreqMaxHz));
constexpr bool isValidPskFreq(double hz) { return hz > kPskFreqAboveHz && hz <= kPskFreqMaxHz; }
inline constexpr detail::LimitText kPskFreqRange = detail::LimitText{}
    .text("above ").number(kPskFreqAboveHz).text(" Hz and not above ").number(kPskFreqMaxHz).text(" Hz");
// "above 200 Hz and not above 3900 Hz": the "PSK=" range in words.
inline constexpr std::string_view kPskFreqRangeText = kPskFreqRange.view();
// SetPskFrequency cuts `pskCenterFreq` to whole hertz for the engine; a value
// outside 0 to kPskHandOverMaxHz (or no number) is no frequency at all and is
// not handed over. What the engine refuses of the rest is logged.
inline constexpr double kPskHandOverMaxHz = 1.0e6;
constexpr bool isPskHandOverFreq(double hz) { return hz >= 0.0 && hz <= kPskHandOverMaxHz; }
inline constexpr float kPskCenterFreqDefault = 1500.0f;

inline constexpr float kBaudDefault = 45.45f;

// Field sizes (characters, without the terminator): longer values are refused.
inline constexpr std::size_t kCommPortMaxChars = 9;
inline constexpr std::size_t kCallsignMaxChars = 27;
inline constexpr std::size_t kEmailAddressMaxChars = 79;
inline constexpr std::size_t kDataPathMaxChars = 255;
inline constexpr std::size_t kBadWordMax = 500;

// A text setting (from the settings file, the configuration dump or a Scripted
// Command) holds no control character: no byte below 32 and no DEL; a TAB only
// where the format allows one. firstControlCharacter() names the first byte that
// breaks the rule (for the log line that refuses the text), -1 when none does.
constexpr int firstControlCharacter(std::string_view text, bool tabAllowed = false)
{
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 32 && !(tabAllowed && c == '\t')) || c == 127)
            return c;
    }
    return -1;
}
constexpr bool isCleanSettingText(std::string_view text, bool tabAllowed = false)
{
    return firstControlCharacter(text, tabAllowed) < 0;
}
// "control character 0x00": how a refusal names the byte (a NUL itself would
// end the log line).
inline std::string controlCharacterText(int byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("control character 0x") + kHex[(byte >> 4) & 0xF] + kHex[byte & 0xF];
}
}  // namespace limits

}  // namespace quorvel
