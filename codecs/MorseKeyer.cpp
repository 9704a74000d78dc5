/*
 * Keys one Morse character at a time. Both public calls run keyChar and differ only in the
 * trailing gap. keyChar folds case, maps the byte to a table index and holds the send lock for the
 * whole character. It then keys each digit of the pattern as one element.
 */
#include "codecs/MorseKeyer.h"

#include "codecs/MorseTable.h"

namespace quorvel::codecs {

MorseKeyer::MorseKeyer(KeyingLine& line) : line_(line) {}

void MorseKeyer::SendCwChar(int ch, const WaitMorseTicksFn& waitMorseTicks,
                            const LockWait& lockWait)
{
    keyChar(ch, kCwCharGapTicks, waitMorseTicks, lockWait);
}

void MorseKeyer::SendCwIdChar(int ch, const WaitMorseTicksFn& waitMorseTicks,
                              const LockWait& lockWait)
{
    keyChar(ch, kCwIdCharGapTicks, waitMorseTicks, lockWait);
}

void MorseKeyer::keyChar(int ch, int charGapTicks, const WaitMorseTicksFn& wait,
                         const LockWait& lockWait)
{
    int b = ch & 0xFF;
    if (b >= 'a' && b <= 'z')
        b -= 'a' - 'A';
    // Control characters, bytes above 127 and anything past the table take the
    // blank's entry.
    const int index = (b < kMorseFirstChar || b > kMorseLastChar) ? 0 : b - kMorseFirstChar;
    const std::string_view pattern = morseTable[static_cast<std::size_t>(index)];

    // The lock is taken after the lookup and released on return, so pauses belong to the
    // character.
    SendLockHold hold(keyLock_, lockWait);
    if (pattern[0] == '3') {
        wait(kNotSentTicks);
        return;
    }
    for (char element : pattern) {
        // Skips the blank padding that fills patterns to six places.
        if (element < '1' || element > '9')
            continue;
        line_.keyDown();
        // A '2' keys for 20 ticks, which is 200 ms.
        wait((element - '0') * kTicksPerDot);
        line_.keyUp();
        wait(kElementGapTicks);
    }
    wait(charGapTicks);
}

}  // namespace quorvel::codecs
