#pragma once
// The recording fake serial device: takes every byte at once and records it,
// with every keying call, in a shared SerialRecorder. A SerialLine over it
// paces bytes to the character time on the Clock exactly as over the real
// device, since the pacing is the line's own.

#include "platform/serial/SerialDevice.h"
#include "platform/serial/SerialRecorder.h"

#include <memory>

namespace quorvel::platform {

class FakeSerialDevice final : public SerialDevice {
public:
    explicit FakeSerialDevice(std::shared_ptr<SerialRecorder> recorder);
    ~FakeSerialDevice() override;

    bool open(int portNumber, std::string& error) override;
    bool configure(const SerialLineFormat& format, std::vector<std::string>& warnings,
                   std::string& error) override;
    void close() override;
    bool setModemLine(ModemLine line, bool on, std::string& error) override;
    bool setBreak(bool on, std::string& error) override;
    PutResult putByte(std::uint8_t byte, std::string& error) override;
    DrainState outputState(std::string& error) override;
    void abortOutput() override {}
    bool probe(int portNumber) override;

private:
    bool pluggedIn(std::string& error) const;

    std::shared_ptr<SerialRecorder> recorder_;
    int portNumber_ = 0;  // written by open and close only, which the line serialises
};

}  // namespace quorvel::platform
