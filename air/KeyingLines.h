#pragma once
// The serial port's modem-control lines beside the codes on its data line:
// the transmitter's key (RTS or DTR, as TU_Setup chooses), the Morse keyer
// that keys on it, the Dovetron's DTR and the break. They share the serial
// carrier's port. Nothing is raised while no port is open, and nothing once
// the station closes: from then on lines only go down. Any thread.

#include "air/Carrier.h"
#include "air/SerialCarrier.h"
#include "codecs/MorseKeyer.h"

#include <atomic>
#include <optional>

namespace quorvel {

class KeyingLines final : private codecs::KeyingLine {
public:
    KeyingLines(const CarrierContext& context, SerialCarrier& line);
    KeyingLines(const KeyingLines&) = delete;
    KeyingLines& operator=(const KeyingLines&) = delete;

    // Why the keying line will key no Morse now (the configured port missing,
    // or CW without a keying line), or nothing. Either fails the send.
    std::optional<CarrierGap> gap() const;

    // Transmitter-on and off: the line raised is the one dropped, even when
    // the keying-line setting changes in between.
    void keyOn();
    void keyOff();
    // Raises the keyed line again while the transmitter is on (the keyer and
    // a port opened leave it low).
    void raiseIfOn();
    // Drops RTS and DTR.
    void dropAll();
    // Drops RTS, DTR and the break at once (the close request).
    void release();
    // The break: the data line held at space.
    void setBreak(bool on);
    // The Dovetron on the teletype source holds DTR high on an open port; on
    // the computer source DTR drops.
    void setDovetronTeletype(bool teletype);
    // A port just opened: the Dovetron's DTR and the transmitter's key again.
    void afterOpen();

    // Keys Morse on the line that TU_Setup chooses, in ticks of the Morse timer.
    codecs::MorseKeyer& keyer() { return keyer_; }

private:
    // The keyer's line: the keying-line setting as it stands at each element.
    void keyDown() override { key(context_.st.TxLine, true); }
    void keyUp() override { key(context_.st.TxLine, false); }

    // The keying line `txLine` (a TxLine choice) raised or dropped.
    void key(int txLine, bool on);
    void setLine(bool rts, bool on);
    platform::SerialLine& port() { return line_.port(); }

    CarrierContext context_;
    SerialCarrier& line_;
    codecs::MorseKeyer keyer_{*this};
    std::atomic<int> keyedLine_;
    std::atomic<bool> dovetronTeletype_{false};
};

}  // namespace quorvel
