#pragma once
// The station's serial line: one port, COM1 to COM8, that carries five-bit or
// eight-bit characters one at a time and keys the transmitter on RTS or DTR.
//
// Bytes: the station assumes a transmit queue of one character, so a byte is
// done only when it has left the device (its last stop bit included) AND its
// character time (characterTimeNs) has passed on the Clock since it was handed
// over; a device that takes bytes at once, like a pseudo-terminal or the fake,
// is thereby paced like a real UART. The waiting happens on the line's own
// writer thread, so the user-interface thread never blocks: it calls
// submitByte() and waits in its pumping loop until writeBusy() is false, woken
// by the wake callback. Worker threads may call writeByte(), which blocks.
//
// Threads: open(), configure() and close() belong to the owner (the
// user-interface thread); all other calls are safe from any thread. close()
// returns only when no thread is inside the device any more, so a file
// descriptor that the system reuses can never receive a stray byte; a byte
// submitted or waited for before a close is never written after it.
//
// Keying lines: open(), configure() and close() leave DTR and RTS low (DTR
// first). Closing stores speed 0 in the device so that the next open raises
// neither line; opening the port that is already open only reconfigures it,
// which raises nothing. Where the kernel still raises the lines for an instant
// is described in TermiosSerialDevice.h.
//
// Virtual clock: the writer takes part in the clock only while a byte is in
// flight, registered from the moment submitByte() accepts it, so simulated time
// cannot pass a byte that the writer has not yet started pacing. writeByte()
// waits as an idle participant, so its caller must be a registered
// ClockParticipant of the same clock (as every worker thread is). The
// destructor waits for a byte in flight to finish its character time on the
// clock: on a virtual clock, let the clock run until writeBusy() is false first.

#include "platform/Clock.h"
#include "platform/serial/SerialDevice.h"
#include "platform/serial/SerialLineFormat.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel::platform {

struct SerialOpenResult {
    bool opened = false;
    std::string error;                  // why the port is not open, when !opened
    std::vector<std::string> warnings;  // one text per setting the device did not take
};

class SerialLine {
public:
    SerialLine(Clock& clock, std::unique_ptr<SerialDevice> device);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens the port `portName` ("COM1" to "COM8", nothing else) with `format`,
    // purged, DTR and RTS low. An open line is closed first, unless it is the
    // same port, which is only reconfigured (see configure()). Returns the
    // error when the port cannot be opened (no such device, in use, not a
    // serial device, bad name or format) and the line is then closed; the
    // warnings name settings the device did not keep (many adapters refuse 5
    // data bits or low speeds) while the port is open all the same. Owner only.
    SerialOpenResult open(std::string_view portName, const SerialLineFormat& format);

    // Applies `format` to the open port as a reopen would, without closing it:
    // a byte in flight or waiting is dropped, output and input are purged, DTR
    // and RTS end low. On failure the line is closed. Owner only.
    SerialOpenResult configure(const SerialLineFormat& format);

    // Lowers DTR, then RTS, purges both directions, stores speed 0 and releases
    // the port. Waits until no thread is inside the device (a blocked drain is
    // aborted after 2 character times plus 250 ms), but not for a byte in
    // flight: the purge may cut it off, and it is reported as not sent.
    // Nothing when not open. Owner only.
    void close();

    bool isOpen() const;
    std::string portName() const;      // "COMn" while open, else empty
    SerialLineFormat format() const;   // the format in force (the last one applied)
    Nanos characterTimeNs() const;     // of that format

    // Keying. False when the port is not open or the device refuses. Setting
    // break waits in the kernel until pending output has left (at most the
    // rest of one character after a byte is done).
    bool setRts(bool on);
    bool setDtr(bool on);
    bool setBreak(bool on);

    // Hands one byte to the writer without blocking. False while a byte is
    // still in flight, while the port is not open and after a write error.
    bool submitByte(std::uint8_t byte);

    // True from an accepted submitByte() until that byte is done: it has left,
    // or it was dropped because the port was closed or reconfigured first, or
    // writing it failed. A byte in flight when the port closes stays busy until
    // its character time has passed.
    bool writeBusy() const;

    // Called on the writer thread each time a byte is done (however it ended),
    // before the writer stops taking part in a virtual clock. It must only wake
    // the waiting thread (post an event) and must not call into this line.
    // setWakeCallback() returns only once no call of the previous callback runs.
    void setWakeCallback(std::function<void()> wake);

    // Blocking write for worker threads: waits for the byte before it, sends
    // `byte` and waits until it is done. True when it has left the port; false
    // when the port was not open, was closed or reconfigured before the byte
    // was done, or the write failed (see writeError()).
    bool writeByte(std::uint8_t byte);

    // The error that stopped writing (adapter unplugged, device stuck), kept
    // until the next open or close. The caller logs it and closes the port.
    std::optional<std::string> writeError() const;

    // Whether COMn (1 to 8) can be opened now, leaving its lines low. Any thread.
    bool probe(int portNumber);

private:
    struct Outcome {
        bool done = false;
        bool sent = false;
    };
    struct Job {
        std::uint8_t byte = 0;
        std::uint64_t session = 0;
        Nanos characterNs = 0;
        std::string portName;
        std::unique_ptr<ClockParticipant> participant;
        std::shared_ptr<Outcome> outcome;
    };

    void writerLoop();
    bool sendJob(const Job& job);
    bool enterDevice(std::uint64_t session);
    void leaveDevice();
    void fail(std::uint64_t session, const std::string& error);
    bool useDevice(const std::function<bool(std::string&)>& op);
    std::shared_ptr<Outcome> submitLocked(std::uint8_t byte);
    void endSession(std::unique_lock<std::mutex>& lock);
    void closeDevice();
    SerialOpenResult applyFormat(int portNumber, const SerialLineFormat& format);
    void callWake();
    void waitAsParticipant(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);

    Clock& clock_;
    const std::unique_ptr<SerialDevice> device_;

    std::mutex controlMutex_;  // one open, configure or close at a time

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool deviceOpen_ = false;  // owner only, under controlMutex_
    int portNumber_ = 0;
    SerialLineFormat format_;
    Nanos characterNs_ = 0;
    std::uint64_t session_ = 0;  // changes at every open, configure and close
    int deviceUsers_ = 0;
    bool busy_ = false;
    std::optional<Job> pending_;
    std::optional<std::string> writeError_;
    bool stopping_ = false;
    int idleWaiters_ = 0;  // threads waiting inside writeByte()
    std::vector<std::unique_ptr<ClockParticipant>> wakeGuards_;  // at most idleWaiters_

    std::mutex wakeMutex_;
    std::function<void()> wake_;

    // Where the line stands after the last byte: writer thread only.
    Nanos lineFreeAt_ = 0;
    std::uint64_t lineSession_ = 0;

    std::thread writer_;
};

}  // namespace quorvel::platform
