#pragma once
// The one road of a character to the air, for a text file, a chat line and the
// ADMIN session alike: in which mode it goes, through which encoder, what the
// echo ring gets, which macros run and what the sending client sees. What makes
// the callers differ comes in AirOptions; the encoders (the five-bit encoder,
// the air macros, the Morse keyer, SendChar) lie behind Encoders, and behind
// them the carriers (air/Carrier.h).
// Any thread, as the carriers allow.

#include "station/AirCharacter.h"

namespace quorvel {

// A to Z for a to z; every other byte as it is (the five-bit modes' upper
// case, whatever locale the process runs in).
constexpr char upperCase(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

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
