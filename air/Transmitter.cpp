// The transmitter's construction, its choice of carrier, the way of a
// character from the road through the encoders to its carrier, and the chat
// and ADMIN sessions' sends. Transmitter-on and -off and the flow of a send
// are in TransmitterControl.cpp, the waits in TransmitterWaits.cpp.

#include "air/Transmitter.h"

#include "station/Vocabulary.h"

namespace quorvel {

namespace {

// The ADMIN session's text window keeps this much of what went out.
constexpr std::size_t kTextWindowKeep = 64 * 1024;

// How the calling thread waits for a lock of the encoders: the
// user-interface thread in the pump, any other blocking (as a participant
// of the clock).
codecs::LockWait lockWaitOn(platform::Pump& pump)
{
    if (pump.isUiThread())
        return [&pump](codecs::SendLock& lock) { pump.waitUntil([&] { return lock.try_lock(); }); };
    return [&pump](codecs::SendLock& lock) { lock.lock(pump.clock()); };
}

}  // namespace

CarrierChoice chooseCarrier(int mode, int soundCardID)
{
    CarrierChoice choice;
    choice.soundCard = isSoundCardChosen(soundCardID);
    choice.morse = mode == MODE_CW;
    choice.tones = mode == MODE_ASCII || isFiveBitMode(mode);
    if (mode == MODE_PSK31)
        choice.codes = CarrierKind::Psk;
    else if (choice.soundCard)
        choice.codes = CarrierKind::Tone;
    return choice;
}

Transmitter::Transmitter(StationState& st, platform::Pump& pump, const ShutdownSignal& shutdown,
                         platform::Asker& asker, const LockedText<10>& portName, AirWindow& window)
    : st_(st),
      pump_(pump),
      shutdown_(shutdown),
      asker_(asker),
      window_(window),
      carriers_(CarrierContext{st, pump, shutdown, [this](const std::string& line) { log(line); }}, portName,
                // A failed sound worker: transmitter off and its box.
                [this](const SoundFailure& failure) {
                    keyOff();
                    asker_.ask(failure.text, "Quorvel", platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
                },
                [this](int n) { WaitSeconds(n); }),
      macros_(pump.clock()),
      encoder_(macros_, dictionary_, [this](int code) { SendChar(code); },
               [this](const std::string& text) { log(text); }),
      txBusy_(st, pump, shutdown, [this](const std::string& line) { log(line); }, [this] { sendStateChanged(); }),
      control_(pump)
{
    encoder_.sendLock().setReleaseNotifier([this] { pump_.notify(); });
}

Transmitter::~Transmitter() = default;

CarrierChoice Transmitter::choose() const
{
    return chooseCarrier(st_.MODE, st_.soundCardID);
}

Carrier& Transmitter::carrier(CarrierKind kind)
{
    switch (kind) {
    case CarrierKind::Psk:
        return carriers_.psk;
    case CarrierKind::Tone:
        return carriers_.tone;
    case CarrierKind::Serial:
        break;
    }
    return carriers_.serial;
}

std::optional<CarrierGap> Transmitter::gap(const CarrierChoice& choice)
{
    // Morse goes out on the keying line whatever carries the codes.
    if (choice.morse)
        return carriers_.keying.gap();
    return carrier(choice.codes).gap();
}

bool Transmitter::sendUnderWay() const
{
    return st_.txBusy != 0 || st_.localLock != 0;
}

void Transmitter::sendStateChanged()
{
    pump_.notify();
    st_.sendStateWakes.wakeAll();
}

// ---- The way of a character ------------------------------------------------

void Transmitter::putOnAir(char c, const AirOptions& options, AirLine& line, AirClient* client)
{
    road_.send(c, options, line, client);
}

int Transmitter::stationMode() { return st_.MODE; }
int Transmitter::lineLength() { return st_.QELTAutoLine72; }
void Transmitter::echo(unsigned char c) { st_.txEchoRing.write(c); }

void Transmitter::SendChar(int code)
{
    // Once the station closes nothing more goes on the air, and nobody waits.
    if (closing())
        return;
    const CarrierChoice choice = choose();
    if (choice.codes == CarrierKind::Tone && choice.tones)
        carriers_.tone.startIfKeyed();
    carrier(choice.codes).send(code);
}

void Transmitter::SendBaudotChar(int ch, int mode)
{
    encoder_.SendBaudotChar(ch, mode, lockWaitOn(pump_));
}

int Transmitter::ExpandMacro(int ch, int mode)
{
    return macros_.ExpandMacro(
        ch, mode, [this](int code) { SendChar(code); }, [this, mode](int c) { SendBaudotChar(c, mode); });
}

void Transmitter::SendCwChar(int ch)
{
    carriers_.keying.keyer().SendCwChar(ch, [this](int n) { WaitMorseTicks(n); }, lockWaitOn(pump_));
}

void Transmitter::SendCwIdChar(int ch)
{
    carriers_.keying.keyer().SendCwIdChar(ch, [this](int n) { WaitMorseTicks(n); }, lockWaitOn(pump_));
}

void Transmitter::PskSendChar(int code, int flag)
{
    carriers_.psk.engine().PskSendChar(code, flag);
}

void Transmitter::waitPskPending(int count)
{
    carriers_.psk.waitPending(count);
}

// ---- The sessions' sends ------------------------------------------------------

bool Transmitter::underAutostart() const
{
    return st_.QELTAutoStart != 0 && st_.scheduleEnable == 0;
}

namespace {

// The characters of a session's text on the road, with the echo ring's wakes
// held while they go out; what the text window shows of them into `shown`
// when given. False when the session's stop request cut them.
bool sendSessionCharacters(SessionAir& air, const SessionText& text, AirLine& line, std::string* shown)
{
    const bool chat = text.kind == SessionText::Kind::ChatLine;
    // The other sessions forward a fast line once it has gone out.
    EchoRing::HeldWakes held(air.echoRing());
    for (char c : text.text) {
        if (text.stopRequested && text.stopRequested())
            return false;
        const int wrapColumn = text.wrapColumn ? text.wrapColumn() : 0;
        if (shown)
            *shown += upperCase(c);
        air.putOnAir(c, chat ? AirOptions::chatLine(wrapColumn) : AirOptions::adminByte(wrapColumn), line,
                     text.client);
    }
    return true;
}

bool transmitChatLine(SessionAir& air, const SessionText& text)
{
    air.showSendText(text.text);
    // Keyed only under autostart with the scheduler off; the idle always.
    if (air.underAutostart())
        air.keyOn();
    air.IdleWait(3, 3, 0);
    AirLine own;
    AirLine& line = text.line ? *text.line : own;
    const bool whole = sendSessionCharacters(air, text, line, nullptr);
    line.end();  // what the line held (the Morse timer)
    if (text.bodyEnded)
        text.bodyEnded();
    // A line that its session's stop cut ends here.
    if (!whole)
        return false;
    air.IdleWait(0, 3, 3);
    if (air.underAutostart() && air.queueLength() == 0)
        air.keyOff();
    air.WaitSeconds(1);
    return true;
}

bool transmitAdminBytes(SessionAir& air, const SessionText& text)
{
    // Keyed, with its lead-in, only under autostart with the scheduler off
    // and the transmitter off; never turned off here.
    if (air.underAutostart() && !air.transmitterOn()) {
        air.keyOn();
        air.IdleWait(3, 3, 0);
    }
    AirLine own;
    AirLine& line = text.line ? *text.line : own;
    std::string shown;
    const bool whole = sendSessionCharacters(air, text, line, &shown);
    if (text.bodyEnded)
        text.bodyEnded();
    if (whole)
        air.appendSendText(shown.substr(0, shown.find('\0')), kTextWindowKeep);  // up to a NUL
    return whole;
}

}  // namespace

bool transmitSessionText(SessionAir& air, const SessionText& text)
{
    return text.kind == SessionText::Kind::ChatLine ? transmitChatLine(air, text) : transmitAdminBytes(air, text);
}

void releaseIdleTransmitter(SessionAir& air)
{
    const auto releasable = [&air] {
        return air.underAutostart() && air.queueLength() == 0 && air.transmitterOn() && !air.sendUnderWay();
    };
    if (!releasable())
        return;
    air.IdleWait(0, 3, 3);
    if (releasable())
        air.keyOff();
}

}  // namespace quorvel
