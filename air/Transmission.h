#pragma once
// One send's framing, written once: transmitter on, lead-in, the body (the
// caller's), tail, transmitter off. What differs between the callers (the
// queue service, a test send, a chat line, the ADMIN session) comes in
// Framing. It runs on the calling thread (a session's framing stays on its
// session thread); nothing of it runs in a destructor but the end of
// `localLock`.

#include "station/AirCharacter.h"
#include "station/EchoRing.h"
#include "station/SendUnderWay.h"
#include "station/SessionHost.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quorvel {

// What a send asks of the station. Any thread, as the station's operations allow.
class Transmitter {
public:
    virtual ~Transmitter() = default;
    virtual void CmTX() = 0;
    virtual void CmRX() = 0;
    virtual void IdleWait(int quietBefore, int idleSeconds, int quietAfter) = 0;
    virtual void WaitSeconds(int n) = 0;
    virtual bool transmitterOn() const = 0;  // `transmitOn`
    virtual bool autoStart() const = 0;      // `QELTAutoStart`
    virtual bool schedulerEnabled() const = 0;
    virtual std::size_t queueCount() const = 0;
    virtual bool sendUnderWay() const = 0;   // `txBusy` or `localLock`
    // The queue's next entry is not due yet, or autostart, or the close
    // request: the queue's send turns the transmitter off.
    virtual bool nextEntryWaits() const = 0;
    // The carrier follows settings changed since transmitter-on.
    virtual void keepCarrierInStep() = 0;
    // The Morse framing: the timer held over the send, its lead-in ticks,
    // and the keying line raised again after the keyer.
    virtual void holdMorseTimer(bool hold) = 0;
    virtual void WaitMorseTicks(int n) = 0;
    virtual void raiseKeyingLineIfOn() = 0;

    // What a session's text needs on the way.
    virtual void putOnAir(char c, const AirOptions& options, AirLine& line, AirClient* client) = 0;
    virtual EchoRing& echoRing() = 0;
    virtual void setSendText(const std::string& text) = 0;
    virtual void appendSendText(const std::string& text, std::size_t keepLast) = 0;
    // `localLock` and `notSending` for a send of the station's own, and the
    // wake-up of whoever waits for its end.
    virtual StationState& state() = 0;
    virtual void sendStateChanged() = 0;
};

struct Idle {
    int quietBefore = 0;
    int idleSeconds = 0;
    int quietAfter = 0;
};

struct Framing {
    enum class KeyOn {
        Always,
        UnderAutostart,          // autostart with the scheduler off
        UnderAutostartWhenOff,   // the same, and only a transmitter that is off
    };
    enum class KeyOff {
        Never,
        UnlessNextEntryDue,           // the queue: kept keyed for a due entry
        UnderAutostartWhenQueueEmpty, // autostart, scheduler off, queue empty
        Always,
    };
    KeyOn keyOn = KeyOn::Always;
    // The lead-in only when this send keyed the transmitter.
    bool leadInOnlyWhenKeyed = false;
    // The Morse framing (the caller's mode is CW) in place of the idles.
    bool morse = false;
    bool keepCarrierInStep = false;
    std::optional<Idle> leadIn;
    std::optional<Idle> tail;  // only after a body that went out whole
    KeyOff keyOff = KeyOff::Always;
    // Tail, transmitter-off and settle only after a body that went out whole.
    bool offOnlyWhenWhole = false;
    int settleSeconds = 0;
    // A send of the station's own: `localLock` from construction to destruction.
    bool localLock = false;

    static Framing queuedFile(bool morse);
    static Framing testText();
    static Framing chatLine();
    static Framing adminBytes();
};

class Transmission {
public:
    Transmission(Transmitter& tx, const Framing& framing);
    Transmission(const Transmission&) = delete;
    Transmission& operator=(const Transmission&) = delete;

    // Transmitter on as the framing says, and the lead-in.
    void begin();
    // The tail (the Morse tail after any body, the idle one only when it went
    // out whole), the transmitter off as the framing says, the settle.
    void end(bool whole);

private:
    struct EndsLocalLock {
        Transmitter* tx;
        void operator()() const { tx->sendStateChanged(); }
    };

    Transmitter& tx_;
    Framing framing_;
    std::optional<SendUnderWay<EndsLocalLock>> localLock_;
    bool begun_ = false;
};

// A chat line or the ADMIN session's bytes on the air, framed as their kind
// says, with the echo ring's wakes held while the characters go out; false
// when the session's stop request cut the text.
bool transmitSessionText(Transmitter& tx, const SessionText& text);

// The ADMIN session's release after 30 seconds without input: under
// autostart with the scheduler off and the queue empty, a keyed transmitter
// goes off after the tail idle, whoever keyed it, but never in the middle of
// another send.
void releaseIdleTransmitter(Transmitter& tx);

}  // namespace quorvel
