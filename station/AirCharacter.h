#pragma once
// How one character goes on the air. A character of a text file, of a chat
// line and of the ADMIN session all take the same road (the station's,
// air/AirRoad); these options are everything in which the three differ,
// so that the callers need not know the modes.

#include <functional>

namespace quorvel {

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
    static AirOptions file(int fileMode)
    {
        AirOptions o;
        o.mode = fileMode;
        o.expandAirMacros = true;
        o.otherModesFiveBit = true;
        return o;
    }
    // A character of a chat user's line, in the station's mode.
    static AirOptions chatLine(int wrapAt)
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
    // A byte typed in the ADMIN session: always five-bit code.
    static AirOptions adminByte(int wrapAt)
    {
        AirOptions o;
        o.fiveBitAlways = true;
        o.wrap = true;
        o.wrapColumn = wrapAt;
        return o;
    }
};

// What a line keeps from one character to the next: its column, and what the
// station holds while the line goes out (the Morse timer), which end()
// releases (the destructor too).
class AirLine {
public:
    AirLine() = default;
    AirLine(const AirLine&) = delete;
    AirLine& operator=(const AirLine&) = delete;
    ~AirLine() { end(); }

    void end()
    {
        if (auto release = std::move(release_)) {
            release_ = nullptr;
            release();
        }
    }
    bool holds() const { return static_cast<bool>(release_); }
    void hold(std::function<void()> release) { release_ = std::move(release); }

    int column = 0;

private:
    std::function<void()> release_;
};

// A session's own client alongside the air.
class AirClient {
public:
    virtual ~AirClient() = default;
    // Runs the chat macro of `c` (its text goes to the client); returns what
    // the client gets in place of `c`.
    virtual int chatMacro(char c) = 0;
    // One byte to the client.
    virtual void sendByte(int c) = 0;
};

}  // namespace quorvel
