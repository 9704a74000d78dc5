#pragma once
// What happened on the fake serial ports: every open, line format, close,
// RTS/DTR/break call and byte, each stamped with the Clock, for tests that
// check keying against the bytes ("the keying line goes up before the first
// byte and down only after the last byte has left"). Pseudo-terminals have no
// modem-control lines and keep no 5-bit format, so this stands in for them at
// the platform's edge. Shared by the FakeSerialDevice objects that a fake
// factory makes (the station opens one port at a time, so the line states are
// simply those last set); any thread.

#include "platform/Clock.h"
#include "platform/serial/SerialLineFormat.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::platform {

enum class SerialEventKind { Open, Configure, Close, Rts, Dtr, Break, Byte };

struct SerialEvent {
    SerialEventKind kind;
    Nanos atNs;      // clock time of the call; for a byte, when it was handed to the port
    int value;       // Open, Close: port number; Configure: baud; Rts, Dtr, Break: 1 set,
                     // 0 cleared (every call, also one that changes nothing); Byte: 0..255
    Nanos leftAtNs;  // Byte: atNs plus its character time, when its last stop bit has
                     // left the port; other kinds: atNs
    SerialLineFormat format;  // Configure and Byte: the line format in force
};

class SerialRecorder {
public:
    explicit SerialRecorder(Clock& clock);

    // All eight ports exist at first; an unavailable port fails probe and open.
    void setPortAvailable(int portNumber, bool available);
    // While set, bytes, keying and drains fail as on an unplugged adapter.
    void setUnplugged(bool unplugged);

    std::vector<SerialEvent> events() const;
    std::vector<std::uint8_t> bytes() const;
    bool rts() const;
    bool dtr() const;
    bool breakOn() const;
    int openPort() const;  // the lowest open port's number, 0 when none is open
    void clearEvents();

    // The fake device's side.
    bool tryOpen(int portNumber, std::string& error);
    bool isAvailable(int portNumber) const;  // exists and is not open
    bool unplugged() const;
    void recordConfigure(const SerialLineFormat& format);
    void recordClose(int portNumber);
    void recordLine(SerialEventKind kind, bool on);
    void recordByte(std::uint8_t byte);

private:
    void push(SerialEventKind kind, int value, Nanos atNs, Nanos durationNs);

    Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<SerialEvent> events_;
    bool available_[9] = {false, true, true, true, true, true, true, true, true};
    bool unplugged_ = false;
    bool open_[9] = {};
    SerialLineFormat format_;
    bool rts_ = false;
    bool dtr_ = false;
    bool break_ = false;
};

}  // namespace quorvel::platform
