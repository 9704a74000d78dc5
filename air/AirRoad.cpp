/*
 * Puts one character on the air through the Encoders interface and keeps the line's column for
 * wrapping. send picks the mode: the fixed one from the options, or the station's mode read at
 * each character. It then takes one of four paths: always five-bit, seven-bit (ASCII and PSK31),
 * five-bit, or Morse. Along that path it also feeds the echo ring and runs the client's chat
 * macro. wrapLine is called only from the five-bit paths and writes CR LF once the column has run
 * past its limit.
 */
#include "air/AirRoad.h"

#include "station/Vocabulary.h"
#include "codecs/BaudotCodeTable.h"

namespace quorvel {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

unsigned char byteOf(int c)
{
    return static_cast<unsigned char>(c);
}

}  // namespace

char upperCase(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

AirOptions AirOptions::file(int fileMode)
{
    AirOptions o;
    o.mode = fileMode;
    o.expandAirMacros = true;
    o.otherModesFiveBit = true;
    return o;
}

AirOptions AirOptions::chatLine(int wrapAt)
{
    AirOptions o;
    o.pskIdleFirst = true;
    o.echoMorse = true;
    o.holdMorseTimer = true;
    o.lineEndResetsColumn = true;
    o.chatMacro = true;
    o.wrap = true;
    o.wrapColumn = wrapAt;
    return o;
}

AirOptions AirOptions::adminByte(int wrapAt)
{
    AirOptions o;
    o.fiveBitAlways = true;
    o.wrap = true;
    o.wrapColumn = wrapAt;
    return o;
}

void AirRoad::send(char c, const AirOptions& options, AirLine& line, AirClient* client)
{
    const bool liveMode = options.mode == AirOptions::kModeAtEachCharacter;
    int mode = liveMode ? encoders_.stationMode() : options.mode;
    // The column counts every character, line ends included, unless the options reset it on CR or
    // LF; for example, column 5 becomes 6 after 'x', or 0 after '\n' with the reset on.
    line.column = options.lineEndResetsColumn && (c == CR || c == LF) ? 0 : line.column + 1;

    // This path runs no macros and ignores the mode's branches: lower case is folded and the
    // character goes to the five-bit encoder in whatever mode is current.
    if (options.fiveBitAlways) {
        c = upperCase(c);
        encoders_.echo(byteOf(c));
        encoders_.SendBaudotChar(c, mode);
        if (options.wrap)
            wrapLine(line, c, mode, options, client);
        return;
    }

    const bool macro = options.chatMacro && client;
    if (mode == MODE_PSK31 && options.pskIdleFirst) {
        // The engine idles until it has room, and the mode may have changed
        // meanwhile.
        if (macro)
            client->chatMacro(c);
        // An idle code first, then a wait until at most 2 characters are pending; the mode is read
        // again only in live mode, since a fixed mode cannot have changed during the wait.
        encoders_.PskSendChar(0, 0);
        encoders_.waitPskPending(2);
        if (liveMode)
            mode = encoders_.stationMode();
    }

    if (isSevenBitMode(mode)) {
        if (options.expandAirMacros) {
            // The expansion's result is echoed whole but sent masked to seven bits; for example,
            // 0xC1 goes out as 0x41.
            const int e = encoders_.ExpandMacro(byteOf(c), mode);
            encoders_.echo(byteOf(e));
            encoders_.SendChar(e & 0x7F);
        } else {
            encoders_.echo(byteOf(c));
            encoders_.SendChar(byteOf(c) & 0x7F);
        }
        if (macro)
            client->sendByte(client->chatMacro(c));
    } else if (isFiveBitMode(mode) || (options.otherModesFiveBit && mode != MODE_CW)) {
        c = upperCase(c);
        encoders_.echo(byteOf(c));
        encoders_.SendBaudotChar(c, mode);
        // The wrap test sees what the macro left in place of the character, so a blank produced by
        // the macro can end the line.
        int shown = c;
        if (macro) {
            shown = client->chatMacro(c);
            client->sendByte(shown);
        }
        if (options.wrap)
            wrapLine(line, char(shown), mode, options, client);
    } else if (mode == MODE_CW) {
        if (options.echoMorse)
            encoders_.echo(byteOf(c));
        if (macro)
            client->chatMacro(c);
        // The timer is held once per line, at its first character; the stored callback releases it
        // when the line ends.
        if (options.holdMorseTimer && !line.holds()) {
            encoders_.holdMorseTimer();
            line.hold([this] { encoders_.releaseMorseTimer(); });
        }
        encoders_.SendCwChar(byteOf(c));
    }
}

bool AirRoad::sendIdle()
{
    if (encoders_.stationMode() == MODE_ASCII)
        return false;
    encoders_.SendChar(codecs::LTRS);
    return true;
}

void AirRoad::wrapLine(AirLine& line, char sent, int mode, const AirOptions& options, AirClient* client)
{
    const int limit = encoders_.lineLength();
    if (limit == 0)
        return;
    // A worked case, with wrapColumn 60 and limit 72: column 61 with a blank wraps, column 73 with
    // any character wraps, and column 61 with 'A' does not.
    if (!((line.column > options.wrapColumn && sent == ' ') || line.column > limit))
        return;
    for (char c : {CR, LF}) {
        encoders_.echo(byteOf(c));
        encoders_.SendBaudotChar(c, mode);
        if (client)
            client->sendByte(c);
    }
    line.column = 0;
}

}  // namespace quorvel
