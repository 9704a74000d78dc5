#pragma once
// The serial line as a carrier: the port of the terminal unit, which takes
// the codes on its data line one byte at a time (the caller waiting in the
// pump on the user-interface thread). A write error closes the port, is
// logged and counts as the carrier's failure. Its modem-control lines are
// the keying lines' (air/KeyingLines).

#include "air/Carrier.h"
#include "platform/serial/SerialLine.h"
#include "platform/serial/SerialLineFactory.h"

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
    // The configured port missing (which fails the send), or no port at all
    // (which does not: the codes are paced as the line would take them).
    std::optional<CarrierGap> gap() const override;
    void markStart() override { failuresAtStart_ = failures_.load(); }
    bool failedSinceStart() const override { return failures_.load() != failuresAtStart_; }
    std::string failedWhat() const override;

private:
    CarrierContext context_;
    const LockedText<10>& portName_;
    std::unique_ptr<platform::SerialLine> port_;
    // Write errors that closed the port, and their count at the last
    // transmitter-on of the user-interface thread.
    std::atomic<std::uint64_t> failures_{0};
    std::uint64_t failuresAtStart_ = 0;
};

}  // namespace quorvel
