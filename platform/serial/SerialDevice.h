#pragma once
// One serial device as a SerialLine drives it: the bare operations of a
// backend (the termios device, the recording fake), with no pacing or
// locking of their own.
//
// The owning SerialLine guarantees: open(), configure() and close() are never
// called while another call runs; the other calls come only between a
// successful open() and the close(), possibly from several threads at once;
// abortOutput() may be called from another thread while a call blocks, and
// must make it return soon. probe() may be called at any time.

#include "platform/serial/SerialLineFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::platform {

enum class ModemLine { Rts, Dtr };

class SerialDevice {
public:
    enum class PutResult { Taken, Full, Failed };
    enum class DrainState { Empty, Pending, Failed };

    virtual ~SerialDevice() = default;

    // Opens COMn (1 to 8) for our exclusive use, leaving DTR and RTS low. On
    // failure returns false with `error` and stays closed.
    virtual bool open(int portNumber, std::string& error) = 0;

    // Purges input and pending output, applies `format` (already valid), leaving DTR
    // and RTS low. Returns false with `error` when the device refuses outright;
    // adds one text to `warnings` for each setting it did not take.
    virtual bool configure(const SerialLineFormat& format, std::vector<std::string>& warnings,
                           std::string& error) = 0;

    // Purges, leaves the device so that its next open does not raise DTR and
    // RTS, and closes it. Never fails.
    virtual void close() = 0;

    virtual bool setModemLine(ModemLine line, bool on, std::string& error) = 0;
    virtual bool setBreak(bool on, std::string& error) = 0;

    // Hands one byte to the device without blocking: Full when it has no room.
    virtual PutResult putByte(std::uint8_t byte, std::string& error) = 0;

    // Empty once every byte handed over has left the device, last stop bit
    // included. May block for the rest of one character time.
    virtual DrainState outputState(std::string& error) = 0;

    // Discards pending output and ends a blocked outputState(). Any thread.
    virtual void abortOutput() = 0;

    // Whether COMn (1 to 8) could be opened now; leaves its lines low.
    virtual bool probe(int portNumber) = 0;
};

}  // namespace quorvel::platform
