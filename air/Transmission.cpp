/*
 * Turns each kind of send into a Framing and runs it through a Transmission: begin() keys the
 * transmitter as the framing says and plays the Morse or idle lead-in, the caller sends the body,
 * and end() plays the tail, keys off and settles. transmitSessionText wraps a chat line's or the
 * ADMIN session's characters in that order. releaseIdleTransmitter turns off a keyed transmitter
 * that nothing uses. The queued-file and test-text framings hold `localLock` for the
 * Transmission's whole life.
 */
#include "air/Transmission.h"

namespace quorvel {

namespace {

// The ADMIN session's text window keeps this much of what went out.
constexpr std::size_t kTextWindowKeep = 64 * 1024;

// Only ASCII a to z change; every other byte, NUL included, passes unchanged.
char upperCase(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Autostart with the scheduler off: the sessions' sends key and release the
// transmitter themselves.
bool underAutostart(const Transmitter& tx)
{
    return tx.autoStart() && !tx.schedulerEnabled();
}

}  // namespace

Framing Framing::queuedFile(bool morse)
{
    Framing f;
    f.morse = morse;
    // For Morse, begin() returns after the Morse lead-in and end() takes the Morse tail, so the
    // carrier step and both idles go unused.
    f.keepCarrierInStep = !morse;
    // Idle fields are quietBefore, idleSeconds, quietAfter: 3 quiet seconds, then 7 seconds of
    // idle codes, then none.
    f.leadIn = Idle{3, 7, 0};
    f.tail = Idle{0, 5, 3};
    f.keyOff = KeyOff::UnlessNextEntryDue;
    f.localLock = true;
    return f;
}

Framing Framing::testText()
{
    Framing f;
    f.keepCarrierInStep = true;
    f.leadIn = Idle{3, 3, 0};
    f.tail = Idle{0, 3, 3};
    f.localLock = true;
    return f;
}

Framing Framing::chatLine()
{
    Framing f;
    f.keyOn = KeyOn::UnderAutostart;
    f.leadIn = Idle{3, 3, 0};
    f.tail = Idle{0, 3, 3};
    f.keyOff = KeyOff::UnderAutostartWhenQueueEmpty;
    f.offOnlyWhenWhole = true;
    f.settleSeconds = 1;
    return f;
}

Framing Framing::adminBytes()
{
    Framing f;
    f.keyOn = KeyOn::UnderAutostartWhenOff;
    // With no tail and KeyOff::Never, an ADMIN send ends with the transmitter as it was, and it
    // gets its lead-in only when it keyed the transmitter itself.
    f.leadInOnlyWhenKeyed = true;
    f.leadIn = Idle{3, 3, 0};
    f.keyOff = KeyOff::Never;
    return f;
}

Transmission::Transmission(Transmitter& tx, const Framing& framing) : tx_(tx), framing_(framing)
{
    if (framing_.localLock)
        localLock_.emplace(tx_.state(), EndsLocalLock{&tx_});
}

void Transmission::begin()
{
    begun_ = true;
    bool keyed = false;
    switch (framing_.keyOn) {
    case Framing::KeyOn::Always:
        keyed = true;
        break;
    case Framing::KeyOn::UnderAutostart:
        keyed = underAutostart(tx_);
        break;
    case Framing::KeyOn::UnderAutostartWhenOff:
        keyed = underAutostart(tx_) && !tx_.transmitterOn();
        break;
    }
    if (keyed)
        tx_.CmTX();
    if (framing_.leadInOnlyWhenKeyed && !keyed)
        return;
    if (framing_.morse) {
        // The Morse timer is held before waiting on its ticks: 50 ticks of 10 ms each give half a
        // second of lead-in.
        tx_.holdMorseTimer(true);
        tx_.WaitMorseTicks(50);
        return;
    }
    if (framing_.keepCarrierInStep)
        tx_.keepCarrierInStep();
    if (framing_.leadIn)
        tx_.IdleWait(framing_.leadIn->quietBefore, framing_.leadIn->idleSeconds, framing_.leadIn->quietAfter);
}

void Transmission::end(bool whole)
{
    // A chat line cut by its stop request skips the tail, the transmitter-off and the settle
    // alike.
    if (framing_.offOnlyWhenWhole && !whole)
        return;
    if (begun_ && framing_.morse) {
        tx_.holdMorseTimer(false);
        tx_.raiseKeyingLineIfOn();
    } else if (begun_ && whole && framing_.tail) {
        tx_.IdleWait(framing_.tail->quietBefore, framing_.tail->idleSeconds, framing_.tail->quietAfter);
    }
    bool off = false;
    switch (framing_.keyOff) {
    case Framing::KeyOff::Never:
        break;
    case Framing::KeyOff::UnlessNextEntryDue:
        // Off only when the queue's next entry is not due; a due entry keeps the transmitter
        // keyed.
        off = tx_.nextEntryWaits();
        break;
    case Framing::KeyOff::UnderAutostartWhenQueueEmpty:
        off = underAutostart(tx_) && tx_.queueCount() == 0;
        break;
    case Framing::KeyOff::Always:
        off = true;
        break;
    }
    if (off)
        tx_.CmRX();
    if (framing_.settleSeconds > 0)
        tx_.WaitSeconds(framing_.settleSeconds);
}

bool transmitSessionText(Transmitter& tx, const SessionText& text)
{
    const bool chat = text.kind == SessionText::Kind::ChatLine;
    if (chat)
        tx.setSendText(text.text);
    Transmission transmission(tx, chat ? Framing::chatLine() : Framing::adminBytes());
    transmission.begin();
    AirLine own;
    AirLine& line = text.line ? *text.line : own;
    std::string shown;
    bool stopped = false;
    {
        // The other sessions forward a fast line once it has gone out.
        EchoRing::HeldWakes held(tx.echoRing());
        for (char c : text.text) {
            // The stop request is checked before each character, so the one already on the road
            // always goes out whole.
            if (text.stopRequested && text.stopRequested()) {
                stopped = true;
                break;
            }
            const int wrapColumn = text.wrapColumn ? text.wrapColumn() : 0;
            if (chat) {
                tx.putOnAir(c, AirOptions::chatLine(wrapColumn), line, text.client);
            } else {
                shown += upperCase(c);
                tx.putOnAir(c, AirOptions::adminByte(wrapColumn), line, text.client);
            }
        }
    }
    if (chat)
        line.end();  // what the line held (the Morse timer)
    if (text.bodyEnded)
        text.bodyEnded();
    if (!chat && !stopped)
        tx.appendSendText(shown.substr(0, shown.find('\0')), kTextWindowKeep);  // up to a NUL
    // A stopped text counts as not whole, which cuts the idle tail.
    transmission.end(!stopped);
    return !stopped;
}

void releaseIdleTransmitter(Transmitter& tx)
{
    const auto releasable = [&] {
        return underAutostart(tx) && tx.queueCount() == 0 && tx.transmitterOn() && !tx.sendUnderWay();
    };
    if (!releasable())
        return;
    tx.IdleWait(0, 3, 3);
    // Checked again after the idle, since a send may have begun or the queue filled during it.
    if (releasable())
        tx.CmRX();
}

}  // namespace quorvel
