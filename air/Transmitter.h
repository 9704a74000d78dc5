#pragma once
// The station's transmitter: the one object below the window that owns what
// goes on the air. It owns the carriers (the serial line and its keying
// lines, the tone worker, the PSK31 engine) and chooses among them, the
// encoders (the replacement dictionary, the air macros, the five-bit
// encoder, the Morse keyer) and the road of a character over them, the
// transmitter's owner txBusy, transmitter-on and -off with their lock and log
// lines, the counted waits over the tick counters, the Morse timer's hold and
// the flow of the send under way (pause, resume, cancel).
//
// A send is written by its caller as steps on this object, top to bottom:
// key on, lead-in, body, tail, key off. The chat and ADMIN sessions' sends
// and the ADMIN session's release are written here (over SessionAir, which
// the server tests record); the queue's, the test sends', the
// identification's and the break's by the window (app/onair). The window
// shows what the transmitter does through AirWindow and decides nothing
// about it.
//
// Any thread, unless a method says otherwise; waits block the calling thread
// (pumping on the user-interface thread) and end at the close request.

#include "air/AirRoad.h"
#include "air/AirWindow.h"
#include "air/Carriers.h"
#include "air/TxBusy.h"
#include "station/AirCharacter.h"
#include "station/SessionHost.h"
#include "station/ShutdownSignal.h"
#include "station/StationState.h"
#include "platform/Asker.h"
#include "platform/Pump.h"
#include "platform/PumpedMutex.h"
#include "codecs/AsciiDict.h"
#include "codecs/FiveBitEncoder.h"
#include "codecs/MacroExpander.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

// The period of the Morse timer (`TIMER_MORSE`): one Morse tick.
inline constexpr platform::Nanos kMorseTickPeriod = 10 * platform::kNanosPerMs;

enum class CarrierKind { Serial, Tone, Psk };

// What the mode and the sound card decide about the carriers.
struct CarrierChoice {
    // The carrier of every code: the PSK31 engine in PSK31, the tone worker
    // when a sound card is chosen, otherwise the serial line (which paces its
    // callers while no port is open).
    CarrierKind codes = CarrierKind::Serial;
    // CW: the text goes out on the keying line, which is all that
    // transmitter-on keys; whether the line is there is the send's question.
    bool morse = false;
    // ASCII or a five-bit mode, the modes that the tone worker keys: a code
    // brings a worker while keyed, and transmitter-off drops the worker's
    // queue and stops it (with a sound card or without).
    bool tones = false;
    // A sound card is chosen: PSK31 transmits on it, a CANCEL lets the
    // engine's transmission go on; without one the Diddle option idles.
    bool soundCard = false;

    bool operator==(const CarrierChoice&) const = default;
};

// The one rule that chooses the carriers, for the station's `mode` and
// `soundCardID` read now (the mode can change while the transmitter stays
// keyed, so it is asked at every code).
CarrierChoice chooseCarrier(int mode, int soundCardID);

// What a chat line's and the ADMIN session's sends ask of the transmitter:
// the steps of their framing and the road of their characters. The
// Transmitter is it; the server tests give one that records. Any thread.
class SessionAir {
public:
    virtual ~SessionAir() = default;
    virtual void keyOn() = 0;
    virtual void keyOff() = 0;
    virtual void IdleWait(int quietBefore, int idleSeconds, int quietAfter) = 0;
    virtual void WaitSeconds(int n) = 0;
    virtual bool transmitterOn() const = 0;
    // Autostart with the scheduler off: the sessions' sends key and release
    // the transmitter themselves.
    virtual bool underAutostart() const = 0;
    virtual std::size_t queueLength() const = 0;
    // `txBusy` or `localLock`.
    virtual bool sendUnderWay() const = 0;
    virtual void showSendText(const std::string& text) = 0;
    virtual void appendSendText(const std::string& text, std::size_t keepLast) = 0;
    virtual EchoRing& echoRing() = 0;
    virtual void putOnAir(char c, const AirOptions& options, AirLine& line, AirClient* client) = 0;
};

// A chat line or the ADMIN session's bytes on the air, each with the framing
// of its kind, on the calling thread; false when the session's stop request
// cut the text. See SessionHost::transmit.
bool transmitSessionText(SessionAir& air, const SessionText& text);
// The ADMIN session's release after 30 seconds without input: under
// autostart with the scheduler off and the queue empty, a keyed transmitter
// goes off after the tail idle, whoever keyed it, but never in the middle of
// another send; whether it may is looked at again after the idle.
void releaseIdleTransmitter(SessionAir& air);

class Transmitter final : public SessionAir, private AirRoad::Encoders {
public:
    // `portName` is the configured port's name (`m_CommPort`), read live;
    // `asker` shows the box of a failed sound output. Nothing here calls
    // `window` before the station starts.
    Transmitter(StationState& st, platform::Pump& pump, const ShutdownSignal& shutdown, platform::Asker& asker,
                const LockedText<10>& portName, AirWindow& window);
    ~Transmitter() override;
    Transmitter(const Transmitter&) = delete;
    Transmitter& operator=(const Transmitter&) = delete;

    // ---- Transmitter on and off (`CmTX`, `CmRX`) ------------------------------
    // Every transmitter-on is the start of a send: the configured port is
    // opened again when it is not, and when nothing will carry the text one
    // line says why; the one of the user-interface thread counts the send's
    // carrier failures from here. Then, unless the transmitter is on already,
    // the keying line, and the carrier's transmission (none in CW). Nothing
    // once the close request is made.
    void keyOn() override;
    // Drops the keying line, clears the Auto CW ID Timer option, and stops
    // what the mode then has going: the PSK31 engine, or the tone worker
    // after two seconds; nothing in CW.
    void keyOff() override;

    // ---- The send under way and the scheduler (`CmPause`, `CmResume`,
    // `CmCancel`, `CmDisable`) -------------------------------------------------
    void pause();
    void resume();
    // In PSK31 the engine's text is dropped and the transmitter stays keyed;
    // in every other mode the transmitter goes off. Then the scheduler is
    // disabled and the send stops at its next character or step.
    void cancel();
    // CANCEL presses so far: a send that remembers the count at its start is
    // cancelled when it has changed, even after a later start cleared
    // `transferCancel`.
    std::uint64_t cancelCount() const { return cancelEpoch_.load(); }
    void disableScheduler();

    // ---- Waits (`WaitSeconds`, `WaitMorseTicks`, `IdleWait`) ------------------
    // Each waits n ticks of its timer; while the timer does not run, the time
    // the ticks would have taken.
    void WaitSeconds(int n) override;
    void WaitMorseTicks(int n);
    // Quiet seconds, seconds of idle codes (none in ASCII), quiet seconds.
    void IdleWait(int quietBefore, int idleSeconds, int quietAfter) override;

    // ---- Steps of a send ------------------------------------------------------
    // The Morse timer runs while anybody holds it (a queued Morse send, the
    // identification, a chat line in CW). Carried out on the user-interface
    // thread.
    void holdMorseTimer() override;
    void releaseMorseTimer() override;
    // At the start of a send while keyed: the tone worker follows a speed or a
    // character shape changed since transmitter-on.
    void keepCarrierInStep();
    // Raises the keyed line again while the transmitter is on (the Morse
    // keyer leaves it low).
    void raiseKeyingLineIfOn();
    // The station identification in the carrier's own way (the PSK31
    // engine's); false when it has none and the Morse keyer sends it.
    bool identify(const std::string& text);
    // The break: the serial line held at space, or released.
    void setBreak(bool on);
    // One step of a paused file: waits until `resumed` or `cancelled` (in
    // PSK31 the engine idles instead, one idle code a step). User-interface
    // thread.
    void holdWhilePaused(const std::function<bool()>& resumed, const std::function<bool()>& cancelled);
    // A file or a chat line is in transmission (`txBusy`), or a send of the
    // station's own is under way (`localLock`).
    bool sendUnderWay() const override;
    // A send began or ended, or the transmitter or the scheduler changed:
    // wakes the pumping waits and the sessions that sleep in poll().
    void sendStateChanged();

    // ---- Characters -----------------------------------------------------------
    // One character of a file, a chat line or the ADMIN session on the road;
    // see AirRoad.
    void putOnAir(char c, const AirOptions& options, AirLine& line, AirClient* client) override;
    // One code to the carrier that chooseCarrier names now; nothing once the
    // station closes.
    void SendChar(int code) override;
    void SendBaudotChar(int ch, int mode) override;
    int ExpandMacro(int ch, int mode) override;
    void SendCwChar(int ch) override;
    // A character of the call sign, with the identification's longer pause.
    void SendCwIdChar(int ch);

    // ---- What the sessions' sends read and show ------------------------------
    bool transmitterOn() const override { return st_.transmitOn != 0; }
    bool underAutostart() const override;
    std::size_t queueLength() const override { return window_.queueLength(); }
    void showSendText(const std::string& text) override { window_.showSendText(text); }
    void appendSendText(const std::string& text, std::size_t keepLast) override
    {
        window_.appendSendText(text, keepLast);
    }
    EchoRing& echoRing() override { return st_.txEchoRing; }

    // ---- What it owns --------------------------------------------------------
    TxBusy& txBusy() { return txBusy_; }
    // The carriers. Their line factory, sound worker and engine are chosen
    // only before the station starts (tests give fakes).
    CarrierSet& carriers() { return carriers_; }
    // The replacement dictionary; loaded on the user-interface thread.
    codecs::CAsciiDict& dictionary() { return dictionary_; }

private:
    int stationMode() override;
    int lineLength() override;
    void echo(unsigned char c) override;
    void PskSendChar(int code, int flag) override;
    void waitPskPending(int count) override;

    CarrierChoice choose() const;
    Carrier& carrier(CarrierKind kind);
    std::optional<CarrierGap> gap(const CarrierChoice& choice);
    bool closing() const { return shutdown_.requested(); }
    void log(const std::string& line) { window_.AddLog(line); }

    StationState& st_;
    platform::Pump& pump_;
    const ShutdownSignal& shutdown_;
    platform::Asker& asker_;
    AirWindow& window_;
    CarrierSet carriers_;
    codecs::CAsciiDict dictionary_;
    codecs::MacroExpander macros_;
    codecs::FiveBitEncoder encoder_;
    AirRoad road_{*this};
    TxBusy txBusy_;
    platform::PumpedMutex control_;  // serialises transmitter-on and -off across threads
    std::atomic<std::uint64_t> cancelEpoch_{0};
    std::atomic<int> morseHolds_{0};  // changed on the user-interface thread only
};

}  // namespace quorvel
