#pragma once
// The serial line as a carrier: the port of the terminal unit (one byte at a
// time, the caller waiting in the pump on the user-interface thread), its
// keying lines (the transmitter's key, the Dovetron's DTR, the break) and the
// Morse keyer on the keying line; a write error closes the port, is logged
// and counts as the carrier's failure.

#include "air/Carrier.h"
#include "platform/serial/SerialLine.h"
#include "platform/serial/SerialLineFactory.h"
#include "codecs/MorseKeyer.h"

#include <atomic>
#include <memory>

namespace quorvel {

class SerialCarrier final : public Carrier {
public:
    // `portName` is the configured port's name (`m_CommPort`), read live.
    SerialCarrier(const CarrierContext& context, const LockedText<10>& portName);

    // Real devices (the default) or the recording fake. Only before the
    // station starts: from then on other threads use the port object, which
    // is never replaced again.
    void setLineFactory(platform::SerialLineFactory factory);
    platform::SerialLine& port() { return *port_; }
    bool portOpen() const { return port_->isOpen(); }

    void send(int code) override;
    std::optional<CarrierGap> gap() const override;
    void markStart() override { failuresAtStart_ = failures_.load(); }
    bool failedSinceStart() const override { return failures_.load() != failuresAtStart_; }
    std::string failedWhat() const override;

    // The keying line `txLine` (a TxLine choice) raised or dropped; nothing
    // while no port is open, and nothing raised once the station closes.
    void keyTransmitter(int txLine, bool on);
    // Transmitter-on and off: the line raised is the one dropped, even when
    // the keying-line setting changes in between.
    void keyOn();
    void keyOff();
    // Raises the keyed line again while the transmitter is on (the keyer and
    // a port open leave it low).
    void raiseKeyingLineIfOn();
    void dropKeyingLines();
    // Drops RTS, DTR and the break at once (the close request).
    void releaseLines();
    void setBreak(bool on);
    // The Dovetron on the teletype source holds DTR high on an open port;
    // on the computer source DTR drops.
    void setDovetronTeletype(bool teletype);
    // A port just opened: the Dovetron's DTR and the transmitter's key again.
    void afterOpen();

    codecs::MorseKeyer& keyer() { return keyer_; }

private:
    class KeyingLine final : public codecs::KeyingLine {
    public:
        explicit KeyingLine(SerialCarrier& carrier) : carrier_(carrier) {}
        void keyDown() override { carrier_.keyTransmitter(carrier_.context_.st.TxLine, true); }
        void keyUp() override { carrier_.keyTransmitter(carrier_.context_.st.TxLine, false); }

    private:
        SerialCarrier& carrier_;
    };

    void setPortLine(bool rts, bool on);

    CarrierContext context_;
    const LockedText<10>& portName_;
    std::unique_ptr<platform::SerialLine> port_;
    KeyingLine keyLine_{*this};
    codecs::MorseKeyer keyer_{keyLine_};
    std::atomic<int> keyedLine_;
    std::atomic<bool> dovetronTeletype_{false};
    // Write errors that closed the port, and their count at the last
    // transmitter-on of the user-interface thread.
    std::atomic<std::uint64_t> failures_{0};
    std::uint64_t failuresAtStart_ = 0;
};

}  // namespace quorvel
