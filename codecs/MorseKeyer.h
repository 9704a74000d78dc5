#pragma once
// The Morse keyer: keys one character at a time on a keying line, timed in ticks
// of the Morse timer (10 ms each here, so a dot of 10 ticks lasts 100 ms).
//
//   dot, key down                   10 ticks
//   dash, key down                  20 ticks (twice a dot, on purpose)
//   after every element, key up     14 ticks
//   after a character               10 ticks (SendCwChar), 13 (SendCwIdChar)
//   a character not sent            6 ticks and nothing keyed
// So elements of a character are 14 ticks apart, characters 24 (27 in the CW ID)
// and words 30 (33). Lower case keys as upper case; control characters (CR, LF,
// tab), bytes above 127 and "{|}~" DEL take the blank's entry and only wait.
// Every character ends with the line up.
//
// One keyer keys at a time: a whole character, pauses included, holds keyLock(),
// recursive per thread (the user-interface thread may re-enter the keyer from
// inside its pumping wait).

#include <functional>

#include "codecs/SendLock.h"

namespace quorvel::codecs {

// The line that keys the transmitter in Morse (RTS or DTR of the serial port, as
// the keying-line setting says; nothing at all when no port is open or no line is
// chosen). Called on the thread that keys.
class KeyingLine {
public:
    virtual ~KeyingLine() = default;
    virtual void keyDown() = 0;
    virtual void keyUp() = 0;
};

class MorseKeyer {
public:
    static constexpr int kTickMs = 10;
    static constexpr int kTicksPerDot = 10;        // a pattern digit d keys d * 10 ticks
    static constexpr int kElementGapTicks = 14;
    static constexpr int kCwCharGapTicks = 10;
    static constexpr int kCwIdCharGapTicks = 13;
    static constexpr int kNotSentTicks = 6;

    // Waits n ticks of the Morse timer (the main window's WaitMorseTicks; the
    // caller has the timer running).
    using WaitMorseTicksFn = std::function<void(int ticks)>;

    // `line` must outlive the keyer.
    explicit MorseKeyer(KeyingLine& line);
    MorseKeyer(const MorseKeyer&) = delete;
    MorseKeyer& operator=(const MorseKeyer&) = delete;

    // Any thread. Key one character of a text (file, chat line). Only the low 8
    // bits of `ch` count. Returns after the character and its trailing pause.
    // `lockWait`: how the calling thread waits while another one keys (see
    // SendLock.h); empty means block.
    void SendCwChar(int ch, const WaitMorseTicksFn& waitMorseTicks,
                    const LockWait& lockWait = {});
    // The same for the call sign of the station identification (longer pause).
    void SendCwIdChar(int ch, const WaitMorseTicksFn& waitMorseTicks,
                      const LockWait& lockWait = {});

    SendLock& keyLock() { return keyLock_; }

private:
    void keyChar(int ch, int charGapTicks, const WaitMorseTicksFn& wait, const LockWait& lockWait);

    KeyingLine& line_;
    SendLock keyLock_;
};

}  // namespace quorvel::codecs
