#pragma once
// The one road of a character to the air, for a text file, a chat line and the
// ADMIN session alike: in which mode it goes, through which encoder, what the
// echo ring gets, which macros run and what the sending client sees. What
// makes the callers differ comes in AirOptions, so that the callers need not
// know the modes; the encoders (the five-bit encoder, the air macros, the
// Morse keyer, SendChar) lie behind Encoders, and behind them the carriers
// (air/Carrier.h).
// Any thread, as the carriers allow.

#include "station/AirCharacter.h"

namespace quorvel {

// How the road treats the characters of one caller: everything in which a
// text file, a chat line and the ADMIN session differ.
struct AirOptions {
    // The mode read from the station at each character, not fixed for the send.
    static constexpr int kModeAtEachCharacter = -1;

    // A transmission mode, or kModeAtEachCharacter.
    int mode = kModeAtEachCharacter;
    // Every character goes through the five-bit encoder, in every mode.
    bool fiveBitAlways = false;
    // In ASCII and PSK31 the air macros are expanded first: the ring and the
    // air get what the expansion returns. Without it they get the character
    // as it came.
    bool expandAirMacros = false;
    // In PSK31 the chat macro runs first, the engine gets an idle (code 0),
    // the send waits until at most 2 characters are pending and the mode is
    // read again.
    bool pskIdleFirst = false;
    // In Morse the character is written to the echo ring too.
    bool echoMorse = false;
    // In Morse the Morse timer is held from the first character of the line
    // until the line ends (AirLine::end).
    bool holdMorseTimer = false;
    // A mode that is none of ASCII, PSK31, Morse and the five-bit ones goes
    // through the five-bit encoder too; without it such a character carries
    // nothing.
    bool otherModesFiveBit = false;
    // A line end (CR or LF) puts the column back to 0.
    bool lineEndResetsColumn = false;
    // The session's chat macro runs for each character, and its client gets
    // what the macro leaves in place of the character (in Morse, the macro's
    // text alone).
    bool chatMacro = false;
    // The wrap rule of the five-bit modes: a CR LF goes out (on the air, in
    // the ring and to the client) when the column passed this column at a
    // blank, or passed the line length `QELTAutoLine72` (0: no limit).
    bool wrap = false;
    int wrapColumn = 0;

    bool operator==(const AirOptions&) const = default;

    // A character of a text file sent in `fileMode`.
    static AirOptions file(int fileMode);
    // A character of a chat user's line, in the station's mode.
    static AirOptions chatLine(int wrapAt);
    // A byte typed in the ADMIN session: always five-bit code.
    static AirOptions adminByte(int wrapAt);
};

// A to Z for a to z; every other byte as it is (the five-bit modes' upper
// case, whatever locale the process runs in).
char upperCase(char c);

class AirRoad {
public:
    // What the station's encoders do with a character: the air's (air/Transmitter).
    class Encoders {
    public:
        virtual ~Encoders() = default;
        virtual int stationMode() = 0;                      // `MODE`, read now
        virtual int lineLength() = 0;                       // `QELTAutoLine72`, read now
        virtual void echo(unsigned char c) = 0;             // into the echo ring
        virtual void SendChar(int code) = 0;                // to its carrier: ASCII, PSK31, idle codes
        virtual void SendBaudotChar(int ch, int mode) = 0;  // the five-bit encoder
        virtual int ExpandMacro(int ch, int mode) = 0;      // the air macros
        virtual void SendCwChar(int ch) = 0;                // the Morse keyer
        virtual void holdMorseTimer() = 0;
        virtual void releaseMorseTimer() = 0;
        virtual void PskSendChar(int code, int flag) = 0;   // straight to the engine
        // Waits until the PSK31 engine holds at most `count` characters (or
        // the station closes).
        virtual void waitPskPending(int count) = 0;
    };

    explicit AirRoad(Encoders& encoders) : encoders_(encoders) {}

    // Puts `c` on the air as `options` say. `line` carries the column and
    // what the line holds from one character to the next; `client` is the
    // sending session's own client (none for a file).
    void send(char c, const AirOptions& options, AirLine& line, AirClient* client);
    // One idle code in the station's mode: LTRS, or nothing in ASCII, which
    // idles silently. False when nothing was sent.
    bool sendIdle();

private:
    void wrapLine(AirLine& line, char sent, int mode, const AirOptions& options, AirClient* client);

    Encoders& encoders_;
};

}  // namespace quorvel
